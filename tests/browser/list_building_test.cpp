/*
 * Exercises the counting and building of browser entry lists on small catalogs held in memory,
 * directly and through ViewCatalog. A list is counted first, and that count is handed to the build
 * call, which can give no list when memory is short. Global settings, free memory and the screen
 * are shared state, so each test sets them before the call that depends on them. Run feeds
 * scripted keys and gives false when the keys run out while the code still waits for one.
 */
#include "browser/list_building.hpp"

#include <string>
#include <vector>

#include "browser/erase.hpp"
#include "browser/list_box.hpp"
#include "browser/test_catalog.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"

using namespace browser_testing;
using catalog::CatalogNode;
using settings::Settings;

namespace {

class ListBuildingTest : public BrowserTest {};

// EntryList counts from 1, so the loop runs from 1 through count().
std::vector<std::string> Names(const browser::EntryList& list) {
  std::vector<std::string> names;
  for (std::int64_t i = 1; i <= list.count(); ++i) names.emplace_back(list[i]->name.view());
  return names;
}

// Two volumes; WORK1's directories made root first, so \UTIL stands first in its chain.
void TwoVolumes() {
  CatalogNode* work1 = AddVolume("WORK1", 1000);
  CatalogNode* root = AddDirectory(work1, "WORK1:");
  AddEntry(root, "ZED.TXT");
  AddSubdirectory(root, "UTIL");
  CatalogNode* util = AddDirectory(work1, "WORK1:\\UTIL");
  AddEntry(util, "B.EXE");
  AddEntry(util, "A.COM");
  CatalogNode* games = AddDirectory(AddVolume("GAMES"), "GAMES:");
  AddEntry(games, "PONG.COM");
}

// The five are PONG.COM, A.COM, B.EXE, UTIL and ZED.TXT; volume and directory nodes are not
// counted. GAMES: sorts before WORK1:, and \UTIL's files come before the root's because its node
// stands first.
TEST_F(ListBuildingTest, CatalogListFollowsTheTreeAndHoldsEntriesOnly) {
  TwoVolumes();
  EXPECT_EQ(browser::CountCatalogEntries(), 5);
  const auto list = browser::BuildCatalogList(browser::CountCatalogEntries());
  ASSERT_TRUE(list);
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"PONG.COM", "A.COM", "B.EXE", "UTIL", "ZED.TXT"}));
}

TEST_F(ListBuildingTest, MasksFilterEveryListButTheVolumes) {
  TwoVolumes();
  Settings.includeActive = true;
  Settings.includeMasks.fill("");
  Settings.includeMasks[0] = "*.COM";
  const auto list = browser::BuildCatalogList(browser::CountCatalogEntries());
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"PONG.COM", "A.COM"}));
  const CatalogNode* util = catalog::FindDirectory("WORK1:\\UTIL");
  EXPECT_EQ(Names(*browser::BuildChildList(util, browser::CountChildEntries(util))), (std::vector<std::string>{"A.COM"}));
  const CatalogNode* root = catalog::FindDirectory("WORK1:");
  EXPECT_EQ(browser::CountChildEntries(root), 0);  // UTIL and ZED.TXT fail the mask
  // From here the include masks are active but all blank, and it is in this state that the volumes
  // are counted and listed.
  Settings.includeMasks[0].clear();
  EXPECT_EQ(Names(*browser::BuildChildList(catalog::CatalogRoot, browser::CountChildEntries(catalog::CatalogRoot))),
            (std::vector<std::string>{"GAMES:", "WORK1:"}));
  EXPECT_EQ(browser::CountChildEntries(nullptr), 0);
}

// In catalog order PONG.COM would be first; the sort moves it to third place, behind A.COM and
// B.EXE.
TEST_F(ListBuildingTest, AutoSortHandsTheBrowserANameOrderedList) {
  TwoVolumes();
  Settings.autoSort = true;
  Run("", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(1, 1, 19), "     Entries: 5    ");
  EXPECT_EQ(Text(2, 3, 20), "    1. A.COM        ");
  EXPECT_EQ(Text(2, 4, 20), "    2. B.EXE        ");
  EXPECT_EQ(Text(2, 5, 20), "    3. PONG.COM     ");
  EXPECT_EQ(Text(2, 7, 20), "    5. ZED.TXT      ");
}

TEST_F(ListBuildingTest, ListsTooLargeForMemory) {
  TwoVolumes();
  // The child list: the low-memory message and no list.
  const CatalogNode* util = catalog::FindDirectory("WORK1:\\UTIL");
  // Free memory equal to the list's size is still too little; one byte more, as set below, is
  // enough. The script has no key for the message, so this run ends false, still waiting.
  platform::SetFreeMemory(browser::ListBytes(2));
  EXPECT_FALSE(Run("", [&] { EXPECT_FALSE(browser::BuildChildList(util, 2)); }));
  EXPECT_NE(Row(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
  platform::SetFreeMemory(browser::ListBytes(2) + 1);
  EXPECT_TRUE(browser::BuildChildList(util, 2));

  // View ends silently, leaving its masks notice on the message lines.
  FreshScreen();
  // Active masks bring up the notice that is checked on row 23 below.
  Settings.excludeActive = true;
  Settings.autoSort = true;
  EXPECT_TRUE(Run("", [] {
    platform::SetFreeMemory(browser::ListBytes(5) + 1);
    browser::ViewCatalog();
  }));
  EXPECT_EQ(Text(23, 23, 37), "THIS WILL TAKE A MOMENT DUE TO MASKS.");
  EXPECT_EQ(Text(23, 24, 58), "  BUILDING LIST ..and," + std::string(36, ' '));
  EXPECT_EQ(Text(1, 2, 5), "     ");
}

TEST_F(ListBuildingTest, CountIsNotBoundTo16Bits) {
  CatalogNode* root = AddDirectory(AddVolume("BIG"), "BIG:");
  catalog::NodeBatch nodes;
  for (int i = 0; i < 40000; ++i) {
    CatalogNode* node = catalog::NewNode();
    node->name = "F" + std::to_string(i);
    nodes.Add(node);
  }
  // One batch replaces 40000 separate sorted insertions.
  catalog::InsertChildrenSorted(nodes, root);
  Run("<End>", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(1, 1, 20), "     Entries: 40000 ");
  // Names sort as text, so F9999 follows F39999. With twelve lines to a page, 40000 = 12 * 3333 +
  // 4 puts the last entry on the fourth line, row 6.
  EXPECT_EQ(Text(2, 6, 20), "40000. F9999        ");
}

TEST_F(ListBuildingTest, LeavingViewRemovesTheErasedEntriesOnly) {
  TwoVolumes();
  // Erase ZED.TXT at level 1 (entry 5), then B.EXE inside WORK1:\UTIL through the volume list.
  const std::string script = "<End>EY" "V<Down>D<Down>D<Down>EY<Esc><Esc><Esc><Esc>";
  // E and Y only mark entries; the nodes go when the last of the four Escs leaves View. Until then
  // ErasePending carries the request.
  EXPECT_TRUE(Run(script, [] { browser::ViewCatalog(); }));
  EXPECT_FALSE(browser::ErasePending);
  EXPECT_TRUE(catalog::CatalogChanged);
  EXPECT_FALSE(browser::InfoShown);
  EXPECT_EQ(Text(30, 23, 20), "...deleting files...");
  const CatalogNode* root = catalog::FindDirectory("WORK1:");
  ASSERT_NE(root->firstChild, nullptr);
  EXPECT_EQ(root->firstChild->name.view(), "UTIL");
  EXPECT_EQ(root->firstChild->nextSibling, nullptr);
  const CatalogNode* util = catalog::FindDirectory("WORK1:\\UTIL");
  EXPECT_EQ(util->firstChild->name.view(), "A.COM");
  EXPECT_EQ(util->firstChild->nextSibling, nullptr);

  catalog::CatalogChanged = false;
  FreshScreen();
  Run("<Esc>", [] { browser::ViewCatalog(); });
  // With nothing marked, leaving View must not flag the catalog as changed. Three of the five
  // entries remain.
  EXPECT_FALSE(catalog::CatalogChanged);
  EXPECT_EQ(browser::CountCatalogEntries(), 3);
}

}  // namespace
