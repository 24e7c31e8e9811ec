/*
 * Drives the catalog browser with key scripts and checks the comments stored in the tree, the
 * changed flag and the text and attributes left on the screen. The fixture builds a small catalog,
 * View plays a script against ViewCatalog, and two parameterized suites run tables of comment
 * edits and of copy and paste keys. Tests about low memory call BrowseList themselves, so that the
 * budget can be cut after the list is built. Screen positions are given column first, then row.
 */
#include "browser/browser_commands.hpp"

#include <string>
#include <vector>

#include "browser/list_box.hpp"
#include "browser/list_building.hpp"
#include "browser/test_catalog.hpp"
#include "platform/memory.hpp"

using namespace browser_testing;
using catalog::CatalogNode;

namespace {

class BrowserCommandsTest : public BrowserTest {
 protected:
  // WORK1: with F01.TXT to F03.TXT in its root directory.
  void ThreeFiles() {
    CatalogNode* root = AddNumberedFiles(3);
    // Pointers straight into the tree, in sibling order, so files[0] is the first entry of the
    // list; they show what a script stored.
    files.clear();
    for (CatalogNode* n = root->firstChild; n != nullptr; n = n->nextSibling) files.push_back(n);
  }
  void View(const std::string& script) {
    Run(script, [] { browser::ViewCatalog(); });
  }
  std::vector<CatalogNode*> files;
};

TEST_F(BrowserCommandsTest, CommentIsEditedInTheTwoLineFieldAndStored) {
  ThreeFiles();
  View("CHello<Snap><Enter>");
  ASSERT_EQ(Snapshots().size(), 2u);
  const std::string& editing = Snapshots()[0];
  EXPECT_NE(editing.find("│░│ Hello"), std::string::npos);  // column 35, row 11
  EXPECT_EQ(files[0]->comment.view(), "Hello");
  EXPECT_TRUE(catalog::CatalogChanged);
  EXPECT_TRUE(browser::InfoShown);
  EXPECT_EQ(Text(35, 11, 10), "Hello     ");
  // 74h marks the selected entry. In the first level entry 1 stands on row 3, entry 2 on row 4.
  EXPECT_EQ(Attr(2, 3), 0x74);
}

struct CommentCase {
  const char* what;
  const char* before;  // nullptr: no comment
  std::string keys;
  const char* after;  // nullptr: no comment
  friend void PrintTo(const CommentCase& c, std::ostream* out) { *out << c.what; }
};

// Defined before the table, whose last case keeps a pointer into this string.
const std::string kEighty(80, 'x');
const CommentCase kCommentCases[] = {
    {"Esc changes nothing", "old", "Cnew<Esc>", "old"},
    {"Esc on none stays none", nullptr, "Cnew<Esc>", nullptr},
    {"an emptied text removes it", "old", "C<Alt-C><Enter>", nullptr},
    {"an empty edit of none stays none", nullptr, "C<Enter>", nullptr},
    {"typed before the old text", "old", "CA<Enter>", "Aold"},
    {"eighty characters fill both rows", nullptr, "C" + kEighty + "<Enter>", kEighty.c_str()},
};

class CommentEditTest : public BrowserCommandsTest, public ::testing::WithParamInterface<CommentCase> {};

// The changed flag is expected in every case, even after Esc or an edit that leaves the same text.
// has_value tells a removed comment from an empty one.
TEST_P(CommentEditTest, StoresWhatTheEditLeaves) {
  const CommentCase& c = GetParam();
  ThreeFiles();
  if (c.before != nullptr) files[0]->comment.assign(c.before);
  View(c.keys);
  EXPECT_TRUE(catalog::CatalogChanged);
  EXPECT_EQ(files[0]->comment.has_value(), c.after != nullptr);
  if (c.after != nullptr) {
    EXPECT_EQ(files[0]->comment.view(), c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Browser, CommentEditTest, ::testing::ValuesIn(kCommentCases));

TEST_F(BrowserCommandsTest, PgDnAndPgUpGoOnWithTheNeighbour) {
  ThreeFiles();
  // Leaving a field by PgDn or PgUp stores it, and typing starts before the old text: the third
  // PgDn stays on file 3 and makes "x3", then PgUp goes back to file 2 and makes "y2".
  View("C1<PgDn>2<PgDn>3<PgDn>x<PgUp>y<Enter>");
  EXPECT_EQ(files[0]->comment.view(), "1");
  EXPECT_EQ(files[1]->comment.view(), "y2");
  EXPECT_EQ(files[2]->comment.view(), "x3");  // PgDn on the last entry edits it again
  EXPECT_EQ(Attr(2, 4), 0x74);
}

TEST_F(BrowserCommandsTest, NewCommentNeedsMemory) {
  ThreeFiles();
  files[1]->comment.assign("kept");
  Run("C", [] {
    auto list = browser::BuildCatalogList(3);
    // The budget is cut after the list is built, so that the refusal comes from the new comment
    // and not from the list.
    platform::SetFreeMemory(81);
    browser::BrowseList(*list, 1, 1);
  });
  EXPECT_NE(Row(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
  // A refused edit leaves the flag alone, unlike one that was opened and left with Esc.
  EXPECT_FALSE(catalog::CatalogChanged);

  // An entry that has a comment may change it whatever memory is left.
  FreshScreen();
  Run("<Down>Cnew <Enter>", [] {
    auto list = browser::BuildCatalogList(3);
    platform::SetFreeMemory(10);
    browser::BrowseList(*list, 1, 1);
  });
  EXPECT_EQ(files[1]->comment.view(), "new kept");
}

struct BufferCase {
  std::string keys;
  std::vector<const char*> after;  // the comments of the three files; nullptr for none
  bool changed;
  friend void PrintTo(const BufferCase& c, std::ostream* out) { *out << '"' << c.keys << '"'; }
};

// Four pairs of keys copy and paste alike. Files 1 and 3 start with "one" and "three", file 2 with
// none; in the second case <lt> types the character that otherwise opens a key name.
const BufferCase kBufferCases[] = {
    {",<Down>.", {"one", "one", "three"}, true},
    {"<lt><Down><Down>>", {"one", nullptr, "one"}, true},
    {"<Left><Down><Right>", {"one", "one", "three"}, true},
    {"<F9><Down><F10>", {"one", "one", "three"}, true},
    {"<Down>,<Down>.", {"one", nullptr, nullptr}, true},  // copying none empties the buffer
    {"<Down>,.", {"one", nullptr, "three"}, false},       // pasting nothing onto nothing
};

class CommentBufferTest : public BrowserCommandsTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(CommentBufferTest, CopiesAndPastes) {
  const BufferCase& c = GetParam();
  ThreeFiles();
  files[0]->comment.assign("one");
  files[2]->comment.assign("three");
  View(c.keys);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(files[i]->comment.has_value(), c.after[i] != nullptr) << "file " << i;
    if (c.after[i] != nullptr) {
      EXPECT_EQ(files[i]->comment.view(), c.after[i]) << "file " << i;
    }
  }
  EXPECT_EQ(catalog::CatalogChanged, c.changed);
}

INSTANTIATE_TEST_SUITE_P(Browser, CommentBufferTest, ::testing::ValuesIn(kBufferCases));

TEST_F(BrowserCommandsTest, CommentBufferOutlivesTheViewCommand) {
  ThreeFiles();
  // Set from outside, as an earlier view could have left it; opening a new view must not clear it.
  browser::CommentBuffer = "kept";
  View("<Down>.");
  EXPECT_EQ(files[1]->comment.view(), "kept");
}

TEST_F(BrowserCommandsTest, NestedLevelsOpenOneColumnRightAndOneRowDown) {
  CatalogNode* volume = AddVolume("WORK1", 720);
  CatalogNode* root = AddDirectory(volume, "WORK1:");
  AddSubdirectory(root, "UTIL");
  AddEntry(AddDirectory(volume, "WORK1:\\UTIL"), "TOOL.COM");
  // V opens level 2, the first D the root directory and the second D its subdirectory UTIL. The
  // frame of level n starts at column n, row n + 1.
  View("VDD");
  EXPECT_EQ(Text(1, 1, 19), "     Entries: 1    ");
  EXPECT_EQ(Text(2, 3, 23), "┌─────────────────────┐");  // level 2
  EXPECT_EQ(Text(3, 4, 23), "┌─────────────────────┐");  // level 3
  EXPECT_EQ(Text(4, 5, 23), "┌─────────────────────┐");  // level 4
  EXPECT_EQ(Text(5, 6, 20), "    1. TOOL.COM     ");
  EXPECT_EQ(Attr(5, 6), 0x74);

  // Esc clears the level's area and the level below draws its page again.
  FreshScreen();
  View("VDD<Esc>");
  // One character wider than the box: column 26 held the right border of level 4, which must be
  // gone.
  EXPECT_EQ(Text(3, 5, 24), "│    1. UTIL          │ ");
  EXPECT_EQ(Text(3, 17, 23), "└─────────────────────┘");
  // Row 18 held the bottom border of level 4, one row below that of level 3.
  EXPECT_EQ(Text(4, 18, 23), std::string(23, ' '));
  EXPECT_EQ(Text(4, 19, 23), std::string(23, ' '));
  EXPECT_EQ(Text(1, 1, 19), "     Entries: 1    ");
}

TEST_F(BrowserCommandsTest, InformationBoxFollowsTheActiveLevel) {
  ThreeFiles();
  View("IV");
  EXPECT_EQ(Text(31, 3, 13), "┌── WORK1:───");
  EXPECT_EQ(Text(41, 6, 23), "       0     Free Space");
  FreshScreen();
  // Back on the first level the box must describe its entry again, here the second file.
  View("IV<Esc><Down>");
  EXPECT_TRUE(browser::InfoShown);
  EXPECT_EQ(Text(31, 3, 14), "┌── F02.TXT───");
}

TEST_F(BrowserCommandsTest, WriteOpensItsBoxAt32And15) {
  ThreeFiles();
  View("W");
  EXPECT_EQ(Text(32, 15, 33), "┌────────── Write Catalog to disk");
}

TEST_F(BrowserCommandsTest, SeventhLevelOpensNothing) {
  AddDirectory(AddVolume("WORK1"), "WORK1:");
  // Six keys lead from level 1 to level 7, the deepest.
  View("VVVVVV");
  EXPECT_EQ(Text(7, 8, 23), "┌─────────────────────┐");  // level 7 at (7, 7)
  FreshScreen();
  // The seventh V and the D must both be ignored: the first entry of level 7 is still there and
  // still selected.
  View("VVVVVVVD");
  EXPECT_EQ(Text(8, 9, 20), "    1. WORK1:       ");
  EXPECT_EQ(Attr(8, 9), 0x74);
}

TEST_F(BrowserCommandsTest, DisplayDirWithoutItsDirectory) {
  CatalogNode* root = AddDirectory(AddVolume("WORK1"), "WORK1:");
  AddEntry(root, "ARCH.ZIP");
  AddSubdirectory(root, "EMPTY");
  AddDirectory(catalog::FindChild("WORK1:", catalog::CatalogRoot), "WORK1:\\EMPTY");
  AddEntry(root, "PLAIN.TXT");
  AddEntry(root, "arch.zip");  // an archive only in capitals
  // The four entries take D differently: an archive without a cataloged directory gives a message,
  // an empty subdirectory opens a list of 0 entries, and the other two leave the first level as it
  // is.
  View("D");
  EXPECT_NE(Row(23).find("NO FILES CATALOGED HERE"), std::string::npos);
  FreshScreen();
  View("<Down>D");
  EXPECT_EQ(Text(1, 1, 19), "     Entries: 0    ");
  EXPECT_EQ(Text(2, 3, 23), "┌─────────────────────┐");
  for (const char* keys : {"<Down><Down>D", "<Down><Down><Down>D"}) {
    FreshScreen();
    View(keys);
    EXPECT_EQ(Text(1, 1, 19), "     Entries: 4    ") << keys;
    EXPECT_EQ(Text(1, 3, 22), "│    1. ARCH.ZIP      ") << keys;
  }
}

TEST_F(BrowserCommandsTest, NestedListNeedsMemory) {
  AddDirectory(AddVolume("WORK1"), "WORK1:");
  Run("V", [] {
    auto list = browser::BuildCatalogList(0);
    // One byte more than ListBytes(1) is still too little to open a nested list.
    platform::SetFreeMemory(browser::ListBytes(1) + 1);
    browser::BrowseList(*list, 1, 1);
  });
  EXPECT_NE(Row(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
}

TEST_F(BrowserCommandsTest, CommandsNeedingAnEntryDoNothingOnAnEmptyList) {
  // No volume is added, so the list is empty and the five commands have no entry to work on.
  EXPECT_TRUE(Run("CDE,.<Esc>", [] { browser::ViewCatalog(); }));
  EXPECT_FALSE(catalog::CatalogChanged);
  // The top border of the first level belongs here; blanks show that Esc took the list off the
  // screen.
  EXPECT_EQ(Text(1, 2, 23), std::string(23, ' '));
}

}  // namespace
