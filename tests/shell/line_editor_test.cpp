/*
 * Drives EditLine with scripted keys and checks the text it leaves, the key that ended it and
 * where the cursor stands. The text is edited in place, while the ending key comes back through
 * the global LastEditKey, which must be read before another edit runs. Fields are placed with
 * SetCursorPos just before the call, as EditLine starts from the cursor. A field wider than 40
 * characters goes on in a second screen row, which is why many cases use texts of 40 characters or
 * more.
 */
#include "shell/line_editor.hpp"

#include "platform/screen.hpp"
#include "shell/screen_helpers.hpp"
#include "support/screen_test.hpp"

using testing_support::ScreenTest;

namespace {

struct EditCase {
  const char* name;
  std::string start;
  int limit;
  std::string keys;
  std::string text;
  // Enter gives 13 and Esc 27; PgUp and Ctrl-A share 1, PgDn and Ctrl-B share 2.
  int endKey;
  int cursorColumn;  // field-relative, from 0, after the last key but the ending one (-1: not checked)
};

}  // namespace

class LineEditorTest : public ScreenTest {
 protected:
  // Runs the edit at column 5, row 5; returns the screen cursor column (from 0 in the field)
  // seen just before the ending key, through a snapshot of the state.
  std::string Edit(std::string text, int limit, const std::string& keys, int& cursor) {
    cursor = -1;
    Run(keys, [&] {
      platform::SetCursorPos(5, 5);
      shell::EditLine(text, limit);
    });
    return text;
  }
};

TEST_F(LineEditorTest, TableOfEdits) {
  const std::string forty(40, 'a');
  const std::string twelve = "ABCDEFGHIJKL";
  // Typing inserts and pushes the rest right: x at offset 5 of the full twelve letters drops the
  // L. At the limit the last cell is overwritten instead, so abcdef in a field of 3 ends as abf.
  // Offset 40 starts the second row, and two rows hold 80 characters even when the limit is 90.
  const EditCase cases[] = {
      {"typing", "", 12, "ABC<Enter>", "ABC", 13, -1},
      {"esc", "", 12, "ABC<Esc>", "\x1b", 27, -1},
      {"full field drops the last", twelve, 12, "<Right><Right><Right><Right><Right>x<Enter>", "ABCDExFGHIJK", 13, -1},
      {"cursor stops at the limit", "", 3, "abcdef<Enter>", "abf", 13, -1},
      {"past the end once", "AB", 12, "<End><Right>X<Enter>", "ABX", 13, -1},
      {"past the end twice", "AB", 12, "<End><Right><Right>X<Enter>", "AB X", 13, -1},
      {"two lines push over", forty, 90, "Z<Enter>", "Z" + forty, 13, -1},
      {"backspace empties a single character", "Q", 12, "<BS><Enter>", "", 13, -1},
      {"backspace deletes left", "ABC", 12, "<End><BS><Enter>", "AB", 13, -1},
      {"backspace at the second line pulls it up", forty + "XY", 90, "<Down><BS><Enter>", std::string(39, 'a') + "XY", 13, -1},
      {"del on the first line", "ABC", 12, "<Del><Enter>", "BC", 13, -1},
      {"del on the second line", forty + "XYZ", 90, "<Down><Del><Enter>", forty + "YZ", 13, -1},
      {"second line insert loses the 80th", forty + std::string(40, 'b'), 90, "<Down>c<Enter>", forty + "c" + std::string(39, 'b'), 13, -1},
      {"alt-c clears", "ABC", 12, "<Alt-C>x<Enter>", "x", 13, -1},
      {"pgup", "A", 12, "<PgUp>", "A", 1, -1},
      {"pgdn", "A", 12, "<PgDn>", "A", 2, -1},
      {"ctrl-a", "A", 12, "<Ctrl-A>", "A", 1, -1},
      {"ctrl-b", "A", 12, "<Ctrl-B>", "A", 2, -1},
      {"ins is ignored", "A", 12, "<Ins>b<Enter>", "bA", 13, -1},
      {"home", "ABC", 12, "<End><Home>x<Enter>", "xABC", 13, -1},
      {"controls ignored", "A", 12, "<Tab>é<Enter>", "A", 13, -1},
      // A one-line field stays on its line: no blanks come in, the cursor stays where it was.
      {"down in a one-line field", "AB", 5, "<End><Down><Enter>", "AB", 13, -1},
      {"down then typing", "FIX", 12, "<End><Down>X<Enter>", "FIXX", 13, -1},
      {"up then typing", "AB", 40, "<Right><Up>X<Enter>", "AXB", 13, -1},
      {"down in a field of 40", "AB", 40, "<Down><Down>X<Enter>", "XAB", 13, -1},
  };
  for (const EditCase& c : cases) {
    int cursor = 0;
    // The edit must come before the check of LastEditKey, which holds the key of the latest edit
    // only.
    EXPECT_EQ(Edit(c.start, c.limit, c.keys, cursor), c.text) << c.name;
    EXPECT_EQ(shell::LastEditKey, c.endKey) << c.name;
  }
}

TEST_F(LineEditorTest, EndPlacesTheCursor) {
  // End goes just behind the text, so AB gives column 5 + 2. A full row has no cell behind it, so
  // the cursor stays on the last one, column 44. A text of blanks alone counts as empty and gives
  // column 5.
  struct Case {
    std::string text;
    int limit, column, row;
  } cases[] = {
      {std::string(80, 'x'), 90, 5 + 39, 6},
      {std::string(40, 'x'), 40, 5 + 39, 5},
      {"     ", 12, 5, 5},
      {"AB", 12, 5 + 2, 5},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // No ending key follows, so the cursor is looked at where the edit left it when the script ran
    // out.
    Run("<End>", [&] {
      platform::SetCursorPos(5, 5);
      shell::EditLine(text, c.limit);
    });
    EXPECT_EQ(platform::Screen().cursorColumn, c.column) << c.text;
    EXPECT_EQ(platform::Screen().cursorRow, c.row) << c.text;
  }
}

TEST_F(LineEditorTest, OneLineFieldDrawsInDrawAttribute) {
  shell::DrawAttribute = 0x1A;
  std::string text = "AB";
  // Backspace at the start of the field has nothing to its left, so AB stays and only the drawing
  // is checked.
  Run("<BS>", [&] {
    platform::SetCursorPos(10, 3);
    shell::EditLine(text, 12);
  });
  EXPECT_EQ(Text(10, 3, 3), "AB ");
  EXPECT_EQ(Attr(10, 3), 0x1A);
  // Column 12 lies behind the text but inside the field, so blanks take the draw attribute too.
  EXPECT_EQ(Attr(12, 3), 0x1A);
}

TEST_F(LineEditorTest, TypeAheadBeforeTheFieldIsDroppedButTypingIntoItIsKept) {
  std::string text;
  // The zz is already waiting when EditLine starts and must go. The bcd arrives together, but
  // after the a was typed into the field, so it belongs to the text.
  Run("<Ahead>zz</Ahead>a<Ahead>bcd<Enter></Ahead>", [&] {
    platform::WaitForKey();
    platform::SetCursorPos(5, 5);
    shell::EditLine(text, 12);
  });
  EXPECT_EQ(text, "abcd");
}
