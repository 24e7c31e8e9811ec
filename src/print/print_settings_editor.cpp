/*
 * Edits the print layout directly in Settings: Esc leaves the editor without undoing anything.
 * PrintSettingsEditor highlights one item, reads a key and repaints; ENTER leads to EditPrintItem,
 * which stores the values and then checks for overlaps. DrawPrintItem paints with the shared
 * shell::DrawAttribute, so a caller must set it first. The order line is separate from the item
 * rows and has to be refreshed by ShowPrintOrder after a mark or start column changes.
 */
#include "print/print_settings_editor.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "platform/cp437.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;
using settings::Settings;

namespace print {
namespace {

constexpr int kBoxColumn = 46;
constexpr int kLabelColumn = 47;
constexpr int kStartColumn = 62;
constexpr int kWidthColumn = 71;
constexpr int kOrderRow = 6;
constexpr int kLastColumnField = settings::Path;
constexpr int kOrderColour = 12;  // light red
constexpr int kLargestValue = 255;
// Three characters are enough for 255 and for "$FF".
constexpr int kValueLength = 3;

// Fields count from 1, so entry 0 is empty. The trailing blanks wipe an old mark and old numbers
// when the row is drawn again.
constexpr std::array<std::string_view, settings::kPrintFields + 1> kLabels = {
    "",
    " Filename                    ",
    " Size                        ",
    " Date                        ",
    " Comments                    ",
    " Volume                      ",
    " Path                        ",
    " Lines/Page                  ",
};

int ItemRow(int field) { return 9 + field; }

std::uint8_t WindowAttribute() {
  return settings::ColourAttribute(settings::WindowBackground, settings::WindowText);
}
std::uint8_t SelectAttribute() {
  return settings::ColourAttribute(settings::SelectBackground, settings::SelectText);
}

bool Selected(int field) { return Settings.printMark[field] == '*'; }

void ClearMenuLines() {
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
}

void WriteHelpLines() {
  shell::WriteMenuText(1, 23, "<ENTER> selects item    <*> indicates item selected for printing");
  shell::WriteMenuText(1, 24, "  <C>lear item         UP/DN arrow moves bar                       <ESC> to end");
}

// Lets the user type a value after the prompt on a menu line; the field shows in the menu
// colours, as every entry on the menu lines does. Returns the typed text.
std::string AskValue(int row, std::string_view prompt) {
  shell::WriteMenuText(1, row, prompt);
  shell::DrawAttribute = settings::ColourAttribute(settings::MenuBackground, settings::MenuText);
  std::string text;
  shell::EditLine(text, kValueLength);
  return text;
}

// Stores the typed value when it lies in 1..255 and shows the typed text at the column;
// any other value stores 1 and shows nothing.
void StoreValue(const std::string& typed, std::int16_t& value, int row, int column) {
  // Empty or unreadable text reads as 0 and so stores 1; the old value is not kept. An accepted
  // text is shown as typed, for example "$1F", until the editor's next pass redraws the row with
  // 31.
  const int number = ReadTypedInteger(typed);
  if (number < 1 || number > kLargestValue) {
    value = 1;
    return;
  }
  value = static_cast<std::int16_t>(number);
  platform::WriteAt(typed, row, column, SelectAttribute());
}

// Only tests whether the second field starts inside the first, so a caller has to ask in both
// orders. A field at column 1 with width 12 fills columns 1 to 12: a start at 12 overlaps, one at
// 13 does not.
bool Overlaps(int first, int second) {
  const int start = Settings.printStart[first];
  const int other = Settings.printStart[second];
  return start <= other && other < start + Settings.printWidth[first];
}

void SoundOverlapTones() {
  platform::StartTone(880);
  platform::Pause(150);
  platform::StartTone(150);
  platform::Pause(650);
  platform::StopTone();
}

}  // namespace

// " -$1F" gives -31: the blank and the sign are taken, "$" switches to base 16, then 1 * 16 + 15
// is negated. A single character that is no digit of the base, a trailing blank included, makes
// the whole text 0.
int ReadTypedInteger(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == text.size()) return 0;
  constexpr long kCap = 1L << 20;  // far outside every accepted range; keeps the sum from overflowing
  long value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return 0;
    value = value * base + digit;
    // Clamped at every digit, so the next step reaches at most 1,048,576 * 16 + 15, which fits a
    // 32-bit long.
    if (value > kCap) value = kCap;
  }
  return static_cast<int>(negative ? -value : value);
}

void DrawPrintItem(int field) {
  const int row = ItemRow(field);
  // The label must come first, since its blanks cover the row; an item without a mark ends there,
  // with its stored numbers hidden.
  platform::WriteAt(kLabels[field], row, kLabelColumn, shell::DrawAttribute);
  if (!Selected(field)) return;
  platform::WriteAt("*", row, kLabelColumn, shell::DrawAttribute);
  if (field != settings::LinesPerPage)
    platform::WriteAt(std::to_string(Settings.printStart[field]), row, kStartColumn, shell::DrawAttribute);
  // For the page length, printWidth holds the number of lines.
  platform::WriteAt(std::to_string(Settings.printWidth[field]), row, kWidthColumn, shell::DrawAttribute);
}

void DrawPrintSettings() {
  constexpr std::string_view kFrame[] = {
      "┌─────── Print Settings ──────┐"_cp,
      "│                             │"_cp,
      "│  Print Order:               │"_cp,
      "│                             │"_cp,
      "│ Option     Start-Col  Width │"_cp,
      "├─────────────────────────────┤"_cp,
  };
  shell::DrawAttribute = WindowAttribute();
  int row = 4;
  for (std::string_view line : kFrame) platform::WriteAt(line, row++, kBoxColumn, shell::DrawAttribute);
  for (; row <= 17; ++row) platform::WriteAt("│                             │"_cp, row, kBoxColumn, shell::DrawAttribute);
  platform::WriteAt("└─────────────────────────────┘"_cp, 18, kBoxColumn, shell::DrawAttribute);
  for (int field = settings::Filename; field <= settings::LinesPerPage; ++field) DrawPrintItem(field);
  ShowPrintOrder();
}

void ShowPrintOrder() {
  // The exchange pass that orders the fields by start column; equal start columns keep the
  // order the earlier exchanges left, unselected fields included.
  std::array<int, kLastColumnField> order = {1, 2, 3, 4, 5, 6};
  // Only the local list is exchanged, not the settings. Start columns 20, 1, 40, 50, 60, 70 give
  // the order 2, 1, 3, 4, 5, 6.
  for (int i = 0; i < kLastColumnField - 1; ++i)
    for (int j = i + 1; j < kLastColumnField; ++j)
      if (Settings.printStart[order[i]] > Settings.printStart[order[j]]) std::swap(order[i], order[j]);
  std::string letters;
  for (int field : order) {
    if (!Selected(field)) continue;
    letters += settings::kPrintFieldLetters[field - 1];
    letters += ' ';
  }
  platform::SetCursorPos(kStartColumn, kOrderRow);
  platform::SetBackground(Settings.colours[settings::WindowBackground]);
  platform::SetTextColour(kOrderColour);
  platform::WriteText(shell::FitText(letters, 12));
}

void EditPrintItem(int field) {
  const int row = ItemRow(field);
  ClearMenuLines();
  if (field != settings::LinesPerPage)
    StoreValue(AskValue(23, "Enter new Start-Column: "), Settings.printStart[field], row, kStartColumn);
  StoreValue(AskValue(24, "Enter new size: "), Settings.printWidth[field], row, kWidthColumn);
  ClearMenuLines();
  WriteHelpLines();
  // This comes last because the help lines would overwrite the warning, which then stays up while
  // the bar moves.
  CheckPrintOverlap();
}

void CheckPrintOverlap() {
  bool overlap = false;
  // Both orders of each pair are tested, as Overlaps needs. The layout stays stored even when it
  // overlaps.
  for (int i = settings::Filename; i <= kLastColumnField; ++i)
    for (int j = settings::Filename; j <= kLastColumnField; ++j)
      if (i != j && Selected(i) && Selected(j) && Overlaps(i, j)) overlap = true;
  if (!overlap) return;
  ClearMenuLines();
  shell::WriteMenuText(10, 23, "ERROR:  Two or more fields overlap in current settings");
  SoundOverlapTones();
  shell::WriteMenuText(25, 24, "Please REDO ...");
}

void PrintSettingsEditor() {
  DrawPrintSettings();
  int current = settings::Filename;
  ClearMenuLines();
  WriteHelpLines();
  for (;;) {
    shell::DrawAttribute = SelectAttribute();
    DrawPrintItem(current);
    const char key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
    if (key == platform::kKeyEsc) return;
    // An arrow key arrives as 0 followed by a scan code that is already waiting.
    if (key == 0 && platform::KeyWaiting()) {
      shell::DrawAttribute = WindowAttribute();
      DrawPrintItem(current);
      const int scan = platform::GetKey();
      // Wraps within 1 to 7: down from 7 is 7 % 7 + 1 = 1, up from 1 is (1 + 5) % 7 + 1 = 7.
      if (scan == platform::kScanDown) current = current % settings::kPrintFields + 1;
      else if (scan == platform::kScanUp) current = (current + settings::kPrintFields - 2) % settings::kPrintFields + 1;
    } else if (key == platform::kKeyEnter) {
      Settings.printMark[current] = '*';
      platform::WriteAt("*", ItemRow(current), kLabelColumn, SelectAttribute());
      EditPrintItem(current);
      ShowPrintOrder();
    } else if (key == 'C' && current != settings::LinesPerPage) {
      // Only the mark goes; start column and width stay stored. The page length cannot be cleared.
      Settings.printMark[current] = ' ';
      ShowPrintOrder();
    }
  }
}

}  // namespace print
