#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalog/tree.hpp"
#include "platform/dos.hpp"
#include "platform/printer.hpp"
#include "print/list_layout.hpp"
#include "print/print_command.hpp"
#include "print/printer_output.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using settings::Settings;
using testing_support::ScreenTest;

namespace {

// Binary mode keeps the carriage returns and form feeds that the tests compare. A file that cannot
// be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Month and day carry no leading zero, so the fourth of July starts with "7/4/", unlike the dates
// in the list rows.
std::string TodayText() {
  const platform::DosDate today = platform::TodayDate();
  return std::to_string(today.month) + "/" + std::to_string(today.day) + "/" + std::to_string(today.year);
}

// A title line of the default layout: catalog name, date and the page number in column 80.
std::string TitleLine(const std::string& catalogName, int page) {
  std::string title = "CATALOG LIST of " + catalogName + "          DATE: " + TodayText();
  // Padding to 80 first gives the page number a fixed right edge: "Page 1" has six characters and
  // replaces columns 75 to 80.
  title.resize(80, ' ');
  const std::string pageText = "Page " + std::to_string(page);
  title.replace(80 - pageText.size(), pageText.size(), pageText);
  return title;
}

// An 80-column line with the texts placed at their columns (from 1).
std::string Line(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string line(80, ' ');
  // Replacing as many characters as the text has keeps the line at 80, provided the text ends by
  // column 80; a longer one would lengthen the line.
  for (const auto& [column, text] : fields) line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return line;
}

}  // namespace

// Blanks and + only separate, # starts a byte value (decimal, or hexadecimal after $), and ~ takes
// the next character literally. A value above a byte or a # without a number sets the error and
// yields nothing. The result is cut at 20 characters, A to T. The expected "\x1b" "E" is split
// because E is a hexadecimal digit and would otherwise join the escape.
TEST(PrintCommand, SetupStrings) {
  struct Case {
    const char* typed;
    std::string bytes;
    bool error;
  } cases[] = {
      {"#27 E", "\x1b" "E", false},   {"#27+#15", "\x1b\x0f", false}, {"~#", "#", false},
      {"#300", "", true},             {"#X", "", true},               {"#$1B", "\x1b", false},
      {"~ ~+~~", " +~", false},       {"A B", "AB", false},           {"#", "", true},
      {"#0", std::string(1, '\0'), false},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST", false},
  };
  for (const Case& c : cases) {
    bool error = false;
    EXPECT_EQ(print::TranslateSetupString(c.typed, error), c.bytes) << c.typed;
    EXPECT_EQ(error, c.error) << c.typed;
  }
}

// The default name drops the path, with either kind of slash, and swaps the extension without
// changing the case. A typed name is put in upper case and cut to eight and three characters. A
// blank ends the part it stands in but is kept, so "my file" becomes "MY .LST"; a name that begins
// with a blank gives the default.
TEST(PrintCommand, ListFileNames) {
  EXPECT_EQ(print::DefaultListFileName("A:\\DATA\\MYCAT.CAT"), "MYCAT.LST");
  EXPECT_EQ(print::DefaultListFileName("CATALOG"), "CATALOG.LST");
  EXPECT_EQ(print::DefaultListFileName("/home/user/cats/floppies.cat"), "floppies.LST");
  struct Case {
    const char* typed;
    const char* name;
  } cases[] = {
      {"list", "LIST.LST"}, {"list.txt", "LIST.TXT"}, {"LIST.TXT", "LIST.TXT"}, {"", "DEF.LST"},
      {" x", "DEF.LST"},    {"my file", "MY .LST"},   {"a.b c", "A.B "},        {"abcdefgh.ijklm", "ABCDEFGH.IJK"},
  };
  for (const Case& c : cases) EXPECT_EQ(print::ListFileNameFrom(c.typed, "DEF.LST"), c.name) << c.typed;
}

class PrintListTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The catalog outlives a test, so it is emptied before the nodes are added and again in
    // TearDown, leaving no nodes for the next test.
    catalog::NewCatalog();
    directory_ = testing_support::MakeTempDirectory();
    volume_ = Add(catalog::CatalogRoot, "WORK1:", 0x18, 123904, 0);
    root_ = Add(volume_, "", 0, 0, 0);
    root_->comment.assign("WORK1:");
  }
  void TearDown() override {
    catalog::NewCatalog();
    std::filesystem::remove_all(directory_);
    ScreenTest::TearDown();
  }
  catalog::CatalogNode* Add(catalog::CatalogNode* parent, const char* name, std::uint8_t attributes, double size,
                            std::uint16_t date) {
    catalog::CatalogNode* node = catalog::NewNode();
    node->name = name;
    node->attributes = attributes;
    node->size = size;
    node->date = date;
    // The node is inserted last because its place among the parent's children depends on the name
    // set above.
    catalog::InsertChildSorted(node, parent);
    return node;
  }
  // Prints the list into a list file and answers its bytes.
  std::string PrintToFile(const browser::EntryList& list) {
    print::listFileOutput = true;
    print::listFileName = directory_ + "/OUT.LST";
    Run("", [&] { print::PrintList(list); });
    // PrintList itself has to clear the flag; otherwise the next print would go to the file as
    // well.
    EXPECT_FALSE(print::listFileOutput);
    return ReadFile(directory_ + "/OUT.LST");
  }

  std::string directory_;
  catalog::CatalogNode* volume_ = nullptr;
  catalog::CatalogNode* root_ = nullptr;
};

// The 80-character comment is split into two halves of 40. The first starts at column 40, the
// continuation at column 41. The file's size ends at column 28, the directory's -1 one column
// earlier. The packed date 5228 is 10 * 512 + 3 * 32 + 12, which is 12 March 1990.
TEST_F(PrintListTest, DefaultLayoutPageWithContinuationLines) {
  catalog::CatalogNode* readme = Add(root_, "README.TXT", 0x20, 1234, 5228);
  readme->comment.assign(std::string(40, 'a') + std::string(40, 'b'));
  catalog::CatalogNode* util = Add(root_, "UTIL", 0x10, -1, 5228);
  browser::EntryList list{{readme, util}};
  const std::string expected =
      TitleLine(catalog::CurrentCatalogName, 1) + "\r\n" + " \r\n" +
      Line({{5, "Filename"}, {25, "Size"}, {35, "Date"}, {40, "  Comments"}}) + "\r\n" + std::string(80, '-') +
      "\r\n" + Line({{5, "README.TXT"}, {25, "1234"}, {32, "3-12-90"}, {40, std::string(40, 'a')}}) + "\r\n" +
      std::string(40, ' ') + std::string(40, 'b') + "\r\n" + Line({{5, "UTIL"}, {26, "-1"}, {32, "3-12-90"}}) + "\r\n";
  EXPECT_EQ(PrintToFile(list), expected);
}

TEST_F(PrintListTest, PagesOf57EntriesWithVolumeTitles) {
  browser::EntryList list;
  // The list holds node pointers, so one volume can stand in for sixty entries.
  for (int i = 0; i < 60; ++i) list.entries.push_back(volume_);
  const std::string out = PrintToFile(list);
  const std::string volumeTitles = Line({{5, "Volume"}, {20, "Free Spac"}, {35, "Date"}, {40, "  Comments"}});
  EXPECT_EQ(out.find(TitleLine(catalog::CurrentCatalogName, 1)), 0u);
  const std::size_t second = out.find("\f\r\n" + TitleLine(catalog::CurrentCatalogName, 2));
  ASSERT_NE(second, std::string::npos);
  // A page has four heading lines (title, blank, column titles, dashes) and 57 entries, which
  // makes 61 line ends before the form feed. The other three entries go to page 2.
  EXPECT_EQ(std::count(out.begin(), out.begin() + static_cast<long>(second), '\n'), 61);
  EXPECT_NE(out.find(volumeTitles), std::string::npos);
  EXPECT_NE(out.find(Line({{5, "WORK1:"}, {22, "123904"}, {32, "0- 0-80"}})), std::string::npos);
}

// With no entries a list file gets not even a title, while the printer still receives the setup
// string and a closing form feed.
TEST_F(PrintListTest, EmptyListGivesAnEmptyFileAndPrinterGetsSetupAndFormFeed) {
  EXPECT_EQ(PrintToFile(browser::EntryList{}), "");
  const std::string printerFile = directory_ + "/printer.out";
  platform::ConfigurePrinter(printerFile);
  print::listFileOutput = false;
  Settings.printerSetup = "\x1b" "E";
  Run("", [] { print::PrintList(browser::EntryList{}); });
  EXPECT_EQ(ReadFile(printerFile), "\x1b" "E\f");
}

TEST_F(PrintListTest, WidthsAreCutAndNarrowLinesLeaveThePageOut) {
  Settings.printWidth[settings::Filename] = 15;
  Settings.printMark = {' ', '*', ' ', ' ', ' ', ' ', ' ', '*'};
  Settings.printStart[settings::Filename] = 1;
  catalog::CatalogNode* file = Add(root_, "ABCDEFGH.TXT", 0x20, 1, 0);
  const std::string out = PrintToFile(browser::EntryList{{file}});
  // Printing corrects the setting itself: a file name needs at most 8 + 1 + 3 = 12 columns, so the
  // 15 is replaced for later prints too.
  EXPECT_EQ(Settings.printWidth[settings::Filename], 12);
  EXPECT_NE(out.find("ABCDEFGH.TXT    \r\n"), std::string::npos);
  Settings.printMark = {' ', ' ', ' ', ' ', ' ', ' ', ' ', '*'};
  // With no column marked the lines have no width, leaving four heading lines, of which the second
  // keeps its single blank, and one empty entry line.
  EXPECT_EQ(PrintToFile(browser::EntryList{{file}}), "\r\n \r\n\r\n\r\n\r\n");
}

// The missing parent directories make the open fail each time. Enter tries again and brings the
// same prompt back, Esc gives up, and the prompt's row is blank afterwards.
TEST_F(PrintListTest, PrinterThatCannotBeOpenedShowsTheNotReadyPrompt) {
  platform::ConfigurePrinter(directory_ + "/no/such/dir/printer");
  print::listFileOutput = false;
  catalog::CatalogNode* file = Add(root_, "A.TXT", 0x20, 1, 0);
  const bool ended = Run("<Snap><Enter><Snap><Esc>", [&] { print::PrintList(browser::EntryList{{file}}); });
  EXPECT_TRUE(ended);
  ASSERT_EQ(Snapshots().size(), 2u);
  for (const std::string& s : Snapshots()) EXPECT_NE(s.find("PRINTER NOT READY"), std::string::npos);
  EXPECT_EQ(Text(18, 23, 30), std::string(30, ' '));
}

// A printer command that fails is a printer fault at the end of the print, as a refused
// character is; one that takes everything and ends well is a print.
TEST_F(PrintListTest, PrinterCommandThatFailsIsADeviceWriteFault) {
  catalog::CatalogNode* file = Add(root_, "A.TXT", 0x20, 1, 0);
  struct Case {
    std::string command;
    bool fault;
  } cases[] = {
      {"|cat > /dev/null; exit 1", true},
      {"|no-such-printer-program-here", true},
      {"|cat > '" + directory_ + "/printed'", false},
  };
  // The first command reads all its input before it exits with 1, so only its exit status can
  // reveal the fault. The x answers the fault message where there is one.
  for (const Case& c : cases) {
    platform::ConfigurePrinter(c.command);
    print::listFileOutput = false;
    const bool ended = Run("<Snap>x", [&] { print::PrintList(browser::EntryList{{file}}); });
    EXPECT_TRUE(ended) << c.command;
    // The snapshot list may be empty, so that is tested before its last entry is used.
    const bool faulted = !Snapshots().empty() && Snapshots().back().find("DEVICE WRITE FAULT") != std::string::npos;
    EXPECT_EQ(faulted, c.fault) << c.command;
  }
  EXPECT_NE(ReadFile(directory_ + "/printed").find("A.TXT"), std::string::npos);
  // The printer choice is global and would otherwise still name the last command in later tests.
  platform::ConfigurePrinter(std::nullopt);
}

TEST_F(PrintListTest, PrintCatalogToAListFileThroughTheBox) {
  catalog::CatalogNode* file = Add(root_, "A.TXT", 0x20, 1, 0);
  catalog::CurrentCatalogName = directory_ + "/MYCAT.CAT";
  const std::filesystem::path start = std::filesystem::current_path();
  // The typed name has no path, so the list lands in the current directory. That is process-wide
  // and is put back before the first assertion, which could leave the test early.
  std::filesystem::current_path(directory_);
  const bool ended = Run("<Snap>d<Snap>list<Enter>", [&] { print::PrintCatalog(browser::EntryList{{file}}, 40, 15); });
  std::filesystem::current_path(start);
  EXPECT_TRUE(ended);
  ASSERT_EQ(Snapshots().size(), 2u);
  EXPECT_NE(Snapshots()[0].find("┌─────── Print Catalog ───────┐"), std::string::npos);
  EXPECT_NE(Snapshots()[0].find("<NONE>"), std::string::npos);
  EXPECT_NE(Snapshots()[0].find("CAUTION! Is printer ready?"), std::string::npos);
  EXPECT_NE(Snapshots()[1].find("<ENTER> = MYCAT.LST"), std::string::npos);
  const std::string out = ReadFile(directory_ + "/LIST.LST");
  EXPECT_NE(out.find("    A.TXT"), std::string::npos);
  EXPECT_EQ(Text(40, 15, 31), std::string(31, ' '));
}
