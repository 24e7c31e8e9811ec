#pragma once
// The screen and keyboard kit: an 80 x 25 buffer of code page 437 cells, written as the
// program would write video memory, with a text window, a cursor and a current attribute.
// Rows and columns count from 1.

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// Cursor shape as the BIOS sets it: start line 20h hides the cursor.
inline constexpr std::uint16_t kCursorHidden = 0x2000;
inline constexpr std::uint16_t kCursorUnderline = 0x0607;

struct ScreenBuffer {
  Cell cells[kScreenRows][kScreenColumns];
  int windowLeft = 1, windowTop = 1, windowRight = kScreenColumns, windowBottom = kScreenRows;
  int cursorColumn = 1, cursorRow = 1;  // absolute screen position
  std::uint8_t textAttribute = 0x07;
  std::uint16_t cursorShape = kCursorUnderline;
};

// The one screen of the program.
ScreenBuffer& Screen();
// Clears the screen state to blanks in attribute 07h, full window, cursor at the top left.
void ResetScreen();

void WriteAt(std::string_view text, int row, int column, std::uint8_t attribute);
void SetCursorPos(int column, int row);  // window-relative
int CursorColumn();                      // window-relative
int CursorRow();
void SetTextColour(int colour);
void SetBackground(int colour);
void SetTextAttribute(std::uint8_t attribute);
std::uint8_t TextAttribute();
void WriteText(std::string_view text);
void SetWindow(int left, int top, int right, int bottom);
void ClearWindow();
void ClearToLineEnd();

int GetKey();
bool KeyWaiting();
void WaitForKey();
void Pause(int milliseconds);
void StartTone(int frequency);
void StopTone();

// A saved rectangle of cells, row by row.
struct SavedRect {
  std::vector<Cell> cells;
};
// Copies the rectangle's cells into the buffer. With `allocate` set the buffer is first
// taken from the heap; false (nothing copied) when free memory cannot supply it.
bool SaveRect(int left, int top, int right, int bottom, bool allocate, SavedRect& buffer);
// Copies the cells back; with `release` set the buffer's memory is given back.
void RestoreRect(int left, int top, int right, int bottom, bool release, SavedRect& buffer);

struct CursorState {
  int column = 1, row = 1;
  std::uint16_t shape = kCursorUnderline;
};
CursorState SaveCursor();
void RestoreCursor(const CursorState& state);
void SetCursorShape(std::uint16_t shape);
std::uint8_t AttrAtCursor();

// Hands the screen to the backend now (the kit does this itself before every wait).
void PresentScreen();

}  // namespace platform
