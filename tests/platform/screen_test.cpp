/*
 * Drives the screen, keyboard and memory calls and reads the results back from the screen cells,
 * the cursor and the snapshots. The keyboard tests pass a key script and a body to Run, and the
 * body takes the script's keys as a program would. Window coordinates count from the window's
 * corner, while the cell checks use those of the whole screen.
 */
#include "platform/screen.hpp"

#include "platform/memory.hpp"
#include "support/screen_test.hpp"

using testing_support::ScreenTest;

class KitTest : public ScreenTest {};

TEST_F(KitTest, WindowTextWrapsAndScrolls) {
  platform::SetWindow(10, 5, 14, 6);
  platform::SetTextAttribute(0x1E);
  platform::ClearWindow();
  // The window is five columns by two rows, so 13 letters need three rows: "abcde" scrolls away,
  // and the cursor stops after "klm" at column 4 of row 2.
  platform::WriteText("abcdefghijklm");
  EXPECT_EQ(Text(10, 5, 5), "fghij");
  EXPECT_EQ(Text(10, 6, 5), "klm  ");
  EXPECT_EQ(platform::CursorColumn(), 4);
  EXPECT_EQ(platform::CursorRow(), 2);
  EXPECT_EQ(Attr(14, 6), 0x1E);
  EXPECT_EQ(Text(9, 5, 1), " ");
}

TEST_F(KitTest, ColoursAndBlink) {
  platform::SetTextAttribute(0x00);
  platform::SetBackground(1);
  platform::SetTextColour(10);
  EXPECT_EQ(platform::TextAttribute(), 0x1A);
  // Adding 128 to the colour sets the blink bit, 0x1A to 0x9A, and the next plain colour clears
  // it.
  platform::SetTextColour(10 + 128);
  EXPECT_EQ(platform::TextAttribute(), 0x9A);
  platform::SetTextColour(3);
  EXPECT_EQ(platform::TextAttribute(), 0x13);
  // Only the low three bits of a background count: 15 becomes 7.
  platform::SetBackground(15);
  EXPECT_EQ(platform::TextAttribute(), 0x73);
}

TEST_F(KitTest, WriteAtClipsAndLeavesCursor) {
  platform::SetCursorPos(3, 3);
  // The row comes before the column here, and the reverse in Text and Attr.
  platform::WriteAt("xyz", 2, 79, 0x4F);
  EXPECT_EQ(Text(79, 2, 2), "xy");
  EXPECT_EQ(Attr(80, 2), 0x4F);
  EXPECT_EQ(platform::CursorColumn(), 3);
  platform::WriteAt("q", 26, 1, 0x4F);  // off the screen: nothing
}

TEST_F(KitTest, SaveAndRestoreRectangles) {
  platform::WriteAt("hello", 4, 4, 0x17);
  platform::SavedRect saved;
  ASSERT_TRUE(platform::SaveRect(4, 4, 8, 4, true, saved));
  platform::WriteAt("xxxxx", 4, 4, 0x70);
  platform::RestoreRect(4, 4, 8, 4, true, saved);
  EXPECT_EQ(Text(4, 4, 5), "hello");
  EXPECT_EQ(Attr(4, 4), 0x17);
  EXPECT_TRUE(saved.cells.empty());
  platform::SetFreeMemory(10);
  EXPECT_FALSE(platform::SaveRect(1, 1, 80, 25, true, saved));
}

TEST_F(KitTest, ExtendedKeysComeInTwoHalves) {
  Run("<F10>x", [] {
    EXPECT_FALSE(platform::KeyWaiting());
    EXPECT_EQ(platform::GetKey(), 0);
    EXPECT_TRUE(platform::KeyWaiting());
    EXPECT_EQ(platform::GetKey(), 0x44);
    EXPECT_EQ(platform::GetKey(), 'x');
  });
}

TEST_F(KitTest, TypeAheadWaitsAndSnapshotsComeWhenTheProgramWaits) {
  // The snapshot is taken when the body waits for "c", so it holds the text written just before.
  // The last GetKey finds the script used up, and Run returns false.
  const bool ended = Run("<Ahead>ab</Ahead><Snap>c", [] {
    platform::WaitForKey();
    EXPECT_TRUE(platform::KeyWaiting());
    EXPECT_EQ(platform::GetKey(), 'a');
    EXPECT_EQ(platform::GetKey(), 'b');
    EXPECT_FALSE(platform::KeyWaiting());
    platform::WriteAt("snapped", 1, 1, 0x07);
    EXPECT_EQ(platform::GetKey(), 'c');
    platform::GetKey();
  });
  EXPECT_FALSE(ended);
  ASSERT_EQ(Snapshots().size(), 2u);
  EXPECT_EQ(Snapshots()[0].substr(0, 7), "snapped");
  EXPECT_EQ(Snapshots()[0].substr(Snapshots()[0].size() - 2), "\f\n");
}

TEST(Memory, FreeFigureFollowsAllocations) {
  platform::SetFreeMemory(1'000'000);
  auto* block = new char[5000];
  EXPECT_LE(platform::FreeMemory(), 1'000'000 - 5000);
  delete[] block;
  EXPECT_EQ(platform::FreeMemory(), 1'000'000);
}
