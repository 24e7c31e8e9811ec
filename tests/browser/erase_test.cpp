/*
 * Drives erasing entries in the catalog view and deleting whole volumes, by key scripts over a
 * tree built in memory. Erasing gives the node a mark as its name and leaves it in the list until
 * the view ends, when it is taken out of the tree. Deleting a volume takes it out at once. A
 * script that runs out of keys leaves the command waiting, so its question or list can still be
 * read from the screen; a closing Esc lets the command finish.
 */
#include "browser/erase.hpp"

#include <string>
#include <vector>

#include "browser/list_building.hpp"
#include "browser/test_catalog.hpp"
#include "settings/settings.hpp"

using namespace browser_testing;
using catalog::CatalogNode;

namespace {

class EraseTest : public BrowserTest {
 protected:
  // Follows the sibling chain under the root, so the names come in tree order. They carry the
  // colon that AddVolume puts behind the name it is given.
  std::vector<std::string> Volumes() const {
    std::vector<std::string> names;
    for (CatalogNode* v = catalog::CatalogRoot->firstChild; v != nullptr; v = v->nextSibling)
      names.emplace_back(v->name.view());
    return names;
  }
};

TEST_F(EraseTest, ConfirmedEraseRenamesAtOnceAndMovesOn) {
  CatalogNode* root = AddDirectory(AddVolume("WORK1"), "WORK1:");
  CatalogNode* readme = AddEntry(root, "README.TXT", 500, 5228);
  readme->comment.assign("note");
  AddEntry(root, "ZAP.COM");
  // The q is no answer, so the question stays until Y arrives. The snapshot is taken before either
  // key.
  Run("E<Snap>qY", [] { browser::ViewCatalog(); });
  ASSERT_GE(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find(" Delete README.TXT, confirm ? : (Y/N)"), std::string::npos);
  // Size and date are cleared with the renaming, while the comment and the attributes stay as they
  // were.
  EXPECT_EQ(readme->name.view(), browser::kErasedName);
  EXPECT_EQ(readme->size, 0);
  EXPECT_EQ(readme->date, 0);
  EXPECT_EQ(readme->comment.view(), "note");
  EXPECT_EQ(readme->attributes, 0x20);
  EXPECT_TRUE(browser::ErasePending);
  EXPECT_TRUE(catalog::CatalogChanged);
  EXPECT_EQ(Text(2, 3, 20), "    1. »DELETED«    ");
  EXPECT_EQ(Attr(2, 3), 0x1A);
  EXPECT_EQ(SelectedIndex(1, 1), 2);
}

TEST_F(EraseTest, QuestionLineAndItsBlinkingChoice) {
  AddEntry(AddDirectory(AddVolume("WORK1"), "WORK1:"), "A.COM");
  Run("E", [] { browser::ViewCatalog(); });
  EXPECT_EQ(Text(1, 23, 32), " Delete A.COM, confirm ? : (Y/N)");
  // Column 28 is the opening parenthesis of (Y/N): 0x3A with the blink bit 0x80 gives 0xBA. Column
  // 9 is the first letter of the file name.
  EXPECT_EQ(Attr(28, 23), 0xBA);  // the window text colour, blinking, on the menu background
  EXPECT_EQ(Attr(9, 23), 0x3E);
}

class EraseAnswerTest : public EraseTest, public ::testing::WithParamInterface<const char*> {};

// In "Exq<Down>N" the keys x, q and Down are passed over until N answers. The second run puts the
// bar on SUB, where the menu must still stand in row 23 after E.
TEST_P(EraseAnswerTest, OtherThanYesChangesNothing) {
  CatalogNode* root = AddDirectory(AddVolume("WORK1"), "WORK1:");
  CatalogNode* file = AddEntry(root, "A.COM");
  CatalogNode* sub = AddSubdirectory(root, "SUB");
  Run(GetParam(), [] { browser::ViewCatalog(); });
  EXPECT_EQ(file->name.view(), "A.COM");
  EXPECT_FALSE(catalog::CatalogChanged);
  // A subdirectory entry is never erased, and nothing is asked.
  Run("<Down>E", [] { browser::ViewCatalog(); });
  EXPECT_EQ(sub->name.view(), "SUB");
  EXPECT_EQ(Text(1, 23, 8), "  Info  ");
}

INSTANTIATE_TEST_SUITE_P(Erase, EraseAnswerTest, ::testing::Values("EN", "E<Esc>", "Exq<Down>N"));

// Members sit in a directory of their own named after the archive, and that directory is listed
// first, so Down is needed to reach TOOLS.ZIP. Leaving the view removes the erased node, and the
// one entry still counted is MEMBER.TXT.
TEST_F(EraseTest, ErasedArchiveKeepsItsMembers) {
  CatalogNode* volume = AddVolume("WORK1");
  AddEntry(AddDirectory(volume, "WORK1:"), "TOOLS.ZIP");
  AddEntry(AddDirectory(volume, "WORK1:\\TOOLS.ZIP"), "MEMBER.TXT");
  EXPECT_TRUE(Run("<Down>EY<Esc>", [] { browser::ViewCatalog(); }));
  EXPECT_EQ(catalog::FindDirectory("WORK1:")->firstChild, nullptr);
  EXPECT_EQ(browser::CountCatalogEntries(), 1);
}

// The script stops at the question, so the count is still 3 and WORK1: is still in the list.
// Column 14 is where "Confirm?" begins, right behind the volume name.
TEST_F(EraseTest, DeleteVolumesAsksAndDeletesAtOnce) {
  AddEntry(AddDirectory(AddVolume("GAMES"), "GAMES:"), "PONG.COM")->comment.assign("gone with it");
  AddDirectory(AddVolume("WORK1"), "WORK1:");
  AddVolume("WORK2");
  Run("<Down>D", [] { browser::DeleteVolumes(); });
  EXPECT_EQ(Text(1, 23, 27), "delete WORK1:Confirm? (Y/N)");
  EXPECT_EQ(Attr(14, 23), 0x3A + 0x80);
  EXPECT_EQ(Text(1, 1, 19), "     Entries: 3    ");
  EXPECT_EQ(Text(28, 5, 23), "┌─────────────────────┐");
  EXPECT_EQ(Text(29, 7, 20), "    2. WORK1:       ");
}

struct DeleteCase {
  std::string keys;
  std::vector<std::string> left;
  int selected;  // where the bar stands when the script ends (0: the command ended)
  friend void PrintTo(const DeleteCase& c, std::ostream* out) { *out << '"' << c.keys << '"'; }
};

// After a deletion the bar keeps its number, so <Down>DY leaves it on 2, now WORK2:. When the last
// entry goes it falls back, from 3 to 2. Down at the question does not reach the list, or the bar
// would stand on 3. Y and E do nothing when no question is open.
const DeleteCase kDeleteCases[] = {
    {"<Down>DY", {"GAMES:", "WORK2:"}, 2},
    {"<End>DY", {"GAMES:", "WORK1:"}, 2},
    {"<Down>D<Esc>", {"GAMES:", "WORK1:", "WORK2:"}, 0},
    {"<Down>Dn", {"GAMES:", "WORK1:", "WORK2:"}, 2},
    {"<Down>D<Down>", {"GAMES:", "WORK1:", "WORK2:"}, 2},
    {"<Down>YE", {"GAMES:", "WORK1:", "WORK2:"}, 2},
    {"DYDYDY", {}, 0},
};

class DeleteVolumesTest : public EraseTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteVolumesTest, AnswersAndWhatIsLeft) {
  const DeleteCase& c = GetParam();
  AddEntry(AddDirectory(AddVolume("GAMES"), "GAMES:"), "PONG.COM")->comment.assign("gone with it");
  AddDirectory(AddVolume("WORK1"), "WORK1:");
  AddVolume("WORK2");
  // Run answers whether the command returned before the keys ran out; the bar can be read only
  // while it is still waiting.
  const bool ended = Run(c.keys, [] { browser::DeleteVolumes(); });
  EXPECT_EQ(Volumes(), c.left);
  // Three volumes are set up, so fewer than three left means a deletion took place, and only then
  // may the catalog count as changed.
  EXPECT_EQ(catalog::CatalogChanged, c.left.size() < 3);
  if (!ended) {
    EXPECT_EQ(SelectedIndex(28, 4), c.selected);
  }
  EXPECT_EQ(ended, c.keys.ends_with("<Esc>"));
}

INSTANTIATE_TEST_SUITE_P(Erase, DeleteVolumesTest, ::testing::ValuesIn(kDeleteCases));

// The command goes on with an empty list instead of ending: title and exit hint remain, and no bar
// is drawn.
TEST_F(EraseTest, DeletingTheOnlyVolumeLeavesAnEmptyList) {
  AddVolume("ONLY");
  Run("DY", [] { browser::DeleteVolumes(); });
  EXPECT_EQ(Text(1, 1, 19), "     Entries: 0    ");
  EXPECT_EQ(SelectedIndex(28, 4), 0);
  EXPECT_EQ(Text(1, 23, 16), "   Delete volume");
  EXPECT_EQ(Text(65, 24, 13), "<ESC> to exit");
}

TEST_F(EraseTest, VolumesAreListedWhateverTheMasks) {
  AddVolume("WORK1");
  // The masks are switched on to show that they have no part in this list: the volume is still
  // counted.
  settings::Settings.includeActive = true;
  settings::Settings.includeMasks.fill("");
  Run("", [] { browser::DeleteVolumes(); });
  EXPECT_EQ(Text(1, 1, 19), "     Entries: 1    ");
}

}  // namespace
