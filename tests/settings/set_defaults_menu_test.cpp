/*
 * Drives the Set-defaults menu by key strings and checks its status rows, menu lines, Settings and
 * the DEF file. The first fixture runs the menu in process for the switches, the name prompts and
 * the editors opened over the screen. The second works in a directory of its own, where it also
 * runs the built program from start to exit and compares the written file byte for byte. Settings
 * is one global, so loops that run several cases reset it first.
 */
#include "settings/set_defaults_menu.hpp"

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/main_program.hpp"
#include "support/screen_test.hpp"

using settings::Settings;
using testing_support::ReadFileBytes;
using testing_support::ScreenTest;

class SetDefaultsMenuTest : public ScreenTest {
 protected:
  // True means the menu returned, as after <Esc>; when the keys run out with the menu still open,
  // the result is false.
  bool Menu(const std::string& keys) {
    return Run(keys, [] { settings::SetDefaultsMenu(); });
  }
};

TEST_F(SetDefaultsMenuTest, ScreenWithTheDefaults) {
  EXPECT_FALSE(Menu(""));
  // The label takes 17 columns and the name 42, which fills the row up to column 59; Mem Free
  // starts at 60.
  EXPECT_EQ(Text(1, 2, 59), "Default catalog: CATALOG.CAT" + std::string(31, ' '));
  EXPECT_EQ(Text(60, 2, 10), "Mem Free: ");
  EXPECT_EQ(Text(1, 3, 26), "Active DEF-File: VOLIX.DEF");
  EXPECT_EQ(Text(1, 4, 22), "AutoDisk# Name : DISK ");
  EXPECT_EQ(Text(1, 5, 36), "Archive-read: ON   Title Screen: ON ");
  EXPECT_EQ(Text(1, 6, 17), "auto-Sort: OFF   ");
  EXPECT_EQ(Text(1, 12, 7), "Colors:");
  for (int row : {2, 3, 4, 5, 6, 12}) EXPECT_EQ(Attr(1, row), 0x0F) << row;
  EXPECT_EQ(Text(9, 7, 28), "┌───── Screen Colors ──────┐");
  EXPECT_EQ(Text(9, 18, 28), "└──────────────────────────┘");
  EXPECT_EQ(Text(1, 23, 80), " Colors  cat-Filename  Def-file  Title-screen  Print-set  Mask-set  auto-Name   ");
  EXPECT_EQ(Text(1, 24, 80), " Read-defaults  Write-defaults  auto-Sort  Archive-read         <ESC> to exit   ");
  // An attribute is background times 16 plus foreground: the key letter C is 14 on 3, the rest of
  // the word 10 on 3.
  EXPECT_EQ(Attr(2, 23), 0x3E);
  EXPECT_EQ(Attr(3, 23), 0x3A);
}

// Upper and lower case act alike, <Del> does what s does, and two presses cancel out, as tT and aA
// show. The keys of the last case are ones the menu ignores.
TEST_F(SetDefaultsMenuTest, SwitchKeysToggleAndShowAtOnce) {
  const struct {
    const char* keys;
    bool archiveRead, titleScreen, autoSort;
    const char* row5;
    const char* row6;
  } cases[] = {
      {"a", false, true, false, "Archive-read: OFF  Title Screen: ON ", "auto-Sort: OFF   "},
      {"T", true, false, false, "Archive-read: ON   Title Screen: OFF   ", "auto-Sort: OFF   "},
      {"tT", true, true, false, "Archive-read: ON   Title Screen: ON    ", "auto-Sort: OFF   "},
      {"s", true, true, true, "Archive-read: ON   Title Screen: ON ", "auto-Sort: ON    "},
      {"<Del>", true, true, true, "Archive-read: ON   Title Screen: ON ", "auto-Sort: ON    "},
      {"aA", true, true, false, "Archive-read: ON   Title Screen: ON ", "auto-Sort: OFF   "},
      {"xZ9<Left><Up><Home>", true, true, false, "Archive-read: ON   Title Screen: ON ", "auto-Sort: OFF   "},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    platform::ResetScreen();
    Menu(c.keys);
    EXPECT_EQ(Settings.archiveRead, c.archiveRead) << c.keys;
    EXPECT_EQ(Settings.titleScreen, c.titleScreen) << c.keys;
    EXPECT_EQ(Settings.autoSort, c.autoSort) << c.keys;
    // A toggled title switch is written with wider padding than the first drawing uses, ON and
    // four blanks against ON and one, so the compared width follows each expected string.
    EXPECT_EQ(Text(1, 5, static_cast<int>(std::string(c.row5).size())), c.row5) << c.keys;
    EXPECT_EQ(Text(1, 6, 17), c.row6) << c.keys;
  }
}

// Names are stored in capitals. The disk name holds five characters and the DEF file name forty;
// at the limit a typed character replaces the last one, so abcdefg ends as ABCDG. Esc and an empty
// entry keep the old name.
TEST_F(SetDefaultsMenuTest, NameEntries) {
  const struct {
    std::string keys;
    std::string defaultCatalog, defFileName, autoDiskName;
  } cases[] = {
      {"Da:my.def<Enter>", "CATALOG.CAT", "A:MY.DEF", "DISK"},
      {"Fnew.cat<Enter>", "NEW.CAT", "VOLIX.DEF", "DISK"},
      {"Nabcdefg<Enter>", "CATALOG.CAT", "VOLIX.DEF", "ABCDG"},
      {"Nxy<Esc>", "CATALOG.CAT", "VOLIX.DEF", "DISK"},
      {"Nab<Down><Enter>", "CATALOG.CAT", "VOLIX.DEF", "AB"},  // Down keeps a one-line field as it is
      {"F<Enter>", "CATALOG.CAT", "VOLIX.DEF", "DISK"},
      {"D" + std::string(45, 'q') + "<Enter>", "CATALOG.CAT", std::string(40, 'Q'), "DISK"},
  };
  for (const auto& c : cases) {
    Settings = settings::BuiltInDefaults();
    platform::ResetScreen();
    Menu(c.keys);
    EXPECT_EQ(Settings.defaultCatalog, c.defaultCatalog) << c.keys;
    EXPECT_EQ(Settings.defFileName, c.defFileName) << c.keys;
    EXPECT_EQ(Settings.autoDiskName, c.autoDiskName) << c.keys;
  }
}

TEST_F(SetDefaultsMenuTest, NameEntryPromptAndShorterNamesEraseTheOld) {
  Menu("N<Snap>ab<Enter>Dx<Enter>");
  ASSERT_GE(Snapshots().size(), 1u);
  const std::string& prompt = Snapshots()[0];
  EXPECT_NE(prompt.find("Enter Automatic Disk Name desired : "), std::string::npos);
  EXPECT_NE(prompt.find("<ESC> to abort"), std::string::npos);
  EXPECT_EQ(prompt.find("Read-defaults"), std::string::npos);
  EXPECT_EQ(Text(1, 4, 22), "AutoDisk# Name : AB   ");
  // 17 columns of label, one of name and 62 blanks make 80: the rest of VOLIX.DEF has been wiped.
  EXPECT_EQ(Text(1, 3, 80), "Active DEF-File: X" + std::string(62, ' '));
  // The menu lines come back after the entry.
  EXPECT_EQ(Text(1, 23, 8), " Colors ");
}

TEST_F(SetDefaultsMenuTest, PrintSettingsOpenWithPAndDownArrowAndTheRectangleIsRestored) {
  for (const char* key : {"P", "p", "<Down>"}) {
    Settings = settings::BuiltInDefaults();
    platform::ResetScreen();
    // Inside the editor Down moves to Size and c clears its mark, whereas on the Set-defaults
    // screen Down would open the print settings again. The blank mark checked below shows that the
    // editor received the keys.
    Menu(std::string(key) + "<Snap><Down>c<Esc>");
    ASSERT_GE(Snapshots().size(), 1u) << key;
    EXPECT_NE(Snapshots()[0].find("┌─────── Print Settings ──────┐"), std::string::npos) << key;
    EXPECT_EQ(Settings.printMark[settings::Size], ' ') << key;
    // Back on the Set-defaults screen: the rectangle shows what it held before.
    EXPECT_EQ(Text(45, 4, 35), std::string(35, ' ')) << key;
    EXPECT_EQ(Text(1, 23, 8), " Colors ") << key;
  }
}

TEST_F(SetDefaultsMenuTest, MaskEditorOpensWithMAndRightArrow) {
  for (const char* key : {"m", "<Right>"}) {
    Settings = settings::BuiltInDefaults();
    platform::ResetScreen();
    Menu(std::string(key) + "<Snap>i<Esc>");
    ASSERT_GE(Snapshots().size(), 1u) << key;
    EXPECT_NE(Snapshots()[0].find("┌───────  Mask Settings ──────┐"), std::string::npos) << key;
    EXPECT_TRUE(Settings.includeActive) << key;
    EXPECT_EQ(Text(45, 4, 35), std::string(35, ' ')) << key;
  }
}

TEST_F(SetDefaultsMenuTest, WithoutMemoryForTheRectangle) {
  // The saved rectangle needs 35 x 16 cells of two bytes.
  const auto lowMemoryMenu = [] {
    // 35 x 16 x 2 is 1120 bytes, more than the 600 left here, so the rectangle cannot be saved. M
    // then draws nothing at all, unlike P further down.
    platform::SetFreeMemory(600);
    settings::SetDefaultsMenu();
  };
  Run("M", lowMemoryMenu);
  EXPECT_EQ(Text(45, 4, 35), std::string(35, ' '));
  EXPECT_EQ(Text(1, 23, 8), " Colors ");
  // P only draws the box; the keys after it reach the Set-defaults screen, and the box stays.
  platform::ResetScreen();
  Settings = settings::BuiltInDefaults();
  Run("Pt", lowMemoryMenu);
  EXPECT_FALSE(Settings.titleScreen);
  EXPECT_EQ(Text(46, 4, 31), "┌─────── Print Settings ──────┐");
  EXPECT_EQ(Text(47, 10, 29), "*Filename      5        14   ");
  EXPECT_EQ(Attr(47, 10), 0x1A);
}

TEST_F(SetDefaultsMenuTest, ColourChangesShowInTheMenuLinesAfterTheEditor) {
  // Menu background (item 6) from cyan to red.
  Menu("C<Down><Down><Down><Down><Down><Down><Right><Snap><Esc>");
  ASSERT_GE(Snapshots().size(), 1u);
  // Six Downs reach item 6 and Right steps it from 3 to 4; only the background half of the
  // attribute changes, from 0x3E to 0x4E.
  EXPECT_EQ(Settings.colours[settings::MenuBackground], 4);
  EXPECT_EQ(Attr(2, 23), 0x4E);
  EXPECT_EQ(Attr(3, 23), 0x4A);
  EXPECT_EQ(Attr(66, 24), 0x4E);
  EXPECT_EQ(Attr(10, 17), 0x4A);  // the sample box's menu line
  EXPECT_EQ(Row(21), std::string(80, ' '));
}

TEST_F(SetDefaultsMenuTest, EscLeavesAndTheMainMenuOpensIt) {
  EXPECT_TRUE(Menu("<Esc>"));
  // The first Esc leaves Set-defaults, the second with y leaves the main menu, so Run gives true
  // only if both return.
  EXPECT_TRUE(Run("s<Snap><Esc><Esc>y", [] { shell::MainMenu(); }));
  ASSERT_GE(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find("Active DEF-File: VOLIX.DEF"), std::string::npos);
}

TEST_F(SetDefaultsMenuTest, ValuesFromADefFileDrawWithoutFault) {
  // None of the nine colours lies in 0 to 15, and two are the ends of the signed 16-bit range. The
  // keys then open all three editors on these values, with a Right that steps a colour.
  Settings.colours = {300, -1, 255, 4000, -32768, 16, 17, 99, 32767};
  Settings.defaultCatalog = std::string(80, 'C');
  Settings.printStart.fill(0);
  Settings.printWidth.fill(0);
  Menu("C<Right><Esc>P<Esc>M<Esc>");
  EXPECT_EQ(Text(1, 2, 59), "Default catalog: " + std::string(42, 'C'));
  EXPECT_EQ(Text(60, 2, 10), "Mem Free: ");
}

namespace {

// The DEF file that the built-in defaults give, written under the name `fileName`.
std::string DefaultDefFile(const std::string& fileName) {
  const std::string blanks(12, ' ');
  // In order: the catalog name, nine colours, five switches as 0 or 1, seven print items, nine
  // pairs of masks with exclude before include, the DEF file's own name and the disk name: 1 + 9 +
  // 5 + 7 + 18 + 2 = 42. A print item is its mark, then start and width in four columns each.
  const std::vector<std::string> lines = {
      "CATALOG.CAT", "0",         "15",        "1",         "10",        "7",         "4",         "3",
      "10",          "14",        "1",         "0",         "1",         "0",         "0",         "*   5  14",
      "*  20   9",   "*  30   9", "*  40  40", "    0  14", "    0  65", "*   0  60", blanks,      "*.COM",
      blanks,        "*.EXE",     blanks,      "*.TXT",     blanks,      "*.DOC",     blanks,      "*.ARC",
      blanks,        "*.ZIP",     blanks,      blanks,      blanks,      blanks,      blanks,      blanks,
      fileName,      "DISK",
  };
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

}  // namespace

// The Set-defaults screen on the DEF file, in a directory of its own.
class SetDefaultsDefFileTest : public testing_support::DirectoryScreenTest {
 protected:
  bool Menu(const std::string& keys) {
    return Run(keys, [] { settings::SetDefaultsMenu(); });
  }
};

TEST_F(SetDefaultsDefFileTest, ProgramWritesTheFortyTwoLinesOfTheDefaults) {
  std::string output;
  // x and Esc lead to the main menu, S opens Set-defaults, W writes, and Esc, Esc and y end the
  // program. The snapshot puts the screen into the output, where the status texts are looked for.
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x<Esc>S<Snap>W<Esc><Esc>y"}, output, directory_), 0);
  EXPECT_EQ(ReadFileBytes(directory_ + "/VOLIX.DEF"), DefaultDefFile("VOLIX.DEF"));
  for (const char* status : {"Default catalog: CATALOG.CAT", "Active DEF-File: VOLIX.DEF", "AutoDisk# Name : DISK",
                             "Archive-read: ON   Title Screen: ON", "auto-Sort: OFF"})
    EXPECT_NE(output.find(status), std::string::npos) << status;
  // Under a name typed after D: line 41 carries that name.
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x<Esc>Sdmy.def<Enter>W<Esc><Esc>y"}, output, directory_), 0);
  EXPECT_EQ(ReadFileBytes(directory_ + "/MY.DEF"), DefaultDefFile("MY.DEF"));
}

TEST_F(SetDefaultsDefFileTest, ProgramWritesWhatTheEditorsChanged) {
  // A mask typed in lower case on exclude mask 1, Path selected at 1 for 12, colour 0 stepped.
  const std::string keys =
      "x<Esc>SM<Enter>*.bak<Enter><Esc>P<Up><Up><Enter>1<Enter>12<Enter><Esc>C<Right><Esc>W<Esc><Esc>y";
  std::string output;
  EXPECT_EQ(testing_support::RunVolix({"--keys", keys}, output, directory_), 0);
  std::string expected = DefaultDefFile("VOLIX.DEF");
  // The search takes in the catalog name because a line holding just 0 occurs several times. The
  // 16 characters are 11 + 2 for the name's line and 1 + 2 for the colour's.
  expected.replace(expected.find("CATALOG.CAT\r\n0\r\n"), 16, "CATALOG.CAT\r\n1\r\n");
  expected.replace(expected.find("    0  65"), 9, "*   1  12");
  // The *.COM behind the blanks identifies them as exclude mask 1; the entered mask is written
  // without padding.
  expected.replace(expected.find("            \r\n*.COM"), 12, "*.BAK");
  EXPECT_EQ(ReadFileBytes(directory_ + "/VOLIX.DEF"), expected);
}

TEST_F(SetDefaultsDefFileTest, ReadReplacesTheSettingsAndTheColoursShowAtOnce) {
  std::string file = DefaultDefFile("VOLIX.DEF");
  file.replace(file.find("\r\n3\r\n"), 5, "\r\n5\r\n");  // menu background magenta
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // menu reads it; binary mode keeps the CR LF pairs as they are.
  std::ofstream("VOLIX.DEF", std::ios::binary) << file;
  // T and S changed the switches; R brings back those of the file, Insert as well.
  for (const char* key : {"R", "<Ins>"}) {
    Settings = settings::BuiltInDefaults();
    // The keys first move the switches and the catalog name away from the file's values, so the
    // checks hold only if the read took place.
    Menu(std::string("tsF") + "x.cat<Enter>" + key);
    EXPECT_TRUE(Settings.titleScreen) << key;
    EXPECT_FALSE(Settings.autoSort) << key;
    EXPECT_EQ(Settings.defaultCatalog, "CATALOG.CAT") << key;
    EXPECT_EQ(Settings.colours[settings::MenuBackground], 5) << key;
    EXPECT_EQ(Attr(2, 23), 0x5E) << key;
    EXPECT_EQ(Attr(10, 17), 0x5A) << key;
  }
}

TEST_F(SetDefaultsDefFileTest, ReadWithoutAFileChangesNothing) {
  // t comes first so that a read that fell back to the defaults would show: it would turn the
  // title screen on again.
  Menu("tR");
  EXPECT_FALSE(Settings.titleScreen);
  EXPECT_EQ(Settings.colours, settings::BuiltInDefaults().colours);
  EXPECT_EQ(Text(1, 23, 8), " Colors ");
}

TEST_F(SetDefaultsDefFileTest, FailedWriteIsReportedAndTheKeyThatDismissesItDoesNothingElse) {
  // The typed sub becomes SUB, and a directory of that name cannot be opened as a file for
  // writing.
  std::filesystem::create_directory("SUB");
  Menu("tDsub<Enter>W<Snap>tr");
  ASSERT_GE(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find("Correct and press any key to continue"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory("SUB"));
  EXPECT_FALSE(Settings.titleScreen);  // the first t only; the second dismissed the message
  EXPECT_EQ(Text(1, 23, 8), " Colors ");
}
