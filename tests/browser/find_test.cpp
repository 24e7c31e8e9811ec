/*
 * Checks the Find command of the catalog view: the choice between filenames, comments and size,
 * the prompts, and where the bar lands. The last search text, free space and mode are kept in
 * globals, which is how Next-find can repeat a search, even in a volume list opened later. A
 * failed search leaves a message waiting for Esc. Filename search is also compared with the mask
 * matcher over many pairs, and the number parser for sizes is tested by itself.
 */
#include "browser/find.hpp"

#include <string>
#include <vector>

#include "browser/erase.hpp"
#include "browser/list_building.hpp"
#include "browser/test_catalog.hpp"
#include "reader/masks.hpp"

using namespace browser_testing;
using catalog::CatalogNode;

namespace {

class FindTest : public BrowserTest {
 protected:
  // In WORK1:\ the entries 1 ABC.COM, 2 DEMO.EXE (comment "Demo version"), 3 README.TXT,
  // 4 ZAP.COM, 5 the subdirectory ZZSUB, 6 readme.txt; the volumes WORK1: (720 bytes free)
  // and WORK2: (721).
  void Catalog() {
    // The two sizes lie on either side of a search for more than 720 bytes. Entry numbers follow
    // character codes and not the order of adding, so the lower-case readme.txt comes after ZZSUB.
    CatalogNode* root = AddDirectory(AddVolume("WORK1", 720), "WORK1:");
    AddDirectory(AddVolume("WORK2", 721), "WORK2:");
    AddEntry(root, "ABC.COM");
    AddEntry(root, "DEMO.EXE")->comment.assign("Demo version");
    AddEntry(root, "README.TXT");
    AddEntry(root, "ZAP.COM");
    AddEntry(root, "readme.txt");
    AddSubdirectory(root, "ZZSUB");
  }
};

struct FindCase {
  std::string keys;
  int selected;       // 0 while a message waits: no bar stands during a command
  std::string row23;  // the start of row 23 afterwards
  friend void PrintTo(const FindCase& c, std::ostream* out) { *out << '"' << c.keys << '"'; }
};

const std::string kMenu = "  Info  Comments";
// Esc at the kind of search leaves the bar on 6, but Esc or a bare Enter at the search text puts
// it on 1. A pattern must cover the whole name or comment, in either case of letters: README
// misses README.TXT, and *DEMO misses "Demo version". With *.COM the first hit is 1, N goes on to
// 4, and a second N fails and leaves the bar on 4. The size test is strict: -1 is not greater than
// -1, while -2 stops at the subdirectory, passing over the files before it.
const FindCase kFindCases[] = {
    {"<End>F<Esc>", 6, kMenu},
    {"<End>FF<Esc>", 1, kMenu},
    {"<End>FF<Esc>N", 1, kMenu},
    {"<End>FF<Enter>", 1, kMenu},
    {"FFreadme.*<Enter>", 3, kMenu},
    {"FFreadme.*<Down><Enter>", 3, kMenu},  // no blanks come into the one-line field
    {"FFREADME<Enter>", 0, "README not found."},
    {"<Down>FFREADME<Enter><Esc>", 1, kMenu},
    {"FF*.COM<Enter>N", 4, kMenu},
    {"FF*.COM<Enter>NN", 0, "*.COM not found."},
    {"FF*.COM<Enter>NN<Esc>", 4, kMenu},
    {"FC*demo*<Enter>", 2, kMenu},
    {"FC*DEMO<Enter>", 0, "*DEMO not found."},
    {"FFzz<Enter>", 0, "ZZ not found."},
    {"<Down>N", 2, kMenu},  // Next-find before any Find
    {"FS720<Enter>", 0, "Entry with greater than      720 bytes free  not found."},
    {"FS-1<Enter>", 0, "Entry with greater than       -1 bytes free  not found."},
    {"FS-2<Enter>", 5, kMenu},  // subdirectory entries hold -1
    {"FSabc<Enter>", 0, "Invalid free space entry"},
    {"FSabc<Enter><Esc>", 1, kMenu},
    {"FS<Esc><Esc>N", 1, kMenu},
};

class FindCaseTest : public FindTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindCaseTest, SearchesAndWhereTheSelectionLands) {
  Catalog();
  Run(GetParam().keys, [] { browser::ViewCatalog(); });
  EXPECT_EQ(SelectedIndex(), GetParam().selected);
  // Only as many columns as the expected text has are compared, so what follows on the row does
  // not matter.
  EXPECT_EQ(Text(1, 23, static_cast<int>(GetParam().row23.size())), GetParam().row23);
}

INSTANTIATE_TEST_SUITE_P(Find, FindCaseTest, ::testing::ValuesIn(kFindCases));

// V opens the volume list one column and one row further in, hence the box position 2, 2. N there
// repeats the search begun in the list below: a filename that no volume bears fails, and more than
// 720 bytes passes over WORK1: with exactly 720 and stops at WORK2: with 721.
TEST_F(FindTest, NotFoundWaitsForEscAndNextFindRepeatsInANestedList) {
  Catalog();
  Run("FFREADME.TXT<Enter>VN", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(1, 23, 32), "README.TXT not found.           ");
  EXPECT_EQ(Text(54, 24, 23), "press <ESC> to continue");

  FreshScreen();
  Run("FS720<Enter><Esc>VN", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(3, 4, 20), "    1. WORK1:       ");
  EXPECT_EQ(SelectedIndex(2, 2), 2);  // from entry 1 of the volume list on
  FreshScreen();
  Run("VFS720<Enter>", [] { browser::ViewCatalog(); });
  EXPECT_EQ(SelectedIndex(2, 2), 2);
  EXPECT_EQ(browser::FreeSpaceRequired, 720);
  EXPECT_EQ(browser::FindMode, browser::FindSize);
}

TEST_F(FindTest, PromptsAndTheSearchingLine) {
  Catalog();
  // The first F asks for the kind of search and the second picks filenames, so the snapshots show
  // the two prompts in turn.
  Run("F<Snap>F<Snap>*Q<Enter>", [] { browser::ViewCatalog(); });
  ASSERT_GE(Snapshots().size(), 2u);
  EXPECT_NE(Snapshots()[0].find("search Filenames Comments or Size : "), std::string::npos);
  EXPECT_NE(Snapshots()[1].find("enter search string: "), std::string::npos);
  EXPECT_EQ(browser::FindText, "*Q");
  EXPECT_EQ(Text(1, 23, 16), "*Q not found.   ");
}

TEST_F(FindTest, AFindStoppingOnAnErasedEntryMovesOn) {
  Catalog();
  CatalogNode* root = catalog::FindDirectory("WORK1:");
  // The pattern * also accepts the erased mark, so the search stops at entry 1; the bar cannot
  // rest there and goes on to 2.
  root->firstChild->name = browser::kErasedName;
  Run("FF*<Enter>", [] { browser::ViewCatalog(); });
  EXPECT_EQ(SelectedIndex(), 2);
}

// Runs 15 patterns against 14 names, 210 pairs, and expects the same verdict from the search as
// from WildcardMatch. A change to either one has to keep them in step.
TEST_F(FindTest, FilenameSearchFindsExactlyWhatTheMatcherAccepts) {
  const std::vector<std::string> patterns = {"*.COM", "A*", "A?C", "*", "?", "AB??", "*A", "A*B*C", "**", "*?X",
                                             "README", "?*.C*", "*.C?", "X.COM*", "*COM"};
  const std::vector<std::string> names = {"A", "ABC", "ABCD", "ABCDE", "X.COM", "X.C", "BA", "ABA", "AX", "ABX",
                                          "README", "README.TXT", "AXBXC", "COM"};
  for (const std::string& pattern : patterns)
    for (const std::string& name : names) {
      catalog::NewCatalog();
      browser::EntryList list;
      // The list holds a single entry, so a match can only answer 1.
      list.entries.push_back(AddEntry(AddDirectory(AddVolume("V"), "V:"), name));
      browser::FindText = pattern;
      std::int64_t found = -1;
      // Esc is there for the message of a search that fails. Should the script end before FindNext
      // returns, found keeps -1, which counts as no match.
      Run("<Esc>", [&] { found = browser::FindNext(list, 0, browser::FindFilenames); });
      EXPECT_EQ(found == 1, reader::WildcardMatch(pattern, name)) << pattern << " " << name;
    }
}

// Leading blanks and a sign are accepted, a trailing blank is not. Digits must follow a decimal
// point and an exponent letter, though none need stand before the point: ".5" is valid, "1." is
// not. Hexadecimal is refused, and so is 1e999, which is beyond the range of a double.
TEST(ParseFreeSpace, DecimalNumbersOnly) {
  struct Case {
    const char* text;
    bool valid;
    double value;
  };
  const std::vector<Case> cases = {
      {"720", true, 720},      {"  720", true, 720},  {"+5", true, 5},      {"-1.5", true, -1.5},
      {".5", true, 0.5},       {"1E3", true, 1000},   {"2e-1", true, 0.2},  {"1e+2", true, 100},
      {"", false, 0},          {"720 ", false, 0},    {"7 20", false, 0},   {"abc", false, 0},
      {"1.", false, 0},        {"1E", false, 0},      {"-", false, 0},      {".", false, 0},
      {"\x1b", false, 0},      {"1e999", false, 0},   {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // The value is compared only for valid text; nothing is required of it after a refusal.
    double value = -99;
    EXPECT_EQ(browser::ParseFreeSpace(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
