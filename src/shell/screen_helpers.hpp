#pragma once
// Part of the screen kit, volix_kit.
// The layout every screen shares: cleared areas in a configured background, the two
// message lines with their highlighted key letters, centred messages, the memory line.

#include <cstdint>
#include <span>
#include <string_view>

#include "settings/settings.hpp"

namespace shell {

// The attribute that a screen sets before drawing with WriteAt; one-line fields use it.
inline std::uint8_t DrawAttribute = 0;

// Blanks the rectangle in the colour of the item; the window is then rows 1 to 24, the
// cursor at its top left.
void ClearArea(int left, int top, int right, int bottom, settings::ColourItem background);
// Writes the lines one a row, from the column and row down, in the attribute: a frame of fixed
// lines. An empty line leaves its row as it is.
void WriteLines(std::span<const std::string_view> lines, int column, int row, std::uint8_t attribute);
// Writes the text with its hot characters in the highlight colour, then blanks the rest of the row.
void WriteMenuText(int column, int row, std::string_view text);
// True for the characters that WriteMenuText highlights.
bool IsHotCharacter(char c);
// Centres the text on row 23, shows the continue prompt on row 24 and waits for a key.
void ShowMessage(std::string_view text);
// Asks a question in capitals centred on row 23, as messages show, and waits for Y, N or Esc
// (type-ahead is discarded first); true for Y. The message lines are blank again afterwards.
bool AskOnMessageLines(std::string_view question);
void ShowLowMemory();
// Redraws "Mem Free: " and the figure on row 2: the free memory now, or the figure given.
void ShowFreeMemory();
void ShowFreeMemory(std::int64_t freeBytes);
// Discards waiting keys, then waits for a new one.
int GetFreshKey();
void HideCursor();
void ShowCursor();

}  // namespace shell
