#include "shell/screen_helpers.hpp"

#include <charconv>
#include <string>

#include "platform/cp437.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"

using namespace platform::literals;
using settings::Settings;

namespace shell {

void ClearArea(int left, int top, int right, int bottom, settings::ColourItem background) {
  platform::SetBackground(Settings.colours[background]);
  platform::SetWindow(left, top, right, bottom);
  platform::ClearWindow();
  platform::SetWindow(1, 1, 80, 24);
  platform::SetCursorPos(1, 1);
}

bool IsHotCharacter(char c) {
  return c == 26 || c == 27 || c == '*' || (c >= '0' && c <= '9') || c == '<' || c == '>' || c == '?' ||
         (c >= 'A' && c <= 'Z');
}

void WriteMenuText(int column, int row, std::string_view text) {
  const int background = Settings.colours[settings::MenuBackground] * 16;
  const auto plain = static_cast<std::uint8_t>(background + Settings.colours[settings::MenuText]);
  const auto hot = static_cast<std::uint8_t>(background + Settings.colours[settings::MenuHighlights]);
  int position = column;
  for (char c : text) platform::WriteAt(std::string_view(&c, 1), row, position++, IsHotCharacter(c) ? hot : plain);
  platform::SetTextColour(Settings.colours[settings::MenuText]);
  platform::SetBackground(Settings.colours[settings::MenuBackground]);
  platform::SetCursorPos(column + static_cast<int>(text.size()), row);
  platform::ClearToLineEnd();
}

void ShowMessage(std::string_view text) {
  std::string centred(text.substr(0, 80));
  while (centred.size() < 79) centred = " " + centred + " ";
  WriteMenuText(1, 23, "");
  WriteMenuText(1, 24, "");
  WriteMenuText(1, 23, centred);
  WriteMenuText(20, 24, " Correct and press any key to continue ...");
  platform::WaitForKey();
}

void ShowLowMemory() { ShowMessage("TOO LITTLE MEMORY FOR THIS OPERATION"); }

void ShowFreeMemory() {
  const auto attribute = settings::ColourAttribute(settings::ScreenBackground, settings::ScreenText);
  platform::WriteAt("Mem Free: ", 2, 60, attribute);
  const std::int64_t freeBytes = platform::FreeMemory();
  char figure[32];
  char* end = std::to_chars(figure, figure + 24, freeBytes).ptr;
  for (int i = 0; i < 4; ++i) *end++ = ' ';
  const auto figureAttribute =
      freeBytes < 10000 ? static_cast<std::uint8_t>(Settings.colours[settings::ScreenBackground] * 16 + 0x8C) : attribute;
  platform::WriteAt(std::string_view(figure, static_cast<std::size_t>(end - figure)), 2, 70, figureAttribute);
}

int GetFreshKey() {
  while (platform::KeyWaiting()) platform::GetKey();
  return platform::GetKey();
}

void HideCursor() { platform::SetCursorShape(platform::kCursorHidden); }
void ShowCursor() { platform::SetCursorShape(platform::kCursorUnderline); }

}  // namespace shell
