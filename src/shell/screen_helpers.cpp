#include "shell/screen_helpers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "platform/cp437.hpp"
#include "platform/keys.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "shell/text_utils.hpp"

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

void WriteLines(std::span<const std::string_view> lines, int column, int row, std::uint8_t attribute) {
  for (const std::string_view line : lines) platform::WriteAt(line, row++, column, attribute);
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

namespace {

// Blanks the message lines and writes the text centred on row 23.
void WriteCentredMessage(std::string_view text) {
  std::string centred(text.substr(0, 80));
  while (centred.size() < 79) centred = " " + centred + " ";
  WriteMenuText(1, 23, "");
  WriteMenuText(1, 24, "");
  WriteMenuText(1, 23, centred);
}

}  // namespace

void ShowMessage(std::string_view text) {
  WriteCentredMessage(text);
  WriteMenuText(20, 24, " Correct and press any key to continue ...");
  platform::WaitForKey();
}

bool AskOnMessageLines(std::string_view question) {
  WriteCentredMessage(question);
  char key = static_cast<char>(GetFreshKey());
  while (key != platform::kKeyEsc && UpCaseChar(key) != 'Y' && UpCaseChar(key) != 'N') key = static_cast<char>(platform::GetKey());
  WriteMenuText(1, 23, "");
  return UpCaseChar(key) == 'Y';
}

void ShowLowMemory() { ShowMessage("TOO LITTLE MEMORY FOR THIS OPERATION"); }

namespace {

constexpr int kMemoryRow = 2;
constexpr int kMemoryColumn = 60;
constexpr std::size_t kMemoryLineCells = platform::kScreenColumns - kMemoryColumn + 1;

// The cells of the memory line as last composed. A catalog read redraws the line for every
// node while the figure changes only now and then, so the cells are composed again only
// when the figure or its colours change, and copied into the screen every time.
struct MemoryLine {
  std::int64_t freeBytes = 0;
  // The figure with its last three digits cleared while the line shows all its digits and has
  // at least four; 0 otherwise. A figure from there to 999 above is written as three digits.
  std::int64_t thousands = 0;
  std::uint8_t attribute = 0, figureAttribute = 0;
  bool composed = false;
  std::size_t length = 0;
  std::size_t digits = 0;
  platform::Cell cells[platform::kScreenColumns];
};

MemoryLine memoryLine;

constexpr std::string_view kMemoryLabel = "Mem Free: ";

// The digits of 0 to 999, three of them each, with leading zeros.
constexpr auto kThreeDigits = [] {
  std::array<std::array<std::uint8_t, 3>, 1000> digits{};
  for (std::size_t n = 0; n < digits.size(); ++n)
    digits[n] = {static_cast<std::uint8_t>('0' + n / 100), static_cast<std::uint8_t>('0' + n / 10 % 10),
                 static_cast<std::uint8_t>('0' + n % 10)};
  return digits;
}();

void SetMemoryFigure(std::int64_t freeBytes) {
  MemoryLine& line = memoryLine;
  line.freeBytes = freeBytes;
  line.thousands = freeBytes >= 1000 && kMemoryLabel.size() + line.digits <= line.length ? freeBytes - freeBytes % 1000 : 0;
}

// Writes the last three digits of a figure that differs from the one shown only in those.
void RewriteLastDigits(std::int64_t freeBytes) {
  MemoryLine& line = memoryLine;
  const auto& low = kThreeDigits[static_cast<std::size_t>(freeBytes - line.thousands)];
  platform::Cell* const first = line.cells + kMemoryLabel.size() + line.digits - 3;
  for (std::size_t i = 0; i < 3; ++i) first[i].character = low[i];
  line.freeBytes = freeBytes;
}

[[gnu::noinline]] void ComposeMemoryLine(std::int64_t freeBytes, std::uint8_t attribute, std::uint8_t figureAttribute) {
  char figure[32];
  char* end = std::to_chars(figure, figure + 24, freeBytes).ptr;
  const auto digits = static_cast<std::size_t>(end - figure);
  for (int i = 0; i < 4; ++i) *end++ = ' ';
  MemoryLine& line = memoryLine;
  line.digits = digits;
  line.length = 0;
  for (char c : kMemoryLabel) line.cells[line.length++] = {static_cast<std::uint8_t>(c), attribute};
  for (const char* c = figure; c != end; ++c) line.cells[line.length++] = {static_cast<std::uint8_t>(*c), figureAttribute};
  // Cells beyond the right edge are not shown.
  line.length = std::min(line.length, kMemoryLineCells);
  SetMemoryFigure(freeBytes);
  line.attribute = attribute;
  line.figureAttribute = figureAttribute;
  line.composed = true;
}

// Adds the change of the figure to the digits in the line, from the right, as long as a carry
// goes on: while the nodes of a read each take a few bytes, one or two digits change. False
// when the figure needs a line composed afresh (it gains or loses a digit, or changes sign).
[[gnu::noinline]] bool RewriteMemoryFigure(std::int64_t freeBytes) {
  MemoryLine& line = memoryLine;
  const std::int64_t change = freeBytes - line.freeBytes;
  constexpr std::int64_t kLargestChange = 1'000'000'000;
  if (line.freeBytes < 0 || freeBytes < 0 || change > kLargestChange || change < -kLargestChange ||
      kMemoryLabel.size() + line.digits > line.length)
    return false;
  platform::Cell* const digits = line.cells + kMemoryLabel.size();
  std::int64_t carry = change;
  for (std::size_t i = line.digits; i-- > 0 && carry != 0;) {
    int digit = digits[i].character - '0' + static_cast<int>(carry % 10);
    carry /= 10;
    if (digit < 0) {
      digit += 10;
      --carry;
    } else if (digit > 9) {
      digit -= 10;
      ++carry;
    }
    digits[i].character = static_cast<std::uint8_t>('0' + digit);
  }
  SetMemoryFigure(freeBytes);
  return carry == 0 && (line.digits == 1 || digits[0].character != '0');
}

}  // namespace

void ShowFreeMemory() { ShowFreeMemory(platform::FreeMemory()); }

void ShowFreeMemory(std::int64_t freeBytes) {
  const auto attribute = settings::ColourAttribute(settings::ScreenBackground, settings::ScreenText);
  const auto figureAttribute =
      freeBytes < 10000 ? static_cast<std::uint8_t>(Settings.colours[settings::ScreenBackground] * 16 + 0x8C) : attribute;
  const MemoryLine& line = memoryLine;
  if (!line.composed || line.attribute != attribute || line.figureAttribute != figureAttribute)
    ComposeMemoryLine(freeBytes, attribute, figureAttribute);
  else if (line.thousands > 0 && static_cast<std::uint64_t>(freeBytes) - static_cast<std::uint64_t>(line.thousands) < 1000)
    RewriteLastDigits(freeBytes);
  else if (line.freeBytes != freeBytes && !RewriteMemoryFigure(freeBytes))
    ComposeMemoryLine(freeBytes, attribute, figureAttribute);
  platform::Cell* const cells = &platform::Screen().cells[kMemoryRow - 1][kMemoryColumn - 1];
  // A figure of seven digits or more fills the line to the edge: one copy of known size.
  if (line.length == kMemoryLineCells) std::copy_n(line.cells, kMemoryLineCells, cells);
  else std::copy_n(line.cells, line.length, cells);
}

int GetFreshKey() {
  while (platform::KeyWaiting()) platform::GetKey();
  return platform::GetKey();
}

void HideCursor() { platform::SetCursorShape(platform::kCursorHidden); }
void ShowCursor() { platform::SetCursorShape(platform::kCursorUnderline); }

}  // namespace shell
