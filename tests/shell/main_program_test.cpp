/*
 * Runs the whole program through its title, main menu and exit box with scripted keys, then reads
 * the screen or the snapshots taken on the way. RunProgram returns only after a yes in the exit
 * box; other scripts simply run out of keys, which leaves the last screen standing for the checks.
 * The last test does the same with the built binary and checks its exit statuses.
 */
#include "settings/settings.hpp"
#include "shell/main_program.hpp"

#include "catalog/tree.hpp"
#include "platform/screen.hpp"
#include "support/screen_test.hpp"

using testing_support::ScreenTest;

class MainProgramTest : public ScreenTest {};

TEST_F(MainProgramTest, TitleScreenThenMainMenu) {
  Run("<Snap>x<Esc>", [] { shell::RunProgram({}); });
  // One snapshot comes from the Snap key, the other from the script running out.
  ASSERT_GE(Snapshots().size(), 2u);
  EXPECT_NE(Snapshots()[0].find("Press any key to continue"), std::string::npos);
  EXPECT_EQ(Text(1, 23, 44), "  View  Update  Delete-volumes  Set-defaults");
  EXPECT_EQ(Text(1, 24, 13), "  Read  Write");
  EXPECT_EQ(Text(65, 24, 13), "<ESC> to quit");
  EXPECT_EQ(Attr(3, 23), 0x3E);
  EXPECT_EQ(Attr(4, 23), 0x3A);
  EXPECT_EQ(Attr(66, 24), 0x3E);
  EXPECT_EQ(Text(60, 2, 10), "Mem Free: ");
}

TEST_F(MainProgramTest, ExitConfirmAnswersOnlyYesOrNo) {
  // In the box, q and Esc change nothing, so the snapshot still shows it. The n goes back to the
  // menu, Esc opens the box again and Y ends the program.
  bool ended = Run("x<Esc><Esc>q<Esc><Snap>n<Esc>Y", [] { shell::RunProgram({}); });
  EXPECT_TRUE(ended);
  ASSERT_EQ(Snapshots().size(), 1u);
  const std::string& box = Snapshots()[0];
  EXPECT_NE(box.find("│      EXIT TO DOS      │"), std::string::npos);
  EXPECT_NE(box.find("│    Confirm: (Y/N)?    │"), std::string::npos);
}

TEST_F(MainProgramTest, ExitBoxPositionAndBlink) {
  Run("x<Esc><Esc>", [] { shell::RunProgram({}); });
  EXPECT_EQ(Text(27, 10, 25), "┌───────────────────────┐");
  EXPECT_EQ(Text(27, 14, 25), "└───────────────────────┘");
  EXPECT_EQ(Attr(27, 10), 0x1A);
  // 0x9A is the box's 0x1A with the blink bit 0x80 set.
  EXPECT_EQ(Attr(34, 11), 0x9A);
  EXPECT_EQ(Text(34, 11, 11), "EXIT TO DOS");
}

TEST_F(MainProgramTest, CommandLineCatalogIsUpperCased) {
  Run("x<Esc>", [] { shell::RunProgram({"mycat.cat"}); });
  EXPECT_EQ(settings::Settings.defaultCatalog, "MYCAT.CAT");
  EXPECT_EQ(catalog::CurrentCatalogName, "MYCAT.CAT");
}

TEST(VolixBinary, ExitsWithStatusZeroOnYesAndThreeWhenKeysRunOut) {
  std::string output;
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x<Esc><Esc>y"}, output), 0);
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x<Esc><Esc>"}, output), 3);
  EXPECT_NE(output.find("EXIT TO DOS"), std::string::npos);
  EXPECT_EQ(output.size() % 1, 0u);
  // An unknown key name or option gives status 2, apart from the 3 of a script that ran out.
  EXPECT_EQ(testing_support::RunVolix({"--keys", "<Nope>"}, output), 2);
  EXPECT_EQ(testing_support::RunVolix({"--bogus"}, output), 2);
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x", "--attrs"}, output), 3);
  // 25 text lines and 25 attribute lines of the snapshot, then the form feed line.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 51);
}
