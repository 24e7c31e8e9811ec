/*
 * DEF files are written from the global Settings and read back into it, in a temporary directory
 * that is made current so that bare file names land there. Most tests build a file from the 42
 * default lines, change a few, and check which fields the reader fills. Reading is sequential, so
 * one odd line can shift or empty what follows it. The rest cover the overwrite question, failed
 * writes and the program's own start-up.
 */
#include "settings/def_file.hpp"

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using settings::Settings;
using testing_support::ScreenTest;

namespace {

// The DEF file of the built-in defaults, line by line.
const char* const kDefaultLines[42] = {
    "CATALOG.CAT", "0", "15", "1", "10", "7", "4", "3", "10", "14", "1", "0", "1", "0", "0",
    "*   5  14", "*  20   9", "*  30   9", "*  40  40", "    0  14", "    0  65", "*   0  60",
    "            ", "*.COM", "            ", "*.EXE", "            ", "*.TXT", "            ", "*.DOC",
    "            ", "*.ARC", "            ", "*.ZIP", "            ", "            ", "            ",
    "            ", "            ", "            ", "VOLIX.DEF", "DISK",
};

// Counted from 0, the lines are the catalog name, nine colours (1 to 9), five switches (10 to 14),
// seven print fields (15 to 21), nine pairs of exclude and include mask (22 to 39), the DEF file
// name (40) and the disk name (41). The tests index DefaultLines() by these positions.
std::string DefaultFile() {
  std::string file;
  for (const char* line : kDefaultLines) file += std::string(line) + "\r\n";
  return file;
}

// Binary mode keeps CR, LF and code 26 as they are. A file that does not exist reads as an empty
// string.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every field that the DEF file holds, as one text for comparisons.
std::string Fields(const settings::SettingsRecord& s) {
  // defFileName is left out, because reading does not take it from the file, and so is element 0
  // of the print arrays, which has no line there.
  std::ostringstream out;
  out << s.defaultCatalog << "|";
  for (auto c : s.colours) out << c << ",";
  out << "|" << s.titleScreen << s.autoSort << s.archiveRead << s.includeActive << s.excludeActive << "|";
  // The mark is shown as a number so that codes such as 26 or CR stay visible in a failed
  // comparison.
  for (int f = 1; f <= 7; ++f) out << int{s.printMark[f]} << ":" << s.printStart[f] << ":" << s.printWidth[f] << ",";
  for (int i = 0; i < 9; ++i) out << "[" << s.excludeMasks[i] << "][" << s.includeMasks[i] << "]";
  out << "|" << s.autoDiskName;
  return out.str();
}

class DefFileTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    directory_ = testing_support::MakeTempDirectory();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    // The directory must stop being the current one before it is removed, and later tests must not
    // start in a path that is gone.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
    ScreenTest::TearDown();
  }
  // Reads the lines (each ended with CR LF) as a DEF file over the built-in defaults.
  void ReadLines(const std::vector<std::string>& lines) {
    std::string file;
    for (const std::string& line : lines) file += line + "\r\n";
    WriteFileBytes("TEST.DEF", file);
    // Starting from the defaults shows whether a field was emptied by the reading or merely left
    // alone.
    Settings = settings::BuiltInDefaults();
    settings::ReadDefaults("TEST.DEF");
    EXPECT_EQ(platform::PendingIOResult(), 0);
  }
  std::vector<std::string> DefaultLines() const { return {std::begin(kDefaultLines), std::end(kDefaultLines)}; }

  std::string directory_;
  std::filesystem::path previous_;
};

TEST_F(DefFileTest, BuiltInDefaultsWriteTheFortyTwoLines) {
  EXPECT_TRUE(Run("", [] { settings::WriteDefaults("VOLIX.DEF"); }));
  EXPECT_EQ(ReadFileBytes("VOLIX.DEF"), DefaultFile());
}

TEST_F(DefFileTest, WriteThenReadReproducesEveryField) {
  Settings.defaultCatalog = "D:\\CATS\\FLOPPIES.CAT";
  Settings.colours = {7, 14, 4, 15, 2, 0, 5, 11, 12};
  Settings.titleScreen = false;
  Settings.autoSort = true;
  Settings.archiveRead = false;
  Settings.includeActive = true;
  Settings.excludeActive = true;
  Settings.printMark = {' ', ' ', '*', 'x', ' ', '*', '*', ' '};
  Settings.printStart = {0, 1, 300, 12345, 9, 0, 2, 7};
  Settings.printWidth = {0, -5, 9, 10, 1, 255, 66, 61};
  for (int i = 0; i < 9; ++i) {
    Settings.includeMasks[i] = "*.I" + std::to_string(i);
    // Blanks around a mask and wholly empty masks must both survive the round trip.
    Settings.excludeMasks[i] = i % 2 ? "" : " X" + std::to_string(i) + " ";
  }
  Settings.autoDiskName = "FLOP";
  const settings::SettingsRecord written = Settings;
  EXPECT_TRUE(Run("", [] { settings::WriteDefaults("MINE.DEF"); }));
  Settings = settings::BuiltInDefaults();
  settings::ReadDefaults("MINE.DEF");
  EXPECT_EQ(Fields(Settings), Fields(written));
  EXPECT_EQ(Settings.defFileName, "VOLIX.DEF");
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(DefFileTest, PrintLayoutOutsideTheEditorsRangesReadsBackAsWritten) {
  Settings.printStart[1] = 5;
  Settings.printWidth[1] = 1420;
  Settings.printStart[2] = -100;
  Settings.printWidth[2] = -100;
  Settings.printMark[3] = 26;  // as a file cut short leaves it
  EXPECT_TRUE(Run("", [] { settings::WriteDefaults("ODD.DEF"); }));
  const std::string file = ReadFileBytes("ODD.DEF");
  // A print line is the mark, the start in four columns, a blank and the width in at least three.
  // 1420 overruns its three columns, but the blank still parts it from the start. Mark 26 is
  // written as a blank, since a raw 26 would end the reading there.
  EXPECT_NE(file.find("\r\n*   5 1420\r\n*-100 -100\r\n   30   9\r\n"), std::string::npos);
  const settings::SettingsRecord written = Settings;
  Settings = settings::BuiltInDefaults();
  settings::ReadDefaults("ODD.DEF");
  EXPECT_EQ(Settings.printWidth[1], 1420);
  EXPECT_EQ(Settings.printStart[2], -100);
  EXPECT_EQ(Settings.printWidth[2], -100);
  EXPECT_EQ(Settings.printMark[3], ' ');
  EXPECT_EQ(Settings.autoDiskName, written.autoDiskName);
  EXPECT_EQ(Settings.includeMasks, written.includeMasks);
}

// A DEF file converted to LF line ends reads as the file it was converted from.
TEST_F(DefFileTest, LineFeedLineEndsReadAsTheOriginal) {
  Settings.defaultCatalog = "D:\\FLOPPIES.CAT";
  Settings.excludeMasks[0] = "";
  Settings.includeMasks[8] = "*.LZH";
  Settings.autoDiskName = "FLOP";
  const settings::SettingsRecord written = Settings;
  EXPECT_TRUE(Run("", [] { settings::WriteDefaults("MINE.DEF"); }));
  std::string converted = ReadFileBytes("MINE.DEF");
  // LF alone must now end a line; if it did not, neighbouring names and masks would run together
  // and the fields would differ.
  std::erase(converted, '\r');
  WriteFileBytes("LF.DEF", converted);
  Settings = settings::BuiltInDefaults();
  settings::ReadDefaults("LF.DEF");
  EXPECT_EQ(Fields(Settings), Fields(written));
}

// A DEF file that another writer wrote since it was read, or found missing, is replaced only
// after the question is answered with Y.
TEST_F(DefFileTest, FileChangedOnDiskIsOverwrittenOnlyOnY) {
  for (bool existed : {true, false}) {
    std::filesystem::remove("VOLIX.DEF");
    if (existed) WriteFileBytes("VOLIX.DEF", DefaultFile());
    // This read sets what the writer later compares the disk with: the default file in the first
    // round, no file at all in the second.
    settings::ReadDefaults("VOLIX.DEF");
    const std::string theirs = "THEIRS.CAT\r\n";
    WriteFileBytes("VOLIX.DEF", theirs);
    // The snapshot is the only key, so the question is still waiting when the keys run out and Run
    // answers false.
    EXPECT_FALSE(Run("<Snap>", [] { settings::WriteDefaults("VOLIX.DEF"); })) << existed;
    EXPECT_NE(Row(23).find("DEF FILE CHANGED ON DISK - OVERWRITE ? (Y/N)"), std::string::npos) << existed;
    EXPECT_TRUE(Run("<Esc>", [] { settings::WriteDefaults("VOLIX.DEF"); })) << existed;
    EXPECT_EQ(ReadFileBytes("VOLIX.DEF"), theirs) << existed;
    EXPECT_EQ(Row(23), std::string(80, ' ')) << existed;
    EXPECT_TRUE(Run("y", [] { settings::WriteDefaults("VOLIX.DEF"); })) << existed;
    EXPECT_EQ(ReadFileBytes("VOLIX.DEF"), DefaultFile()) << existed;
    // The write just made counts as the known state of the file, so no question comes and no key
    // is needed.
    EXPECT_TRUE(Run("", [] { settings::WriteDefaults("VOLIX.DEF"); })) << existed;
  }
}

TEST_F(DefFileTest, MissingFileChangesNothing) {
  Settings.colours[0] = 9;
  const std::string before = Fields(Settings);
  settings::ReadDefaults("NOTHERE.DEF");
  EXPECT_EQ(Fields(Settings), before);
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(DefFileTest, ReadingRules) {
  {
    auto lines = DefaultLines();
    lines[0] = std::string(100, 'C');
    lines[22] = "ABCDEFGHIJKLMNOP";
    lines[40] = "ELSEWHERE.DEF";
    lines[41] = "LONGNAME";
    ReadLines(lines);
    // Overlong text is cut, not refused: the catalog name to 80 characters, a mask to 12 and the
    // disk name to 5.
    EXPECT_EQ(Settings.defaultCatalog, std::string(80, 'C'));
    EXPECT_EQ(Settings.excludeMasks[0], "ABCDEFGHIJKL");
    EXPECT_EQ(Settings.autoDiskName, "LONGN");
    EXPECT_EQ(Settings.defFileName, "VOLIX.DEF");
  }
  {
    auto lines = DefaultLines();
    lines[1] = "$1F";
    lines[2] = "-1";
    lines[3] = "70000";
    lines[4] = "+3 trailing words";
    ReadLines(lines);
    // A leading $ means hexadecimal, so $1F is 31. Numbers keep their low 16 bits: 70000 - 65536 =
    // 4464. A number ends at the first blank and the rest of its line is dropped, so the words
    // after +3 do not disturb the next colour.
    EXPECT_EQ(Settings.colours[0], 31);
    EXPECT_EQ(Settings.colours[1], -1);
    EXPECT_EQ(Settings.colours[2], 4464);
    EXPECT_EQ(Settings.colours[3], 3);
    EXPECT_EQ(Settings.colours[4], 7);
  }
  {
    auto lines = DefaultLines();
    lines.resize(41);
    ReadLines(lines);
    // A line lacking at the end empties its field; the default "DISK" does not stay.
    EXPECT_EQ(Settings.autoDiskName, "");
    EXPECT_EQ(Settings.includeMasks[5], "*.ZIP");
  }
  {
    auto lines = DefaultLines();
    lines[15] = "#  1   2";
    lines[16] = "";
    lines[17] = "  7   8";
    ReadLines(lines);
    EXPECT_EQ(Settings.printMark[1], '#');
    EXPECT_EQ(Settings.printStart[1], 1);
    EXPECT_EQ(Settings.printWidth[1], 2);
    // An empty line's mark is its CR; its numbers come from the next line.
    EXPECT_EQ(Settings.printMark[2], '\r');
    EXPECT_EQ(Settings.printStart[2], 7);
    EXPECT_EQ(Settings.printWidth[2], 8);
    // Field 2 used up two lines, so field 3 reads lines[18], one further on than its own.
    EXPECT_EQ(Settings.printStart[3], 40);
  }
}

TEST_F(DefFileTest, ANumberOfAnyLengthReadsAsTheLowBitsOfItsWholeValue) {
  // Only the last 16 decimal or 4 hexadecimal digits decide the low 16 bits: each number here
  // reads otherwise from its first 255 characters.
  auto lines = DefaultLines();
  // 10 to the 16th is a multiple of 65536, so digits before the last 16 add nothing to the low 16
  // bits: sixteen closing zeros give 0, and fifteen zeros and a 5 behind a minus give -5. In
  // hexadecimal the last four digits, 0001, give 1.
  lines[1] = std::string(284, '1') + std::string(16, '0');
  lines[2] = "$" + std::string(296, 'F') + "0001";
  lines[3] = "-" + std::string(283, '1') + std::string(15, '0') + "5";
  lines[4] = std::string(99984, '7') + "0000000000012345";  // across many refills of the buffer
  lines[5] = std::string(280, '1') + "x";
  ReadLines(lines);
  EXPECT_EQ(Settings.colours[0], 0);
  EXPECT_EQ(Settings.colours[1], 1);
  EXPECT_EQ(Settings.colours[2], -5);
  EXPECT_EQ(Settings.colours[3], 12345);
  // Not a number, however far in its fault lies: reading stops.
  EXPECT_EQ(Settings.colours[4], 0);
  EXPECT_EQ(Settings.includeMasks[0], "");
}

TEST_F(DefFileTest, WordInsteadOfANumberEmptiesEveryLaterField) {
  auto lines = DefaultLines();
  lines[1] = "blue";
  ReadLines(lines);
  EXPECT_EQ(Settings.defaultCatalog, "CATALOG.CAT");
  for (auto colour : Settings.colours) EXPECT_EQ(colour, 0);
  EXPECT_FALSE(Settings.titleScreen || Settings.autoSort || Settings.archiveRead || Settings.includeActive ||
               Settings.excludeActive);
  for (int f = 1; f <= 7; ++f) {
    // Past the stop a character reads as code 26, the DOS end-of-file mark, a number as 0 and a
    // text as empty. The catalog name stands because it came before the fault.
    EXPECT_EQ(Settings.printMark[f], 26);
    EXPECT_EQ(Settings.printStart[f], 0);
    EXPECT_EQ(Settings.printWidth[f], 0);
  }
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Settings.includeMasks[i] + Settings.excludeMasks[i], "");
  EXPECT_EQ(Settings.autoDiskName, "");
}

TEST_F(DefFileTest, EmptyLineShiftsTheNumbersUntilAMarkStopsTheReading) {
  auto lines = DefaultLines();
  lines[3] = "";
  ReadLines(lines);
  EXPECT_EQ(Settings.colours[1], 15);
  // Reading a number skips empty lines, so colours[2] takes the 10 from lines[4], colours[8] the 1
  // from lines[10], and the title switch the 0 from lines[11]. The last switch then reaches a
  // print line, whose * is no number.
  EXPECT_EQ(Settings.colours[2], 10);  // each number takes the line after its own
  EXPECT_EQ(Settings.colours[8], 1);
  EXPECT_FALSE(Settings.titleScreen);
  EXPECT_TRUE(Settings.autoSort);
  EXPECT_FALSE(Settings.excludeActive);  // the last switch met "*   5  14"
  EXPECT_EQ(Settings.printMark[1], 26);
  EXPECT_EQ(Settings.printWidth[7], 0);
  EXPECT_EQ(Settings.autoDiskName, "");
}

TEST_F(DefFileTest, FileEndingInCodeTwentySixReadsTheRestAsMissing) {
  std::string file = DefaultFile();
  // The code goes in front of the first print line: the colours and switches before it are read,
  // and the intact lines behind it are ignored.
  file.insert(file.find("*   5  14"), "\x1a");
  WriteFileBytes("TEST.DEF", file);
  settings::ReadDefaults("TEST.DEF");
  EXPECT_EQ(Settings.colours[8], 14);
  EXPECT_EQ(Settings.printMark[1], 26);
  EXPECT_EQ(Settings.printWidth[7], 0);
  EXPECT_EQ(Settings.includeMasks[0], "");
}

TEST_F(DefFileTest, FailedWriteKeepsTheOldFileAndLeavesNothingPending) {
  const std::string old = "OLD CONTENT\r\n";
  WriteFileBytes("VOLIX.DEF", old);
  // The first line alone is now 82 bytes, so the whole file is sure to pass the limit of 100 set
  // below.
  Settings.defaultCatalog = std::string(80, 'N');
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A file size limit makes the write fail without a full disk. Only the soft limit is lowered,
  // since a process may raise that again up to the hard one.
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ended = Run("x", [] { settings::WriteDefaults("VOLIX.DEF"); });
  // The limit covers the whole process, so it is lifted before the checks, which may themselves
  // write output.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(ended);
  EXPECT_NE(Row(23).find("DISK WRITE ERROR - DISK FULL ?"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("VOLIX.DEF"), old);
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(DefFileTest, FileThatCannotBeCreatedIsReported) {
  std::filesystem::create_directory("SUB");
  EXPECT_TRUE(Run("x", [] { settings::WriteDefaults("SUB"); }));
  EXPECT_NE(Row(24).find("Correct and press any key to continue"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory("SUB"));
  // The single entry is SUB itself: the failed write leaves no other file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

// Start-up: the DEF file's colours and switches apply before the first screen.
TEST_F(DefFileTest, StartUpWithoutTitleScreenOpensTheReadDialogInTheFileColours) {
  auto lines = DefaultLines();
  lines[0] = "OTHER.CAT";
  lines[3] = "4";    // window background red
  lines[4] = "14";   // window text yellow
  lines[10] = "0";   // no title screen
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  WriteFileBytes("VOLIX.DEF", file);
  std::string output;
  // No keys are given, so the program ends with status 3 at the first dialog that waits for one,
  // and its screen is what was printed.
  EXPECT_EQ(testing_support::RunVolix({"--keys", "", "--attrs"}, output, directory_), 3);
  EXPECT_EQ(output.find("Press any key"), std::string::npos);
  EXPECT_NE(output.find("┌────────── Read Catalog from disk ──────────┐"), std::string::npos);
  EXPECT_NE(output.find("(default=OTHER.CAT   )"), std::string::npos);
  // Row 8 of the snapshot: its attribute line holds 4Eh from column 17.
  std::istringstream lines8(output);
  std::string line;
  // With --attrs each screen row gives a text line and an attribute line, so row 8's attributes
  // are the 16th line. Two hexadecimal digits stand for a column, which puts column 17 at offset
  // 32; 4E is background 4 with text 14.
  for (int i = 0; i < 16; ++i) std::getline(lines8, line);
  EXPECT_EQ(line.substr(32, 4), "4E4E");

  // A catalog named on the command line goes before the DEF file's OTHER.CAT and is shown in
  // capitals.
  EXPECT_EQ(testing_support::RunVolix({"--keys", "", "mycat.cat"}, output, directory_), 3);
  EXPECT_NE(output.find("(default=MYCAT.CAT   )"), std::string::npos);
}

}  // namespace
