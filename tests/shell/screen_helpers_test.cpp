/*
 * Checks the small drawing and key helpers by reading back cells, attributes and window state
 * after a call. Columns and rows count from 1, and an attribute holds the background in its high
 * four bits and the text colour in the low four, with 0x80 for blinking. Colours come from the
 * global settings and free memory from a value set by the test. Helpers that wait for a key run
 * inside a script.
 */
#include "shell/screen_helpers.hpp"

#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "support/screen_test.hpp"

using testing_support::ScreenTest;

class ScreenHelpersTest : public ScreenTest {};

TEST_F(ScreenHelpersTest, MenuTextHighlightsItsHotCharacters) {
  shell::WriteMenuText(1, 23, "  View  Update  Delete-volumes  Set-defaults");
  const std::string line = "  View  Update  Delete-volumes  Set-defaults";
  for (int column = 1; column <= 80; ++column) {
    const char c = column <= static_cast<int>(line.size()) ? line[column - 1] : ' ';
    // Capitals show in 0x3E; small letters, hyphens and blanks take 0x3A, also in the columns
    // behind the text.
    const std::uint8_t expected = (c >= 'A' && c <= 'Z') ? 0x3E : 0x3A;
    EXPECT_EQ(Attr(column, 23), expected) << "column " << column;
  }
  // The text fills 44 columns, so the other 36 must have been blanked.
  EXPECT_EQ(Text(45, 23, 36), std::string(36, ' '));
}

TEST_F(ScreenHelpersTest, HotCharacters) {
  // 0x1A and 0x1B are the right and left arrows of code page 437.
  for (char c : std::string("*09<>?AZ\x1A\x1B")) EXPECT_TRUE(shell::IsHotCharacter(c)) << int(c);
  for (char c : std::string("az-. ()")) EXPECT_FALSE(shell::IsHotCharacter(c)) << c;
}

TEST_F(ScreenHelpersTest, MessagesAreCentred) {
  Run("x", [] { shell::ShowMessage("ABCD"); });
  EXPECT_EQ(Row(23), std::string(38, ' ') + "ABCD" + std::string(38, ' '));
  EXPECT_EQ(Text(20, 24, 42), " Correct and press any key to continue ...");
  Run("x", [] { shell::ShowMessage("ABC"); });
  // ABC leaves 77 blanks: 38 go left and 39 right, so it starts in the same column as ABCD.
  EXPECT_EQ(Text(1, 23, 41), std::string(38, ' ') + "ABC");
  const std::string full(80, 'Q');
  Run("x", [&] { shell::ShowMessage(full); });
  EXPECT_EQ(Row(23), full);
}

TEST_F(ScreenHelpersTest, MemoryLineBlinksBelow10000) {
  platform::SetFreeMemory(9999);
  shell::ShowFreeMemory();
  EXPECT_EQ(Text(60, 2, 18), "Mem Free: 9999    ");
  // 0x8C is 0x0C with the blink bit. The limit itself, 10000, already shows steady in 0x0F.
  EXPECT_EQ(Attr(70, 2), 0x8C);
  platform::SetFreeMemory(10000);
  shell::ShowFreeMemory();
  EXPECT_EQ(Text(60, 2, 19), "Mem Free: 10000    ");
  EXPECT_EQ(Attr(70, 2), 0x0F);
  EXPECT_EQ(Attr(60, 2), 0x0F);
}

// Each figure in turn shows whole, however many digits the one before it had: the digits of a
// figure as long as the last are written into the line as it stands.
TEST_F(ScreenHelpersTest, MemoryLineShowsEveryFigureOfARead) {
  // The row mixes figures of equal length, such as 123456 and 123420, with steps to more or fewer
  // digits, such as 99984 to 100020 and 1000 to 12. It also repeats one figure unchanged.
  const std::int64_t figures[] = {123456, 123420, 123420, 99984, 100020, 100999, 101000, 100001,
                                  9999999999, 10000000000, 99999999999, 100000000000, 99999999964,
                                  20000, 19964, 1999, 1000, 999, 1000, 12};
  for (const std::int64_t figure : figures) {
    platform::SetFreeMemory(figure);
    shell::ShowFreeMemory();
    // Columns 60 to 80 hold 21 characters. The label takes 10, so 11 digits just fit and a twelfth
    // is cut.
    const std::string expected = ("Mem Free: " + std::to_string(figure) + "    ").substr(0, 21);
    EXPECT_EQ(Text(60, 2, static_cast<int>(expected.size())), expected) << figure;
  }
}

TEST_F(ScreenHelpersTest, FreshKeyDropsTypeAhead) {
  int key = 0;
  Run("<Ahead>ab</Ahead>c", [&] {
    // The wait lets ab arrive first, so that GetFreshKey has something to drop before it takes the
    // c.
    platform::WaitForKey();
    key = shell::GetFreshKey();
  });
  EXPECT_EQ(key, 'c');
}

TEST_F(ScreenHelpersTest, ClearAreaUsesTheItemsBackground) {
  settings::Settings.colours[settings::WindowBackground] = 5;
  shell::ClearArea(3, 3, 5, 4, settings::WindowBackground);
  EXPECT_EQ(Attr(3, 3) >> 4, 5);
  // The area ends at column 5, so column 6 keeps its black background.
  EXPECT_EQ(Attr(6, 3) >> 4, 0);
  // The window must be the whole screen again after the call; its bottom row counts from 0, so row
  // 25 is 24.
  EXPECT_EQ(platform::Screen().windowBottom, 24);
  EXPECT_EQ(platform::CursorColumn(), 1);
}

TEST_F(ScreenHelpersTest, MemoryLineIsRedrawnOverWhateverCoveredIt) {
  platform::SetFreeMemory(123456);
  shell::ShowFreeMemory();
  shell::ClearArea(1, 1, 80, 3, settings::ScreenBackground);
  settings::Settings.colours[settings::ScreenText] = 14;
  // The figure has not changed, yet the line must be written whole again, since the area was
  // cleared and the text colour is new.
  shell::ShowFreeMemory();
  EXPECT_EQ(Text(60, 2, 20), "Mem Free: 123456    ");
  EXPECT_EQ(Attr(60, 2), 0x0E);
  platform::SetFreeMemory(std::int64_t{1} << 40);
  shell::ShowFreeMemory();
  EXPECT_EQ(Text(60, 2, 21), "Mem Free: 10995116277");  // cut at the right edge
}
