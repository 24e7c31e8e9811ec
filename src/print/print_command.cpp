/*
 * Runs the print dialogue: PrintCatalog shows the set-up string and the box, waits for one
 * accepted key, then prints, edits the set-up string or leaves. The target is held in
 * listFileOutput and listFileName, which must be settled before PrintList starts, because the
 * output routines read the flag at every send. Editing the set-up string ends the command without
 * printing, so the user has to call it again to print.
 */
#include "print/print_command.hpp"

#include <charconv>

#include "catalog/tree.hpp"
#include "platform/cp437.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "print/list_layout.hpp"
#include "settings/settings.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;
using settings::Settings;

namespace print {
namespace {

// The limit counts translated bytes, not typed characters: "#27" is three characters but one byte.
constexpr std::size_t kSetupBytes = 20;

bool IsFileNameCharacter(char c) { return c >= '!' && c <= 'z' && c != '.'; }

// The value of a code after "#": decimal, or hexadecimal after "$"; false unless 0..255.
bool ParseCode(std::string_view digits, int& value) {
  digits = digits.substr(0, 10);
  int base = 10;
  if (digits.starts_with("$")) {
    digits.remove_prefix(1);
    base = 16;
  }
  // from_chars takes a minus sign, hence the test against zero, and stops at the first character
  // that is no digit, hence the test against the end: "$1B" gives 27, while "12x" and an empty
  // code fail.
  long long parsed = 0;
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, parsed, base);
  if (digits.empty() || result.ec != std::errc() || result.ptr != end || parsed < 0 || parsed > 255) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Row 23: the set-up bytes in decimal, or <NONE>, or <ERROR> (which empties the string).
void ShowSetupString() {
  std::string shown;
  if (Settings.printerSetupError) {
    Settings.printerSetup.clear();
    shell::WriteMenuText(1, 23, "<ERROR>");
  } else {
    // Without the cast a byte such as 200 would show as -56 where char is signed.
    for (char c : Settings.printerSetup) shown += std::to_string(static_cast<unsigned char>(c)) + " ";
    if (Settings.printerSetup.empty()) shell::WriteMenuText(1, 23, "<NONE>");
  }
  platform::WriteAt(shown, 23, 1, shell::DrawAttribute);
}

void DrawBox(int column, int row) {
  shell::DrawAttribute = settings::ColourAttribute(settings::WindowBackground, settings::WindowText);
  constexpr std::string_view kBox[] = {
      "┌─────── Print Catalog ───────┐"_cp, "│ <Y>es - to printer          │"_cp, "│ <N>o  - abort printing      │"_cp,
      "│ <D>isk- to ASCII disk file  │"_cp, "│                             │"_cp, "│          Is printer ready?  │"_cp,
      "└─────────────────────────────┘"_cp,
  };
  shell::WriteLines(kBox, column, row, shell::DrawAttribute);
  platform::SetTextColour(12 + 128);
  platform::SetBackground(Settings.colours[settings::WindowBackground]);
  platform::SetCursorPos(column + 2, row + 5);
  platform::WriteText("CAUTION!");
}

void EnterSetupString() {
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 23, "Enter set-up string to be sent to printer");
  shell::WriteMenuText(1, 24, "");
  std::string typed;
  shell::EditLine(typed, 40);
  // Esc keeps the set-up string as it was, rather than storing the Esc code it leaves behind.
  if (shell::LastEditKey == platform::kKeyEsc) return;
  // The flag is cleared first because TranslateSetupString only sets it and would leave an old
  // error standing. ENTER on an empty line stores an empty string.
  Settings.printerSetupError = false;
  Settings.printerSetup = TranslateSetupString(typed, Settings.printerSetupError);
}

}  // namespace

// For "#27+E" the code runs up to the "+", which is skipped, and gives 27; then "E" is stored as
// it is, two bytes in all. A code ends only at a blank, a "+" or the end of the text, so "#27E" is
// a bad code. Once 20 bytes are stored the rest is not looked at, bad codes included.
std::string TranslateSetupString(std::string_view typed, bool& error) {
  std::string bytes;
  std::size_t i = 0;
  while (i < typed.size() && bytes.size() < kSetupBytes) {
    const char c = typed[i++];
    if (c == '~') {
      if (i < typed.size()) bytes.push_back(typed[i++]);
    } else if (c == '#') {
      const std::size_t end = typed.find_first_of(" +", i);
      const std::string_view digits = typed.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      i = end == std::string_view::npos ? typed.size() : end + 1;
      int value = 0;
      if (ParseCode(digits, value)) bytes.push_back(static_cast<char>(value));
      else error = true;
    } else if (c != ' ' && c != '+') {
      bytes.push_back(c);
    }
  }
  return bytes;
}

std::string DefaultListFileName(std::string_view catalogName) {
  // Linux paths separate with "/" as DOS paths do with a backslash.
  const std::size_t slash = catalogName.find_last_of("\\/");
  // The path is removed first, so that a dot in a directory name cannot cut the text:
  // "C:\CATS.OLD\HOME.CAT" gives "HOME.LST".
  if (slash != std::string_view::npos) catalogName.remove_prefix(slash + 1);
  return std::string(catalogName.substr(0, catalogName.find('.'))) + ".LST";
}

// "may" becomes "MAY.LST" and "may.txt" becomes "MAY.TXT". A typed dot means that the user chose
// the extension, even an empty one: "may." stays "MAY.".
std::string ListFileNameFrom(std::string_view typed, std::string_view defaultName) {
  if (typed.empty() || static_cast<unsigned char>(typed[0]) < '!') return std::string(defaultName);
  std::string name;
  std::size_t i = 0;
  bool stoppedAtDot = false;
  while (i < typed.size()) {
    const char c = typed[i++];
    if (c == '.') {
      stoppedAtDot = true;
      break;
    }
    name.push_back(c);
    if (!IsFileNameCharacter(c)) break;
  }
  if (stoppedAtDot) {
    name.push_back('.');
    // i counts from the start of the typed text, so 12 bounds the name, the dot and the extension
    // together.
    while (i < typed.size() && i < 12) {
      const char c = typed[i++];
      name.push_back(c);
      if (!IsFileNameCharacter(c)) break;
    }
  } else {
    name += ".LST";
  }
  return shell::UpperCaseText(name);
}

void ResetPrintState() {
  listFileName = "VOLIX.LST";
  listFileOutput = false;
}

void AskListFileName(int column, int row) {
  const std::string defaultName = DefaultListFileName(catalog::CurrentCatalogName);
  listFileName.clear();
  const auto window = settings::ColourAttribute(settings::WindowBackground, settings::WindowText);
  platform::WriteAt(std::string(29, ' '), row, column + 1, window);
  platform::WriteAt(std::string(29, ' '), row + 1, column + 1, window);
  platform::WriteAt("  <ENTER> = " + defaultName, row + 1, column + 4, window);
  platform::WriteAt("    file -> ", row, column + 1, window);
  std::string typed;
  shell::DrawAttribute = window;
  platform::SetCursorPos(column + 13, row);
  shell::EditLine(typed, 12);
  const bool cancelled = shell::LastEditKey == platform::kKeyEsc;
  // The cleared flag tells PrintCatalog of the cancel, which it then treats as Esc; the name still
  // gets the default, so it is not left empty.
  if (cancelled) listFileOutput = false;
  listFileName = cancelled ? defaultName : ListFileNameFrom(typed, defaultName);
}

void PrintCatalog(const browser::EntryList& list, int column, int row) {
  // A print to disk leaves the flag set, so each command has to start with the printer again.
  listFileOutput = false;
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(1, 24, "Printer Set Up String      (enter \"*\" to change ... ) ");
  shell::WriteMenuText(65, 24, "<ESC> to abort");
  ShowSetupString();
  DrawBox(column, row);
  char key;
  do key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
  while (key != platform::kKeyEsc && key != '*' && key != 'D' && key != 'N' && key != 'Y');
  platform::SetTextColour(Settings.colours[settings::WindowText]);
  if (key == 'D') {
    listFileOutput = true;
    // Row 4 of the box is blank and row 5 holds the printer question; the name entry takes over
    // both.
    AskListFileName(column, row + 4);
    if (!listFileOutput) key = platform::kKeyEsc;
  } else if (key == '*') {
    EnterSetupString();
  }
  if (key == 'D' || key == 'Y') {
    platform::SetTextColour(Settings.colours[settings::WindowText] + 128);
    platform::SetCursorPos(column + 1, row + 4);
    platform::WriteText("        Printing...       ");
    platform::SetCursorPos(column + 1, row + 5);
    platform::WriteText(std::string(26, ' '));
    platform::SetTextColour(Settings.colours[settings::WindowText]);
    if (listFileOutput) {
      platform::SetCursorPos(column + 1, row + 5);
      platform::WriteText("        " + listFileName);
    }
    PrintList(list);
  }
  shell::ClearArea(column, row, column + 30, row + 6, settings::ScreenBackground);
}

}  // namespace print
