/*
 * Runs a modal key loop over the mask lists in Settings. Both lists are addressed through one
 * entry number, which the drawing, movement and editing helpers turn into a list, an array index
 * and a screen position. The box frame is drawn once; the menu lines, masks and marks are redrawn
 * before each key is read. Changes go straight into Settings, so leaving with Esc undoes nothing.
 */
#include "settings/mask_editor.hpp"

#include <string>

#include "platform/cp437.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;

namespace settings {
namespace {

constexpr int kEntries = 2 * kMasks;
constexpr int kFirstExclude = kMasks + 1;
constexpr int kBoxColumn = 46;
constexpr int kExcludeColumn = 49;
constexpr int kIncludeColumn = 62;
constexpr int kMarkRow = 5;

bool IsInclude(int entry) { return entry <= kMasks; }

// Returns a reference into Settings, so assigning or clearing through it changes the stored mask.
// Entry must be 1 to 18: entry 3 is includeMasks[2], entry 12 is excludeMasks[12 - 10], also index
// 2.
std::string& MaskOf(int entry) {
  return IsInclude(entry) ? Settings.includeMasks[entry - 1] : Settings.excludeMasks[entry - kFirstExclude];
}

// Steps round the ring: 9 % 18 + 1 gives 10, the first exclude mask, and 18 % 18 + 1 wraps to 1.
int NextEntry(int entry) { return entry % kEntries + 1; }

void DrawBox() {
  const std::uint8_t window = ColourAttribute(WindowBackground, WindowText);
  platform::WriteAt("┌───────  Mask Settings ──────┐"_cp, 4, kBoxColumn, window);
  platform::WriteAt("│    Exclude       Include    │"_cp, 5, kBoxColumn, window);
  platform::WriteAt("│                             │"_cp, 6, kBoxColumn, window);
  // One row for each of the nine masks of a list; DrawEntry places them on the same rows, so
  // kMasks cannot change without the frame.
  for (int row = 7; row <= 15; ++row) platform::WriteAt("│              │              │"_cp, row, kBoxColumn, window);
  platform::WriteAt("├─────────────────────────────┤"_cp, 16, kBoxColumn, window);
  platform::WriteAt("│      »...«    selected      │"_cp, 17, kBoxColumn, window);
  platform::WriteAt("└─────────────────────────────┘"_cp, 18, kBoxColumn, window);
}

void DrawEntry(int entry, std::uint8_t attribute) {
  // Both lists share rows 7 to 15: entries 1 and 10 give row 7, entries 9 and 18 row 15.
  const int row = 6 + (IsInclude(entry) ? entry : entry - kMasks);
  const int column = IsInclude(entry) ? kIncludeColumn : kExcludeColumn;
  platform::WriteAt(shell::PadLeft(MaskOf(entry), static_cast<int>(kMaskLength)), row, column, attribute);
}

void DrawMarks() {
  const std::uint8_t window = ColourAttribute(WindowBackground, WindowText);
  const auto mark = [&](bool active, int open, int close) {
    // An inactive list gets blanks, which erase the marks left from when it was on.
    platform::WriteAt(active ? "»"_cp : " ", kMarkRow, open, window);
    platform::WriteAt(active ? "«"_cp : " ", kMarkRow, close, window);
  };
  mark(Settings.excludeActive, 50, 58);
  mark(Settings.includeActive, 64, 72);
}

void DrawMenuAndEntries(int current) {
  // EnterMask puts its prompt on these two lines, so the menu has to be written again on each
  // pass.
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(1, 23, "  Include-list  Exclude-list  Clear item");
  shell::WriteMenuText(1, 24, "  UP/DN arrow moves bar                                          <ESC> to end");
  const std::uint8_t window = ColourAttribute(WindowBackground, WindowText);
  for (int entry = 1; entry <= kEntries; ++entry) DrawEntry(entry, window);
  // Drawn after the loop, which has just painted this entry in the plain window colours.
  DrawEntry(current, ColourAttribute(SelectBackground, SelectText));
  DrawMarks();
}

// Home goes to the top of the left column, entry 10, and End to the bottom of the right one, entry
// 9. Left and Right both swap columns on the same row, as 3 to 12 and back.
int MoveByScanCode(int entry, int scan) {
  switch (scan) {
    case platform::kScanHome: return kFirstExclude;
    case platform::kScanEnd: return kMasks;
    case platform::kScanUp: return entry == 1 ? kEntries : entry - 1;
    case platform::kScanDown: return NextEntry(entry);
    case platform::kScanLeft:
    case platform::kScanRight: return IsInclude(entry) ? entry + kMasks : entry - kMasks;
    default: return entry;
  }
}

// Asks a new mask on the menu lines; an entry cancelled with Esc, empty, or beginning with a
// blank or a control character keeps the old mask.
void EnterMask(int entry) {
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(1, 23, "input new mask spec -> ");
  shell::DrawAttribute = ColourAttribute(MenuBackground, MenuText);
  std::string typed;
  shell::EditLine(typed, static_cast<int>(kMaskLength));
  // The cast keeps codes above 127 from comparing as negative where char is signed, which would
  // reject them as control characters.
  if (shell::LastEditKey == platform::kKeyEsc || typed.empty() || static_cast<unsigned char>(typed[0]) < '!') return;
  MaskOf(entry) = shell::UpperCaseText(typed);
}

}  // namespace

void MaskEditor() {
  DrawBox();
  int current = kFirstExclude;
  for (;;) {
    DrawMenuAndEntries(current);
    const char key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
    switch (key) {
      case platform::kKeyEsc: return;
      case 0:
        // An extended key arrives as 0 followed by a scan code; with no second byte waiting, the
        // bar stays put.
        if (platform::KeyWaiting())
          current = MoveByScanCode(current, shell::UpCaseChar(static_cast<char>(platform::GetKey())));
        break;
      case 'C':
        MaskOf(current).clear();
        current = NextEntry(current);
        break;
      case 'E': Settings.excludeActive = !Settings.excludeActive; break;
      case 'I': Settings.includeActive = !Settings.includeActive; break;
      case platform::kKeyEnter:
        EnterMask(current);
        // The bar moves on even when EnterMask kept the old mask.
        current = NextEntry(current);
        break;
      default: break;
    }
  }
}

}  // namespace settings
