#include "settings/colour_editor.hpp"

#include <algorithm>
#include <string>

#include "platform/cp437.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;

namespace settings {
namespace {

constexpr int kColours = 16;
constexpr int kColourRow = 20;
constexpr int kPointerRow = 21;
constexpr int kColourRowColumn = 24;
constexpr int kBlack = 0;
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
constexpr char kHorizontal = static_cast<char>(196);
constexpr char kLowerRightCorner = static_cast<char>(217);
constexpr char kFullBlock = static_cast<char>(219);
// The most pointer segments that fit on the row; a colour read from a DEF file may lie
// far outside 0..15.
constexpr int kMostSegments = (platform::kScreenColumns - kColourRowColumn - 1) / 3;

// A colour stepped by `step` and brought into 0..15, whatever it held before.
std::int16_t StepColour(int value, int step) {
  return static_cast<std::int16_t>(((value + step) % kColours + kColours) % kColours);
}

// Colours 0 to 7 as blanks in that background, 8 to 15 as full blocks in that text colour.
void DrawColourRow() {
  platform::SetCursorPos(kColourRowColumn, kColourRow);
  for (int colour = 0; colour < kColours; ++colour) {
    if (colour < 8) {
      platform::SetBackground(colour);
      platform::WriteText("   ");
    } else {
      platform::SetBackground(kBlack);
      platform::SetTextColour(colour);
      platform::WriteText(std::string(3, kFullBlock));
    }
  }
  platform::SetBackground(kBlack);
}

// "Set: " with the item's name, and the pointer whose corner stands under the value's cell.
void DrawPointerRow(int item, int value) {
  std::string line = "Set: " + shell::FitText(colourItemNames[item], 19);
  line.resize(kColourRowColumn - 1);
  line.append(3 * static_cast<std::size_t>(std::clamp(value, 0, kMostSegments)), kHorizontal);
  line += kHorizontal;
  line += kLowerRightCorner;
  platform::WriteAt(shell::FitText(line, platform::kScreenColumns), kPointerRow, 1, kWhiteOnBlack);
}

void ClearEditorRows() {
  platform::SetBackground(kBlack);
  for (int row : {kColourRow, kPointerRow}) {
    platform::SetCursorPos(1, row);
    platform::ClearToLineEnd();
  }
}

}  // namespace

void DrawColourPreview(int column, int row) {
  const std::uint8_t screen = ColourAttribute(ScreenBackground, ScreenText);
  const std::uint8_t window = ColourAttribute(WindowBackground, WindowText);
  platform::WriteAt("┌───── Screen Colors ──────┐"_cp, row, column, screen);
  for (int r = row + 1; r <= row + 10; ++r) platform::WriteAt("│                          │"_cp, r, column, screen);
  platform::WriteAt("└──────────────────────────┘"_cp, row + 11, column, screen);
  platform::WriteAt("┌────────────────────┐"_cp, row + 2, column + 3, window);
  platform::WriteAt("│                    │"_cp, row + 3, column + 3, window);
  platform::WriteAt("│    Window Items    │"_cp, row + 4, column + 3, window);
  for (int r = row + 5; r <= row + 7; ++r) platform::WriteAt("│                    │"_cp, r, column + 3, window);
  platform::WriteAt("└────────────────────┘"_cp, row + 8, column + 3, window);
  platform::WriteAt("   Selected Items   ", row + 6, column + 4, ColourAttribute(SelectBackground, SelectText));
  platform::WriteAt("        Menu Items        ", row + 10, column + 1, ColourAttribute(MenuBackground, MenuText));
  const std::uint8_t highlights = ColourAttribute(MenuBackground, MenuHighlights);
  platform::WriteAt("M", row + 10, column + 9, highlights);
  platform::WriteAt("I", row + 10, column + 14, highlights);
}

void ColourEditor() {
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(15, 23, "use arrows to select feature/color");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(65, 24, "<ESC> to exit");
  DrawColourRow();
  int item = ScreenBackground;
  for (;;) {
    std::int16_t& value = Settings.colours[item];
    DrawColourPreview(9, 7);
    DrawPointerRow(item, value);
    int key = shell::GetFreshKey();
    if (key == 0 && platform::KeyWaiting()) key = platform::GetKey();
    // The second byte of an arrow key is a capital letter, so M, K, H and P act as arrows.
    if (key == platform::kKeyEsc) break;
    if (key == platform::kScanRight || key == ' ') value = StepColour(value, 1);
    else if (key == platform::kScanLeft || key == platform::kKeyBackspace) value = StepColour(value, kColours - 1);
    else if (key == platform::kScanUp) item = (item + kColourItems - 1) % kColourItems;
    else if (key == platform::kScanDown) item = (item + 1) % kColourItems;
  }
  ClearEditorRows();
}

}  // namespace settings
