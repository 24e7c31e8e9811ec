/*
 * Checks the browser's sorting at three levels: the comparison EntryAfter, the list sort
 * SortEntries, and the dialog that asks for field and order. EntryAfter is pinned down first by a
 * table of cases; the sort tests then use it as their yardstick, both for order and for stability.
 * Lists hold pointers to catalog nodes, so entries with the same name stay distinguishable and a
 * copied list remembers the earlier positions. Each new catalog needs a newly built list, since
 * the pointers belong to the tree.
 */
#include "browser/sort.hpp"

#include <string>
#include <vector>

#include <algorithm>

#include "browser/erase.hpp"
#include "browser/list_building.hpp"
#include "browser/test_catalog.hpp"
#include "platform/dos_date.hpp"

using namespace browser_testing;
using browser::SortField;
using browser::SortOrder;
using catalog::CatalogNode;

namespace {

class SortTest : public BrowserTest {};

constexpr SortField kFields[] = {SortField::Filename, SortField::Extension, SortField::Path, SortField::Date,
                                 SortField::Size};
constexpr SortOrder kOrders[] = {SortOrder::Ascending, SortOrder::Descending};

// Positions in an EntryList start at 1, not 0.
std::vector<std::string> Names(const browser::EntryList& list) {
  std::vector<std::string> names;
  for (std::int64_t i = 1; i <= list.count(); ++i) names.emplace_back(list[i]->name.view());
  return names;
}

TEST_F(SortTest, EntryAfterEdgeCases) {
  CatalogNode* volume = AddVolume("WORK1");
  CatalogNode* util = AddDirectory(volume, "WORK1:\\UTIL");
  CatalogNode* doc = AddDirectory(volume, "WORK1:\\UTIL\\DOC");
  // The field after is the expected answer to whether a belongs behind b under the given field and
  // order; what labels a failure.
  struct Case {
    const char* what;
    CatalogNode* a;
    CatalogNode* b;
    SortField field;
    SortOrder order;
    bool after;
  };
  // README and README.TXT share size 5 and one date, so only their names can separate them.
  CatalogNode* readme = AddEntry(util, "README", 5, platform::PackDosDate(1990, 1, 1));
  CatalogNode* aBat = AddEntry(util, "A.BAT");
  CatalogNode* bCom = AddEntry(util, "B.COM");
  CatalogNode* aExe = AddEntry(util, "A.EXE");
  CatalogNode* tarZ = AddEntry(util, "X.TAR.Z");
  CatalogNode* tarGz = AddEntry(util, "A.TAR");
  CatalogNode* zap = AddEntry(util, "ZAP.COM");
  CatalogNode* abc = AddEntry(util, "ABC.COM");
  // A subdirectory has size -1, which is below even the 0 of EMPTY; that is what puts directories
  // first by size.
  CatalogNode* sub = AddSubdirectory(util, "SUB");
  CatalogNode* empty = AddEntry(util, "EMPTY", 0);
  CatalogNode* readmeTxt = AddEntry(util, "README.TXT", 5, platform::PackDosDate(1990, 1, 1));
  CatalogNode* inDoc = AddEntry(doc, "A.DOC");
  CatalogNode* under = AddEntry(util, "_X");
  // An erased entry is imitated by overwriting the fields after insertion. The node keeps its
  // place in the chain, which does not matter here because the comparison gets the two nodes
  // directly.
  CatalogNode* erased = AddEntry(util, "Z");
  erased->name = browser::kErasedName;
  erased->size = 0;
  erased->date = 0;
  // A DOS date holds the year since 1980 in its top seven bits. 2044 gives 64 * 512 + 33 = 32801,
  // which is negative when read as a signed 16-bit number, while 1990 gives 5153. The expected
  // order, 2044 before 1990, is that of signed values.
  CatalogNode* late = AddEntry(util, "LATE", 1, platform::PackDosDate(2044, 1, 1));
  // Path cases compare directory and name run together. WORK1:\UTIL with README.TXT meets
  // WORK1:\UTIL\DOC with A.DOC at the letter R against a backslash; R is 52h and the backslash
  // 5Ch, so README.TXT comes first. The underscore is 5Fh, so _X comes after. When sizes or dates
  // tie, the names decide, and they follow the chosen order too: README is behind README.TXT when
  // descending. The last case compares a node with itself, where the answer must be false for the
  // comparison to serve a sort.
  const std::vector<Case> cases = {
      {"no extension first", aBat, readme, SortField::Extension, SortOrder::Ascending, true},
      {"extension before name", aExe, bCom, SortField::Extension, SortOrder::Ascending, true},
      {"only four characters of the extension", tarZ, tarGz, SortField::Extension, SortOrder::Ascending, true},
      {"descending by name", abc, zap, SortField::Filename, SortOrder::Descending, true},
      {"descending by name, mirrored", zap, abc, SortField::Filename, SortOrder::Descending, false},
      {"directories first by size", empty, sub, SortField::Size, SortOrder::Ascending, true},
      {"equal sizes in name order", readmeTxt, readme, SortField::Size, SortOrder::Ascending, true},
      {"equal sizes, descending names", readme, readmeTxt, SortField::Size, SortOrder::Descending, true},
      {"equal dates in name order", readmeTxt, readme, SortField::Date, SortOrder::Ascending, true},
      {"R before the backslash", inDoc, readmeTxt, SortField::Path, SortOrder::Ascending, true},
      {"underscore after the backslash", under, inDoc, SortField::Path, SortOrder::Ascending, true},
      {"erased last by name", erased, under, SortField::Filename, SortOrder::Ascending, true},
      {"erased first by date", readme, erased, SortField::Date, SortOrder::Ascending, true},
      {"erased among the first by size", readme, erased, SortField::Size, SortOrder::Ascending, true},
      {"dates from 2044 first", readme, late, SortField::Date, SortOrder::Ascending, true},
      {"equal keys: neither after", readme, readme, SortField::Filename, SortOrder::Ascending, false},
  };
  // All cases run even if one fails, and the label tells which.
  for (const Case& c : cases) EXPECT_EQ(browser::EntryAfter(c.a, c.b, c.field, c.order), c.after) << c.what;
}

// A catalog with equal names in two directories, equal sizes and dates, and names that are
// prefixes of others, to show both the order and the stability of every field.
browser::EntryList Mixed() {
  CatalogNode* volume = AddVolume("WORK1");
  CatalogNode* directories[] = {AddDirectory(volume, "WORK1:"), AddDirectory(volume, "WORK1:\\UTIL"),
                                AddDirectory(volume, "WORK1:\\UTIL\\DOC")};
  const char* names[] = {"README", "README.TXT", "A.BAT", "B.COM", "A.EXE", "X.TAR.Z", "Z", "a.txt", "_X", "SUB"};
  browser::EntryList list;
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 10; ++i) {
      // Sizes run only from 0 to 3 and dates over three years, so ties are plentiful. For example,
      // i = 2 in the second directory gives (14 + 1) % 4 = 3 and the year 1987.
      CatalogNode* node = i == 9 ? AddSubdirectory(directories[d], names[i])
                                 : AddEntry(directories[d], names[i], (i * 7 + d) % 4, platform::PackDosDate(1985 + i % 3, 1, 1));
      // One Z dated 2050 brings a date from the upper half of the 16-bit range into the sorted
      // lists.
      if (i == 6 && d == 1) node->date = platform::PackDosDate(2050, 1, 1);
      // Entries are listed in order of creation, not in the tree's name order, so the sort has
      // work to do for each field.
      list.entries.push_back(node);
    }
  return list;
}

TEST_F(SortTest, SortEntriesOrdersExactlyAsEntryAfterAndKeepsEqualEntriesInOrder) {
  for (SortField field : kFields)
    for (SortOrder order : kOrders) {
      // Mixed adds the same volume each time, so each combination starts from an empty catalog and
      // a list of new nodes.
      catalog::NewCatalog();
      browser::EntryList list = Mixed();
      // The copy holds the same node pointers, which lets the original position of each entry be
      // looked up after the sort.
      const browser::EntryList before = list;
      browser::SortEntries(list, field, order);
      const std::string what = "field " + std::to_string(static_cast<int>(field)) + " order " +
                               std::to_string(static_cast<int>(order));
      ASSERT_EQ(list.count(), before.count());
      // Comparing neighbours is enough to check the order, and stopping before count() keeps i + 1
      // within the list.
      for (std::int64_t i = 1; i < list.count(); ++i) {
        EXPECT_FALSE(browser::EntryAfter(list[i], list[i + 1], field, order)) << what << " at " << i;
        // Equal neighbours keep the order they had.
        if (!browser::EntryAfter(list[i + 1], list[i], field, order)) {
          // The search is by node address, so the README of one directory is not mistaken for that
          // of another.
          const auto at = [&](const CatalogNode* n) {
            return std::find(before.entries.begin(), before.entries.end(), n) - before.entries.begin();
          };
          EXPECT_LT(at(list[i]), at(list[i + 1])) << what << " at " << i;
        }
      }
    }
}

// The entries of two directories interleave when one path continues the other: BCD in W:\A has the
// key W:\ABCD, which falls between CA and D of W:\AB.
TEST_F(SortTest, PathKeysJoinDirectoryAndNameWithoutASeparator) {
  CatalogNode* volume = AddVolume("W");
  CatalogNode* a = AddDirectory(volume, "W:\\A");
  CatalogNode* ab = AddDirectory(volume, "W:\\AB");
  browser::EntryList list;
  for (const char* name : {"BCD", "C", "BC", "A", "B"}) list.entries.push_back(AddEntry(a, name));
  // The empty name makes the key the bare path W:\AB, equal to that of B in W:\A.
  for (const char* name : {"C", "D", "", "CA"}) list.entries.push_back(AddEntry(ab, name));
  browser::SortEntries(list, SortField::Path, SortOrder::Ascending);
  std::vector<std::string> keys;
  for (std::int64_t i = 1; i <= list.count(); ++i)
    keys.push_back(std::string(list[i]->parent->comment.view()) + "|" + std::string(list[i]->name.view()));
  // W:\AB and W:\ABC come twice each; equal keys keep their order in the list before.
  EXPECT_EQ(keys, (std::vector<std::string>{"W:\\A|A", "W:\\A|B", "W:\\AB|", "W:\\A|BC", "W:\\AB|C",
                                            "W:\\AB|CA", "W:\\A|BCD", "W:\\AB|D", "W:\\A|C"}));
}

// Lists in catalog order, each directory's names in a run: runs that join end to end, runs
// that overlap (W:\A's names meet W:\AB's), and equal names within one directory. The order
// must be exactly a stable sort's.
TEST_F(SortTest, PathOrderOfListsInCatalogOrderIsAStableSorts) {
  // In the first catalog W: with Z sorts ahead of W:\A, as Z is below the backslash. The second
  // and third both produce W:\ABC twice, once with W:\A's entry listed first and once with
  // W:\AB's, so a tie settled by directory instead of list position would show. The fourth has two
  // directory nodes with one path, and a run whose names are listed backwards.
  const std::vector<std::vector<std::pair<const char*, std::vector<const char*>>>> catalogs = {
      {{"W:\\B", {"A", "B", "C"}}, {"W:\\A", {"X", "Y"}}, {"W:\\C", {"A"}}, {"W:", {"Z", "Z", "Z"}}},
      {{"W:\\A", {"A", "BC", "C"}}, {"W:\\AB", {"", "C", "D"}}, {"W:\\A\\B", {"A", "A"}}},
      {{"W:\\AB", {"C", "D"}}, {"W:\\A", {"A", "BC"}}},
      {{"W:\\D", {"X", "X"}}, {"W:\\D", {"X", "Y"}}, {"W:\\A", {"C", "B", "A"}}},
  };
  for (SortOrder order : kOrders)
    for (std::size_t c = 0; c < catalogs.size(); ++c) {
      catalog::NewCatalog();
      CatalogNode* volume = AddVolume("W");
      browser::EntryList list;
      for (const auto& [path, names] : catalogs[c]) {
        // AddDirectory puts the node at the front of the volume's chain, but the list is filled by
        // hand and keeps the order of the table.
        CatalogNode* directory = AddDirectory(volume, path);
        for (const char* name : names) list.entries.push_back(AddEntry(directory, name));
      }
      browser::EntryList expected = list;
      // stable_sort asks whether a goes before b, which is EntryAfter with the arguments swapped.
      // Equal keys give false both ways, so they keep their order.
      std::stable_sort(expected.entries.begin(), expected.entries.end(), [&](CatalogNode* a, CatalogNode* b) {
        return browser::EntryAfter(b, a, SortField::Path, order);
      });
      browser::SortEntries(list, SortField::Path, order);
      // Node pointers are compared, so two equal names in swapped places count as a difference.
      EXPECT_EQ(list.entries, expected.entries) << "catalog " << c << " order " << static_cast<int>(order);
    }
}

// An empty list has no entry 1 to read and a single entry has no neighbour; both must pass through
// the sort unharmed.
TEST_F(SortTest, ListsOfNoneOrOneEntryStayAsTheyAre) {
  browser::EntryList none;
  browser::SortEntries(none, SortField::Path, SortOrder::Descending);
  EXPECT_EQ(none.count(), 0);
  browser::EntryList one;
  one.entries.push_back(AddEntry(AddDirectory(AddVolume("A"), "A:"), "X"));
  browser::SortEntries(one, SortField::Size, SortOrder::Ascending);
  EXPECT_EQ(Names(one), std::vector<std::string>{"X"});
}

TEST_F(SortTest, DialogAsksFieldThenOrder) {
  browser::EntryList list = Mixed();
  const browser::EntryList before = list;
  // The q is no field and the x no order, so both are passed over; E picks Extension and D
  // Descending. The snapshot catches the second question with the first already answered.
  Run("qE<Snap>xD", [&] { browser::SortDialog(list); });
  ASSERT_EQ(Snapshots().size(), 1u);
  const std::string& asking = Snapshots()[0];
  EXPECT_NE(asking.find("┌──────────── Sort ────────────┐"), std::string::npos);
  EXPECT_NE(asking.find("│ Sort field: Extension        │"), std::string::npos);
  EXPECT_NE(asking.find("│ Sort order?                  │"), std::string::npos);
  EXPECT_NE(asking.find("  Ascending  Descending"), std::string::npos);
  // The box is gone and the list sorted.
  EXPECT_EQ(Text(39, 15, 42), std::string(42, ' '));
  // Forty-two columns from column 39 reach column 80, so the check covers the rest of the row and
  // not just the 32-column box.
  EXPECT_EQ(Text(39, 21, 42), std::string(42, ' '));
  for (std::int64_t i = 1; i < list.count(); ++i)
    EXPECT_FALSE(browser::EntryAfter(list[i], list[i + 1], SortField::Extension, SortOrder::Descending));

  FreshScreen();
  // Without keys the run stops at the first question and leaves the box on the screen for
  // inspection.
  Run("", [&] { browser::SortDialog(list); });
  EXPECT_EQ(Text(39, 15, 32), "┌──────────── Sort ────────────┐");
  EXPECT_EQ(Text(39, 17, 32), "│ Sort on which field?         │");
  EXPECT_EQ(Text(39, 21, 32), "└──────────────────────────────┘");
  EXPECT_EQ(Attr(39, 15), 0x1A);
  EXPECT_EQ(Text(1, 23, 43), "  Filename   Extension   Path   Date   Size");
  EXPECT_EQ(Text(65, 24, 13), "<ESC> to exit");
}

TEST_F(SortTest, EscAtEitherQuestionLeavesTheListUntouched) {
  // The second script answers the field question first, so a choice already made must not sort
  // anything either.
  for (const char* script : {"<Esc>", "P<Esc>"}) {
    catalog::NewCatalog();
    FreshScreen();
    browser::EntryList list = Mixed();
    const browser::EntryList before = list;
    // True here means that the dialog came back by itself after Esc.
    EXPECT_TRUE(Run(script, [&] { browser::SortDialog(list); })) << script;
    EXPECT_EQ(list.entries, before.entries) << script;
    EXPECT_EQ(Text(39, 15, 42), std::string(42, ' ')) << script;
  }
}

TEST_F(SortTest, SortFromTheBrowserRedrawsThePageAndKeepsTheIndex) {
  CatalogNode* root = AddDirectory(AddVolume("W"), "W:");
  AddEntry(root, "A.TXT", 300);
  AddEntry(root, "B.TXT", 100);
  AddEntry(root, "C.TXT", 200);
  // Down moves to entry 2, the first S opens the dialog, the second picks Size and A picks
  // Ascending.
  Run("<Down>SSA", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(2, 3, 20), "    1. B.TXT        ");
  EXPECT_EQ(Text(2, 4, 20), "    2. C.TXT        ");
  EXPECT_EQ(Text(2, 5, 20), "    3. A.TXT        ");
  // The bar stays on index 2 and not on the entry: it was on B.TXT before the sort and is on C.TXT
  // after it.
  EXPECT_EQ(Attr(2, 4), 0x74);
}

}  // namespace
