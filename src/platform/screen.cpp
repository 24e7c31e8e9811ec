/*
 * Keeps one in-memory screen of character cells and turns calls in window or screen coordinates
 * into changes to it, while keyboard and sound calls go on to the active backend. Drawing
 * functions touch only the shared buffer; the user sees the result when it is presented, which
 * happens before a blocking wait, a pause or a tone. The window, cursor and attribute live in the
 * buffer, so each call depends on the state left by earlier ones.
 */
#include "platform/screen.hpp"

#include <algorithm>

#include "platform/backend.hpp"
#include "platform/ending_signal.hpp"
#include "platform/memory.hpp"

namespace platform {
namespace {

ScreenBuffer screenBuffer;
int pendingScanCode = -1;  // the second half of an extended key, delivered by the next GetKey

// Does no range check: callers must pass 1-based positions on the screen, by OnScreen, RectInside
// or the window's limits.
Cell& CellAt(int row, int column) { return screenBuffer.cells[row - 1][column - 1]; }

bool OnScreen(int row, int column) {
  return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
}

// Moves the window's rows up by one and blanks its last row in the current attribute.
void ScrollWindowUp() {
  ScreenBuffer& s = screenBuffer;
  // Goes from the top down, so each row is read before it is overwritten. In a window of one row
  // nothing is copied and the row is only blanked.
  for (int row = s.windowTop; row < s.windowBottom; ++row)
    for (int column = s.windowLeft; column <= s.windowRight; ++column) CellAt(row, column) = CellAt(row + 1, column);
  for (int column = s.windowLeft; column <= s.windowRight; ++column)
    CellAt(s.windowBottom, column) = Cell{' ', s.textAttribute};
}

// Skips the redraw while keys are queued, so a burst of typing is consumed without drawing between
// the keys.
void PresentIfIdle() {
  if (!ActiveBackend().KeyWaiting()) ActiveBackend().Present(screenBuffer);
}

}  // namespace

ScreenBuffer& Screen() { return screenBuffer; }

void ResetScreen() {
  screenBuffer = ScreenBuffer{};
  pendingScanCode = -1;
}

// Clips instead of wrapping and ignores window and cursor. From column -2, "abcd" shows only its
// d, in column 1.
void WriteAt(std::string_view text, int row, int column, std::uint8_t attribute) {
  if (row < 1 || row > kScreenRows) return;
  for (char c : text) {
    if (OnScreen(row, column)) CellAt(row, column) = Cell{static_cast<std::uint8_t>(c), attribute};
    ++column;
  }
}

void SetCursorPos(int column, int row) {
  ScreenBuffer& s = screenBuffer;
  const int absoluteColumn = s.windowLeft + column - 1;
  const int absoluteRow = s.windowTop + row - 1;
  // A position outside the window leaves the cursor where it was. With windowLeft 10, column 5
  // becomes absolute column 14.
  if (column < 1 || row < 1 || absoluteColumn > s.windowRight || absoluteRow > s.windowBottom) return;
  s.cursorColumn = absoluteColumn;
  s.cursorRow = absoluteRow;
}

int CursorColumn() { return screenBuffer.cursorColumn - screenBuffer.windowLeft + 1; }
int CursorRow() { return screenBuffer.cursorRow - screenBuffer.windowTop + 1; }

// Bits 4-6, the background, are kept and the blink bit is set anew. Colour 20 on attribute 17h
// gives 10h | 04h | 80h = 94h; a colour up to 15 ends blinking.
void SetTextColour(int colour) {
  std::uint8_t attribute = (screenBuffer.textAttribute & 0x70) | (colour & 0x0F);
  if (colour > 15) attribute |= 0x80;
  screenBuffer.textAttribute = attribute;
}

void SetBackground(int colour) {
  screenBuffer.textAttribute = (screenBuffer.textAttribute & 0x8F) | ((colour & 0x07) << 4);
}

void SetTextAttribute(std::uint8_t attribute) { screenBuffer.textAttribute = attribute; }
std::uint8_t TextAttribute() { return screenBuffer.textAttribute; }

void WriteText(std::string_view text) {
  ScreenBuffer& s = screenBuffer;
  for (char c : text) {
    if (OnScreen(s.cursorRow, s.cursorColumn))
      CellAt(s.cursorRow, s.cursorColumn) = Cell{static_cast<std::uint8_t>(c), s.textAttribute};
    // The wrap comes right after the last column is written, so filling the bottom right cell of
    // the window scrolls it at once.
    if (++s.cursorColumn > s.windowRight) {
      s.cursorColumn = s.windowLeft;
      if (s.cursorRow < s.windowBottom) ++s.cursorRow;
      else ScrollWindowUp();
    }
  }
}

void SetWindow(int left, int top, int right, int bottom) {
  // A rejected window changes nothing, which keeps the limits on the screen for the unchecked
  // CellAt loops.
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom) return;
  ScreenBuffer& s = screenBuffer;
  s.windowLeft = left;
  s.windowTop = top;
  s.windowRight = right;
  s.windowBottom = bottom;
  s.cursorColumn = left;
  s.cursorRow = top;
}

void ClearWindow() {
  ScreenBuffer& s = screenBuffer;
  for (int row = s.windowTop; row <= s.windowBottom; ++row)
    for (int column = s.windowLeft; column <= s.windowRight; ++column) CellAt(row, column) = Cell{' ', s.textAttribute};
  s.cursorColumn = s.windowLeft;
  s.cursorRow = s.windowTop;
}

void ClearToLineEnd() {
  ScreenBuffer& s = screenBuffer;
  for (int column = s.cursorColumn; column <= s.windowRight; ++column)
    if (OnScreen(s.cursorRow, column)) CellAt(s.cursorRow, column) = Cell{' ', s.textAttribute};
}

int GetKey() {
  TakeEndingSignal();
  if (pendingScanCode >= 0) {
    const int scan = pendingScanCode;
    pendingScanCode = -1;
    return scan;
  }
  PresentIfIdle();
  const int key = ActiveBackend().ReadKey();
  // An extended key takes two calls: 0 now, then its scan code from pendingScanCode.
  if (key >= kExtendedKey) {
    pendingScanCode = key - kExtendedKey;
    return 0;
  }
  return key;
}

bool KeyWaiting() {
  TakeEndingSignal();
  return pendingScanCode >= 0 || ActiveBackend().KeyWaiting();
}

void WaitForKey() {
  // Counts a pending scan code as a key; otherwise this would block although GetKey could answer
  // at once.
  if (KeyWaiting()) return;
  ActiveBackend().Present(screenBuffer);
  ActiveBackend().WaitForKey();
}

void Pause(int milliseconds) {
  ActiveBackend().Present(screenBuffer);
  ActiveBackend().Pause(milliseconds);
}

void StartTone(int frequency) {
  ActiveBackend().Present(screenBuffer);
  ActiveBackend().StartTone(frequency);
}

void StopTone() { ActiveBackend().StopTone(); }

namespace {
bool RectInside(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= kScreenColumns && bottom <= kScreenRows && left <= right && top <= bottom;
}
std::size_t RectCells(int left, int top, int right, int bottom) {
  return static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1);
}
}  // namespace

bool SaveRect(int left, int top, int right, int bottom, bool allocate, SavedRect& buffer) {
  if (!RectInside(left, top, right, bottom)) return false;
  const std::size_t count = RectCells(left, top, right, bottom);
  if (allocate) {
    // The whole screen needs 2000 cells of 2 bytes, 4000 bytes.
    if (FreeMemory() < static_cast<std::int64_t>(count * sizeof(Cell))) return false;
    buffer.cells.assign(count, Cell{});
  }
  // Matters when the caller reuses a buffer: it may be larger than the rectangle, but not smaller.
  if (buffer.cells.size() < count) return false;
  std::size_t i = 0;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) buffer.cells[i++] = CellAt(row, column);
  return true;
}

void RestoreRect(int left, int top, int right, int bottom, bool release, SavedRect& buffer) {
  if (RectInside(left, top, right, bottom) && buffer.cells.size() >= RectCells(left, top, right, bottom)) {
    std::size_t i = 0;
    for (int row = top; row <= bottom; ++row)
      for (int column = left; column <= right; ++column) CellAt(row, column) = buffer.cells[i++];
  }
  // Runs even when the rectangle was refused. The swap gives up the capacity, which clear() would
  // keep.
  if (release) std::vector<Cell>().swap(buffer.cells);
}

CursorState SaveCursor() {
  return CursorState{screenBuffer.cursorColumn, screenBuffer.cursorRow, screenBuffer.cursorShape};
}

void RestoreCursor(const CursorState& state) {
  // Clamps to the screen, not the window, so a cursor saved under another window returns to its
  // absolute place.
  screenBuffer.cursorColumn = std::clamp(state.column, 1, kScreenColumns);
  screenBuffer.cursorRow = std::clamp(state.row, 1, kScreenRows);
  screenBuffer.cursorShape = state.shape;
}

void SetCursorShape(std::uint16_t shape) { screenBuffer.cursorShape = shape; }

std::uint8_t AttrAtCursor() { return CellAt(screenBuffer.cursorRow, screenBuffer.cursorColumn).attribute; }

void PresentScreen() { ActiveBackend().Present(screenBuffer); }

}  // namespace platform
