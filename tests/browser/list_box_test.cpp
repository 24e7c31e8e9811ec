/*
 * Checks the list box that the browser draws its lists in: the frame and numbering, the movement
 * of the bar by line and page, the skipping of erased entries, and the information box beside it.
 * Most tests fill the catalog, run the view on a key script and then read characters and colours
 * back from the screen. The position given for a box lies one row above its frame: for 1, 1 the
 * border is in row 2 and the first entry in row 3.
 */
#include "browser/list_box.hpp"

#include <string>
#include <vector>

#include "browser/erase.hpp"
#include "browser/list_building.hpp"
#include "browser/test_catalog.hpp"
#include "platform/cp437.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"

using namespace browser_testing;
using catalog::CatalogNode;

namespace {

using testing_support::kScreen;
using testing_support::kSelect;
using testing_support::kWindow;

class ListBoxTest : public BrowserTest {
 protected:
  // The index shown on the top line of the box.
  int TopIndex(int x = 1, int y = 1) const {
    // The five columns behind the border hold the right-aligned number, "   13" for entry 13. A
    // blank line answers 0 first, since std::stoi throws when it finds no digits.
    const std::string text = Text(x + 1, y + 2, 5);
    return text.find_first_not_of(' ') == std::string::npos ? 0 : std::stoi(text);
  }
  void View(const std::string& script) {
    Run(script, [] { browser::ViewCatalog(); });
  }
};

TEST_F(ListBoxTest, CountLineBoxBarAndMenuAtTheirPlaces) {
  AddNumberedFiles(30);
  View("");
  EXPECT_EQ(Text(1, 1, 20), "     Entries: 30    ");
  EXPECT_EQ(Attr(1, 1), kScreen);
  EXPECT_EQ(Text(60, 2, 10), "Mem Free: ");
  EXPECT_EQ(Text(1, 2, 23), "┌─────────────────────┐");
  EXPECT_EQ(Text(1, 3, 23), "│    1. F01.TXT       │");
  EXPECT_EQ(Text(1, 14, 23), "│   12. F12.TXT       │");
  EXPECT_EQ(Text(1, 15, 23), "└─────────────────────┘");
  EXPECT_EQ(Attr(1, 2), kWindow);
  EXPECT_EQ(Attr(1, 3), kWindow);
  // The bar covers the 21 columns between the borders, blanks included, while columns 1 and 23
  // keep the window colour.
  for (int column = 2; column <= 22; ++column) EXPECT_EQ(Attr(column, 3), kSelect) << column;
  EXPECT_EQ(Attr(23, 3), kWindow);
  EXPECT_EQ(Attr(2, 4), kWindow);
  EXPECT_EQ(Text(1, 23, 66), "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry ");
  EXPECT_EQ(Text(1, 24, 80), "  Sort  Write     Volume-list  Next-find    buffer ←→ comments    <ESC> to exit ");
  EXPECT_EQ(Attr(52, 24), 0x3E);  // the arrows are hot
}

// Numbers of 6 and 7 digits push the name into the blanks before the border; longer ones show
// their last 7 digits. Every entry refers to one node: only the count matters here.
TEST_F(ListBoxTest, LongNumbersStayInsideTheBorder) {
  CatalogNode* node = catalog::NewNode();
  node->name = "ABCDEFGH.TXT";
  browser::EntryList list;
  // The list holds pointers, so one node can stand in for ten million entries. It belongs to no
  // catalog tree, which is why the test deletes it, once, at the end.
  list.entries.assign(10'000'008, node);
  const struct {
    std::int64_t first;
    int row;
    const char* line;
  } cases[] = {
      {99'997, 3, "│99997. ABCDEFGH.TXT  │"},     {99'997, 6, "│100000. ABCDEFGH.TXT │"},
      {1'234'561, 8, "│1234566. ABCDEFGH.TXT│"},   {9'999'997, 5, "│9999999. ABCDEFGH.TXT│"},
      {9'999'997, 6, "│0000000. ABCDEFGH.TXT│"},   {9'999'997, 14, "│0000008. ABCDEFGH.TXT│"},
  };
  for (const auto& c : cases) {
    platform::ResetScreen();
    // Row r shows entry first + r - 3. From 9,999,997, row 5 is 9999999, row 6 is 10000000 cut to
    // 0000000, and row 14 is the last entry, 10000008, cut to 0000008.
    browser::DrawListPage(list, 1, 1, c.first);
    EXPECT_EQ(Text(1, c.row, 23), c.line) << c.first << " row " << c.row;
  }
  catalog::DeleteNode(node);
}

struct NavigationCase {
  std::string keys;
  int selected, top;
  friend void PrintTo(const NavigationCase& c, std::ostream* out) { *out << '"' << c.keys << '"'; }
};

const std::string kDown12 = "<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>";
// A page has 12 lines and pages start at 1, 13 and 25, so the top follows from the bar: entry 18
// gives 13, entry 12 gives 1. PgDn and PgUp move the bar by 12 and stop at the ends: 1, 13, 25,
// then 30; from 30 back to 18; from 5 back to 1. Ctrl-B acts as Down and Ctrl-A as Up, so two of
// the first and one of the second end on 2.
const NavigationCase kNavigationCases[] = {
    {"", 1, 1},
    {"<Down><Down>", 3, 1},
    {kDown12, 13, 13},
    {kDown12 + "<Up>", 12, 1},
    {"<End>", 30, 25},
    {"<End><Home>", 1, 1},
    {"<Down><Down><Down><Down><PgUp>", 1, 1},
    {"<PgDn>", 13, 13},
    {"<PgDn><PgDn><PgDn>", 30, 25},
    {"<End><PgUp>", 18, 13},
    {"<Up><Up>", 1, 1},
    {"<Ctrl-B><Ctrl-B><Ctrl-A>", 2, 1},
    {"x<Down>", 2, 1},  // an ordinary key ends the navigation; the browser reads on
};

class NavigationTest : public ListBoxTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationTest, KeysMoveTheBarAndThePage) {
  AddNumberedFiles(30);
  View(GetParam().keys);
  EXPECT_EQ(SelectedIndex(), GetParam().selected);
  EXPECT_EQ(TopIndex(), GetParam().top);
}

INSTANTIATE_TEST_SUITE_P(ListBox, NavigationTest, ::testing::ValuesIn(kNavigationCases));

struct ErasedCase {
  std::vector<int> erased;
  std::string keys;
  int selected;
  friend void PrintTo(const ErasedCase& c, std::ostream* out) {
    *out << "erased";
    for (int index : c.erased) *out << ' ' << index;
    *out << ", keys \"" << c.keys << '"';
  }
};

// A bar that would land on an erased entry goes on in the direction it was moving: Down from 2
// passes 3 and 4 to reach 5, and PgDn from 5 aims at 17 and settles on 19. At an end of the list
// it turns round: with 29 and 30 erased, End gives 28, and with 1 and 2 erased, Up stays on 3.
const ErasedCase kErasedCases[] = {
    {{3, 4}, "<Down><Down>", 5},
    {{3, 4}, "<Down><Down><Up>", 2},
    {{1, 2}, "", 3},
    {{1, 2}, "<Up>", 3},
    {{29, 30}, "<End>", 28},
    {{17, 18}, "<Down><Down><Down><Down><PgDn>", 19},
    {{17}, "<Down><Down><Down><Down><PgDn>", 18},
    {{5}, "<Down><Down><Down><Down><Down><PgUp>", 1},
};

class ErasedEntriesTest : public ListBoxTest, public ::testing::WithParamInterface<ErasedCase> {};

TEST_P(ErasedEntriesTest, NeverHoldTheSelection) {
  CatalogNode* root = AddNumberedFiles(30);
  std::vector<CatalogNode*> nodes;
  // The nodes are collected first so that the 1-based numbers of the case can pick them directly.
  // Renaming them is enough, because the list knows an erased entry by its name.
  for (CatalogNode* n = root->firstChild; n != nullptr; n = n->nextSibling) nodes.push_back(n);
  for (int index : GetParam().erased) nodes[index - 1]->name = browser::kErasedName;
  View(GetParam().keys);
  EXPECT_EQ(SelectedIndex(), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(ListBox, ErasedEntriesTest, ::testing::ValuesIn(kErasedCases));

// With no entry left to rest on, the bar is not drawn and Down has nowhere to go, but the erased
// lines are still listed.
TEST_F(ListBoxTest, AllErasedListHasNoBar) {
  CatalogNode* root = AddNumberedFiles(2);
  root->firstChild->name = browser::kErasedName;
  root->firstChild->nextSibling->name = browser::kErasedName;
  View("<Down>");
  EXPECT_EQ(SelectedIndex(), 0);
  EXPECT_EQ(Text(1, 3, 23), "│    1. »DELETED«     │");
}

TEST_F(ListBoxTest, AMereGuillemetIsAnOrdinaryName) {
  CatalogNode* root = AddNumberedFiles(3);
  // The whole name has to equal the mark. This one has the opening guillemet and lacks the end, so
  // the bar may stop on it.
  root->firstChild->nextSibling->name = platform::Utf8ToCp437("»DELETE");
  View("<Down>");
  EXPECT_EQ(SelectedIndex(), 2);
}

// Both Down and C arrive with no entry selected and must leave the empty box as it is.
TEST_F(ListBoxTest, EmptyListShowsCountZeroAndNoBar) {
  View("<Down>C");
  EXPECT_EQ(Text(1, 1, 20), "     Entries: 0     ");
  EXPECT_EQ(Text(1, 3, 23), "│                     │");
  EXPECT_EQ(SelectedIndex(), 0);
}

TEST_F(ListBoxTest, PageCutShortByAWaitingKeyIsDrawnWholeLater) {
  AddNumberedFiles(30);
  // The keys between the Ahead marks are already waiting when PgDn starts drawing, so the page
  // from 13 is broken off. Down then moves the bar to 14, and the lines below must be filled in
  // too: row 5 shows 13 + 2 = 15, and the bottom border is there.
  View("<Ahead><PgDn>x</Ahead><Down>");
  EXPECT_EQ(SelectedIndex(), 14);
  EXPECT_EQ(Text(2, 5, 20), "   15. F15.TXT      ");
  EXPECT_EQ(Text(1, 15, 23), "└─────────────────────┘");
}

TEST_F(ListBoxTest, InformationBoxOfAFileADirectoryAndAVolume) {
  CatalogNode* volume = AddVolume("WORK1", 362496);
  CatalogNode* doc = AddDirectory(volume, "WORK1:\\UTIL\\DOC");
  // 5228 is a packed DOS date: 10 * 512 + 3 * 32 + 12, that is 1980 + 10, month 3, day 12, shown
  // as 3-12-1990.
  CatalogNode* readme = AddEntry(doc, "README.TXT", 1234, 5228);
  // Eighty characters fill both comment lines exactly, 40 to a line, so the change from a to b
  // marks the break.
  readme->comment.assign(std::string(40, 'a') + std::string(40, 'b'));
  AddSubdirectory(doc, "SUB");
  View("I");
  EXPECT_EQ(Text(31, 3, 27), "┌── README.TXT─────────────");
  EXPECT_EQ(Text(31, 4, 50), "│ Volume: WORK1                                  │");
  EXPECT_EQ(Text(31, 5, 50), "│ Path  : \\UTIL\\DOC                              │");
  EXPECT_EQ(Text(31, 6, 50), "│ Size  :     1234                               │");
  EXPECT_EQ(Text(31, 7, 50), "│ Date  :  3-12-1990                             │");
  EXPECT_EQ(Text(31, 8, 50), "└────────────────────────────────────────────────┘");
  EXPECT_EQ(Text(31, 9, 50), std::string(50, ' '));
  EXPECT_EQ(Text(31, 10, 50), "┌─┬ Comments: ───────────────────────────────┬───┐");
  EXPECT_EQ(Text(31, 11, 50), "│░│ " + std::string(40, 'a') + " │░░░│");
  EXPECT_EQ(Text(31, 12, 50), "│░│ " + std::string(40, 'b') + " │░░░│");
  EXPECT_EQ(Text(31, 13, 50), "└─┴────────────────────┴─────────────────────┴───┘");
  EXPECT_EQ(Attr(41, 4), kWindow);
  EXPECT_EQ(Attr(79, 5), kWindow);

  FreshScreen();
  // The box stays open and follows the bar: on SUB the size gives way to <DIR>, and the date and
  // comment fields must be blank, with nothing left over from README.TXT.
  Run("I<Down>", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(31, 3, 20), "┌── SUB─────────────");
  EXPECT_EQ(Text(41, 6, 39), "    <DIR>                              ");
  EXPECT_EQ(Text(41, 7, 39), std::string(39, ' '));
  EXPECT_EQ(Text(35, 11, 40), std::string(40, ' '));

  FreshScreen();
  // For a volume the size field shows its free space.
  Run("VI", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(41, 4, 39), std::string(39, ' '));
  EXPECT_EQ(Text(41, 5, 39), std::string(39, ' '));  // the root holds the volumes, at an empty path
  EXPECT_EQ(Text(41, 6, 39), "  362496     Free Space                ");
  EXPECT_EQ(Text(41, 7, 39), std::string(39, ' '));
  // I again hides the box.
  FreshScreen();
  Run("VII", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(31, 6, 50), std::string(50, ' '));
  EXPECT_FALSE(browser::InfoShown);
}

TEST_F(ListBoxTest, VolumeReadFromAPathSplitsAtItsSecondColon) {
  // The volume name has a colon of its own after the drive letter. Splitting at the first colon
  // would give the volume C and the path \UTIL:\SUB.
  CatalogNode* sub = AddDirectory(AddVolume("C:\\UTIL"), "C:\\UTIL:\\SUB");
  AddEntry(sub, "A.COM", 5, 0);
  View("I");
  EXPECT_EQ(Text(41, 4, 10), "C:\\UTIL   ");
  EXPECT_EQ(Text(41, 5, 10), "\\SUB      ");
  // A date of 0 is still printed, with month 0 and day 0 in the base year 1980.
  EXPECT_EQ(Text(41, 7, 10), " 0- 0-1980");
}

}  // namespace
