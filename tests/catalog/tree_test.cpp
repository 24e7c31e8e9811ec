#include "catalog/tree.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "catalog/catalog_file.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"

using namespace catalog;

namespace {

CatalogNode* Add(CatalogNode* parent, std::string_view name, const char* comment = nullptr) {
  CatalogNode* node = NewNode();
  node->name = name;
  if (comment != nullptr) node->comment.assign(comment);
  InsertChildSorted(node, parent);
  return node;
}

std::string Chain(const CatalogNode* parent) {
  std::string names;
  for (const CatalogNode* n = parent->firstChild; n != nullptr; n = n->nextSibling) {
    if (!names.empty()) names += ",";
    names += n->name.view();
  }
  return names;
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::ResetSettings();
    ResetCatalogState();
    NewCatalog();
  }
};

}  // namespace

TEST_F(TreeTest, InsertKeepsByteOrderWithLaterEqualNamesFirst) {
  CatalogNode* b1 = Add(CatalogRoot, "B");
  Add(CatalogRoot, "A");
  CatalogNode* b2 = Add(CatalogRoot, "B");
  EXPECT_EQ(Chain(CatalogRoot), "A,B,B");
  EXPECT_EQ(CatalogRoot->firstChild->nextSibling, b2);
  EXPECT_EQ(b2->nextSibling, b1);
  Add(CatalogRoot, "a");
  Add(CatalogRoot, "Z");
  Add(CatalogRoot, "README.TXT");
  Add(CatalogRoot, "README");
  EXPECT_EQ(Chain(CatalogRoot), "A,B,B,README,README.TXT,Z,a");
}

// Names compared a word at a time order and match as their texts do: bytes past a name's end
// (left there by a longer name before) count for nothing, a prefix comes first, and bytes
// above 127 and 0 compare as unsigned values, on both sides of the eighth byte.
TEST_F(TreeTest, NodeNamesCompareAsTheirTexts) {
  using namespace std::string_literals;
  const std::vector<std::string> texts = {"", "A", "A\0"s, "A\0\0"s, "AB", "ABCDEFG", "ABCDEFGH", "ABCDEFGH.",
                                          "ABCDEFGH.TXT", "ABCDEFGH.TX", "ABCDEFGI", "\x80", "\xFF\xFF", "Z",
                                          "a", "ABCDEFGH\0"s, "ABCDEFGH.\xE9"};
  for (const std::string& first : texts)
    for (const std::string& second : texts) {
      NodeName a, b;
      a = "XXXXXXXXXXXX";  // leaves its bytes past the end of the shorter names below
      b = "YYYYYYYYYYYY";
      a = first;
      b = second;
      EXPECT_EQ(NameLess(a, b), first < second) << first << " < " << second;
      EXPECT_EQ(NodeName::Same(a, b), first == second) << first << " == " << second;
    }
}

// Mixed names, and runs that rise or fall, with equal names within and between them.
TEST_F(TreeTest, BulkInsertGivesTheOrderOfOneAtATime) {
  const std::vector<std::vector<std::string>> lists = {
      {"M", "", "B", "A", "", "B", "Z", "a", "M"},
      {"A", "B", "B", "C", "D", "N", "N", "Z"},
      {"Z", "Y", "N", "B", "B", "A", ""},
      {"A", "C", "E", "D", "B", "B", "A", "C", "D", "N", "M", "L"},
  };
  for (const std::vector<std::string>& names : lists) {
    CatalogNode* single = NewNode();
    CatalogNode* bulk = NewNode();
    for (const char* existing : {"B", "N", ""}) {
      Add(single, existing);
      Add(bulk, existing);
    }
    NodeBatch bulks;
    for (std::size_t i = 0; i < names.size(); ++i) {
      CatalogNode* s = NewNode();
      s->name = names[i];
      s->size = static_cast<double>(i);
      InsertChildSorted(s, single);
      CatalogNode* b = NewNode();
      b->name = names[i];
      b->size = static_cast<double>(i);
      bulks.Add(b);
    }
    InsertChildrenSorted(bulks, bulk);
    const CatalogNode* x = single->firstChild;
    const CatalogNode* y = bulk->firstChild;
    for (; x != nullptr && y != nullptr; x = x->nextSibling, y = y->nextSibling) {
      EXPECT_EQ(x->name.view(), y->name.view()) << names.front();
      EXPECT_EQ(x->size, y->size) << names.front() << " " << x->name.view();
      EXPECT_EQ(y->parent, bulk);
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
    FreeSubtree(single);
    FreeSubtree(bulk);
  }
}

TEST_F(TreeTest, NamesAndCommentsAreCut) {
  CatalogNode* node = Add(CatalogRoot, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(node->name.view(), "ABCDEFGHIJKL");
  node->comment.assign(std::string(100, 'c'));
  EXPECT_EQ(node->comment.view().size(), 80u);
  EXPECT_EQ(FindChild("ABCDEFGHIJKLMNOP", CatalogRoot), nullptr);
  EXPECT_EQ(FindChild("ABCDEFGHIJKL", CatalogRoot), node);
}

TEST_F(TreeTest, FindDirectoryTakesTheVolumeUpToTheSecondColon) {
  CatalogNode* work = Add(CatalogRoot, "WORK1:");
  CatalogNode* util = Add(work, "", "WORK1:\\UTIL");
  Add(work, "", "WORK1:");
  CatalogNode* cvol = Add(CatalogRoot, "C:\\UTIL:");
  CatalogNode* sub = Add(cvol, "", "C:\\UTIL:\\SUB");
  Add(CatalogRoot, "");
  EXPECT_EQ(FindDirectory("WORK1:\\UTIL"), util);
  EXPECT_EQ(FindDirectory("C:\\UTIL:\\SUB"), sub);
  EXPECT_EQ(FindDirectory("WORK1:\\NONE"), nullptr);
  EXPECT_EQ(FindDirectory("NOCOLON"), nullptr);
  EXPECT_EQ(FindDirectory("OTHER:\\UTIL"), nullptr);
}

TEST_F(TreeTest, FreeSubtreeUnlinksAndKeepsTheOthers) {
  Add(CatalogRoot, "A:");
  CatalogNode* b = Add(CatalogRoot, "B:");
  Add(CatalogRoot, "C:");
  Add(Add(b, "", "B:"), "FILE");
  FreeSubtree(b);
  EXPECT_EQ(Chain(CatalogRoot), "A:,C:");
}

// Nodes with and without children at every depth, chains going on after a subtree: every node
// and comment below goes back to the pool, so that building the volume again takes exactly the
// memory it took the first time, and the neighbours keep theirs.
TEST_F(TreeTest, FreeSubtreeGivesBackEveryNodeBelow) {
  CatalogNode* a = Add(CatalogRoot, "A:");
  Add(Add(a, "", "A:"), "KEPT");
  Add(CatalogRoot, "C:");
  const auto build = [] {
    CatalogNode* b = Add(CatalogRoot, "B:");
    for (const char* directory : {"B:", "B:\\X", "B:\\Y"}) {
      CatalogNode* d = Add(b, "", directory);
      CatalogNode* zip = Add(d, "P.ZIP", "with a comment");
      Add(Add(zip, "SUB", "member"), "DEEP");
      Add(d, "Q");
      Add(Add(Add(d, "R"), "S"), "T");
    }
    return b;
  };
  FreeSubtree(build());
  const std::int64_t before = platform::FreeMemory();
  FreeSubtree(build());
  EXPECT_EQ(Chain(CatalogRoot), "A:,C:");
  EXPECT_EQ(Chain(a->firstChild), "KEPT");
  build();
  const std::int64_t built = platform::FreeMemory();
  FreeSubtree(CatalogRoot->firstChild->nextSibling);
  EXPECT_EQ(platform::FreeMemory(), before);
  build();
  EXPECT_EQ(platform::FreeMemory(), built);
}

TEST_F(TreeTest, NewCatalogStartsEmpty) {
  Add(CatalogRoot, "X:");
  CatalogChanged = true;
  settings::Settings.defaultCatalog = "OTHER.CAT";
  NewCatalog();
  EXPECT_EQ(CatalogRoot->firstChild, nullptr);
  EXPECT_FALSE(CatalogChanged);
  EXPECT_EQ(CurrentCatalogName, "OTHER.CAT");
  EXPECT_TRUE(CatalogRoot->comment.has_value());
  EXPECT_EQ(CatalogRoot->name.view(), "root");
}

TEST_F(TreeTest, NodesCostTheirSizeOnly) {
  EXPECT_LE(sizeof(CatalogNode), 36u);
}

// Every size reads back as it was set, whether the node holds it or the store of sizes does,
// and a size moved between the two leaves the store as it found it.
TEST_F(TreeTest, SizesReadBackExactlyWhereverTheyAreHeld) {
  const double sizes[] = {0, 1, 362496, 4026531839.0, 4026531840.0, 4294967296.0, 9007199254740992.0,
                          -1, -2, 0.5, 1e300};
  std::vector<CatalogNode*> nodes;
  for (std::size_t i = 0; i <= std::size(sizes); ++i) nodes.push_back(Add(CatalogRoot, "N"));
  const std::size_t held = platform::HeapBytesInUse();
  for (std::size_t i = 0; i < std::size(sizes); ++i) nodes[i]->size = sizes[i];
  nodes.back()->size = -0.0;
  for (std::size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(static_cast<double>(nodes[i]->size), sizes[i]) << i;
  EXPECT_TRUE(std::signbit(static_cast<double>(nodes.back()->size)));
  // Each node takes the size of the next one: stored sizes become held ones and back.
  for (std::size_t i = 0; i + 1 < std::size(sizes); ++i) nodes[i]->size = sizes[i + 1];
  for (std::size_t i = 0; i + 1 < std::size(sizes); ++i) EXPECT_EQ(static_cast<double>(nodes[i]->size), sizes[i + 1]) << i;
  for (CatalogNode* node : nodes) node->size = 7;
  for (CatalogNode* node : nodes) EXPECT_EQ(static_cast<double>(node->size), 7.0);
  EXPECT_EQ(platform::HeapBytesInUse(), held);
}

// A freed node's size goes back to the store, which empties with the catalog: one catalog
// after another of sizes the nodes cannot hold takes no memory beyond the last one's.
TEST_F(TreeTest, FreedNodesGiveTheirStoredSizesBack) {
  const auto build = [] {
    NewCatalog();
    for (int i = 0; i < 3000; ++i) Add(CatalogRoot, "N")->size = 1e12 + i;
  };
  build();
  const std::size_t held = platform::HeapBytesInUse();
  for (int again = 0; again < 3; ++again) build();
  EXPECT_EQ(platform::HeapBytesInUse(), held);
}

// Comments of every length are kept apart from one another however they are given and taken
// back, and the room of a comment taken back is used again.
TEST_F(TreeTest, CommentsOfEveryLengthKeepTheirTextAndTheirRoomIsUsedAgain) {
  const auto text = [](int i) { return std::string(static_cast<std::size_t>(i % 81), static_cast<char>('A' + i % 26)); };
  std::vector<CatalogNode*> nodes;
  for (int i = 0; i < 3000; ++i) nodes.push_back(Add(CatalogRoot, "N", text(i).c_str()));
  for (int i = 0; i < 3000; i += 2) nodes[i]->comment.reset();
  for (int i = 0; i < 3000; i += 4) nodes[i]->comment.assign(text(i + 7));
  for (int i = 0; i < 3000; ++i) {
    if (i % 4 == 0) EXPECT_EQ(nodes[i]->comment.view(), text(i + 7)) << i;
    else if (i % 2 == 0) EXPECT_FALSE(nodes[i]->comment.has_value()) << i;
    else EXPECT_EQ(nodes[i]->comment.view(), text(i)) << i;
  }
  const std::size_t held = platform::HeapBytesInUse();
  for (CatalogNode* node : nodes) {
    if (!node->comment) continue;
    const std::string again(node->comment.view());
    node->comment.reset();
    node->comment.assign(again);
  }
  EXPECT_EQ(platform::HeapBytesInUse(), held);
}

// Nodes and comments taken near a spent budget come from blocks within it, and what is given
// back counts as free again though the pools keep it for reuse.
TEST_F(TreeTest, PoolsStayWithinTheBudgetAndTheirFreedRoomCountsAsFree) {
  platform::SetFreeMemory(3000);
  CatalogNode* volume = Add(CatalogRoot, "V:");
  const std::int64_t start = platform::FreeMemory();
  int added = 0;
  while (platform::FreeMemory() > 130) {
    Add(volume, "N", added % 2 == 0 ? "a comment" : nullptr);
    ASSERT_GE(platform::FreeMemory(), 0) << added;
    ++added;
  }
  EXPECT_GT(added, 20);
  FreeSubtree(volume);
  EXPECT_NEAR(platform::FreeMemory(), start, 200);
  platform::SetBudgetFromSystem();
}
