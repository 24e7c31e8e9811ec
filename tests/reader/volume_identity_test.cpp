/*
 * Drives the volume label dialog, the comment-carrying update and the path prefixing against small
 * catalog trees built by hand. An old volume hangs under CatalogRoot, while the newly read one
 * stays detached from it. Run feeds a key script to the call, and the tests then look at node
 * names, comments and screen text. Directory nodes have an empty name and hold their path in the
 * comment: with the volume name in front in the catalog, without it in a new read. Many expected
 * pairings rest on the order in which nodes were added.
 */
#include "reader/volume_identity.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/tree.hpp"
#include "platform/files.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using catalog::CatalogNode;
using catalog::CatalogRoot;

namespace {

// A null comment leaves the node without one, while "" assigns an empty comment; the update treats
// the two differently. Insertion is sorted and puts a node before others of equal name, so nodes
// added later come earlier in the chain.
CatalogNode* Add(CatalogNode* parent, std::string_view name, const char* comment = nullptr) {
  CatalogNode* node = catalog::NewNode();
  node->name = name;
  if (comment != nullptr) node->comment.assign(comment);
  catalog::InsertChildSorted(node, parent);
  return node;
}

std::string Comment(const CatalogNode* node) {
  return node->comment ? std::string(node->comment.view()) : std::string("<none>");
}

// The fixture owns the detached volume through volume_, so it is freed even when an ASSERT leaves
// a test early. A test that makes several volumes must free each one and reset volume_ to null, or
// the earlier one leaks or is freed twice.
class VolumeIdentityTest : public testing_support::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    catalog::NewCatalog();
  }
  void TearDown() override {
    if (volume_ != nullptr) catalog::FreeSubtree(volume_);
    ScreenTest::TearDown();
  }
  CatalogNode* Unlabelled() {
    volume_ = catalog::NewNode();
    // A bare colon is the name of a volume without a label; the dialog tests expect it back after
    // Esc.
    volume_->name = ":";
    volume_->attributes = 0x18;
    return volume_;
  }
  CatalogNode* volume_ = nullptr;
};

}  // namespace

TEST_F(VolumeIdentityTest, EnterProposesTheFirstFreeSerialLabel) {
  struct Case {
    std::vector<int> present;
    const char* proposed;
  };
  std::vector<int> upTo99, upTo999;
  for (int n = 1; n <= 99; ++n) upTo99.push_back(n);
  for (int n = 1; n <= 999; ++n) upTo999.push_back(n);
  // The number proposed is the lowest one missing: with 1 and 3 present it is 2. Three digits are
  // a minimum width, so after 999 the label grows to DISK1000:.
  const Case cases[] = {{{}, "DISK001:"}, {{1, 3}, "DISK002:"}, {upTo99, "DISK100:"}, {upTo999, "DISK1000:"}};
  for (const Case& c : cases) {
    // Labels left from the previous case would shift the first free number.
    catalog::NewCatalog();
    for (int n : c.present) {
      char name[16];
      std::snprintf(name, sizeof name, "DISK%03d:", n);
      Add(CatalogRoot, name);
    }
    CatalogNode* volume = Unlabelled();
    bool answer = false;
    // Enter on the untouched field accepts the proposal, the snapshot is taken at the write
    // question, and N declines the write. The dialog still answers true, because the label itself
    // was accepted.
    ASSERT_TRUE(Run("<Enter><Snap>N", [&] { answer = reader::LabelDialog(volume); }));
    EXPECT_TRUE(answer);
    EXPECT_EQ(volume->name.view(), c.proposed);
    ASSERT_EQ(Snapshots().size(), 1u);
    EXPECT_NE(Snapshots()[0].find(std::string("to generate a unique label: ") + c.proposed), std::string::npos)
        << Snapshots()[0];
    catalog::FreeSubtree(volume_);
    volume_ = nullptr;
  }
}

TEST_F(VolumeIdentityTest, DialogTextsAndTheirPlaces) {
  CatalogNode* volume = Unlabelled();
  // The script ends with the dialog still open, so its answer is not checked; the expectations
  // read the screen as it stood then.
  Run("<Snap>", [&] { reader::LabelDialog(volume); });
  EXPECT_EQ(Text(13, 12, 24), "This volume has no label");
  EXPECT_EQ(Text(13, 13, 39), "Enter a new label name or press <ENTER>");
  EXPECT_EQ(Text(13, 14, 28), "to generate a unique label: ");
  EXPECT_EQ(Attr(13, 12), 0x1A);
  // The prompt starts at column 13 and is 28 characters long, so the input field begins at 13 + 28
  // = 41.
  EXPECT_EQ(platform::Screen().cursorColumn, 41);
  EXPECT_EQ(platform::Screen().cursorRow, 14);

  volume->name = "WORK:";
  // This script stops at the write question. The typed name has by then replaced the proposal at
  // column 41, in capitals and with its colon.
  Run("abc<Enter>", [&] { reader::LabelDialog(volume); });
  EXPECT_EQ(Text(13, 12, 29), "Current volume label is WORK:");
  EXPECT_EQ(Text(41, 14, 4), "ABC:");
  EXPECT_EQ(Text(19, 16, 26), "Write label to disk? (Y/N)");
}

TEST_F(VolumeIdentityTest, TypedNamesEscAndTheQuestion) {
  struct Case {
    const char* script;
    bool answer;
    const char* name;
  } cases[] = {
      {"work<Enter>N", true, "WORK:"},
      {"work<Enter>xqn", true, "WORK:"},  // only Y, N and Esc answer the question
      {"<Esc>", false, ":"},
      {"work<Esc>", false, ":"},
      {"work<Enter><Esc>", false, ":"},
      {"abcdefghijklm<Enter>N", true, "ABCDEFGHIJM:"},  // eleven at most: a full field inserts at its end
  };
  for (const Case& c : cases) {
    CatalogNode* volume = Unlabelled();
    // Starting from the opposite of the expected answer makes a call that never returns one fail
    // the check.
    bool answer = !c.answer;
    EXPECT_TRUE(Run(c.script, [&] { answer = reader::LabelDialog(volume); })) << c.script;
    EXPECT_EQ(answer, c.answer) << c.script;
    // Esc leaves the name as it was even at the question, after a name was entered. In the long
    // case A to K fill the eleven places, then L replaces K and M replaces L, which gives
    // ABCDEFGHIJM.
    EXPECT_EQ(volume->name.view(), c.name) << c.script;
    catalog::FreeSubtree(volume_);
    volume_ = nullptr;
  }
}

TEST_F(VolumeIdentityTest, UpdateCarriesCommentsByPathAndName) {
  // The same scenario under a plain label and under a path read as a volume, whose name holds
  // a drive colon of its own.
  for (const char* name : {"WORK:", "D:\\TREE:"}) {
    catalog::NewCatalog();
    const std::string volumeName = name;
    Add(CatalogRoot, "OTHER:", "other volume");
    CatalogNode* old = Add(CatalogRoot, volumeName, "volume note");
    CatalogNode* oldRoot = Add(old, "", volumeName.c_str());
    Add(oldRoot, "A.TXT", "comment of a");
    Add(oldRoot, "D.ZIP");
    CatalogNode* oldSub = Add(old, "", (volumeName + "\\SUB").c_str());
    Add(oldSub, "C.TXT", "comment of c");
    // No new entry matches this one, so its comment goes away with the old volume.
    Add(oldSub, "GONE.TXT", "lost");

    CatalogNode* volume = catalog::NewNode();
    volume_ = volume;
    volume->name = volumeName;
    CatalogNode* root = Add(volume, "", "");
    CatalogNode* a = Add(root, "A.TXT");
    // The old C.TXT with a comment lies in \SUB, so this one in the root must stay without: the
    // name alone is not enough, the directory path has to match too.
    CatalogNode* c = Add(root, "C.TXT");
    CatalogNode* d = Add(root, "D.ZIP", "*** CORRUPTED ARCHIVE ***");
    CatalogNode* sub = Add(volume, "", "\\SUB");
    CatalogNode* subA = Add(sub, "A.TXT");
    CatalogNode* subC = Add(sub, "C.TXT");
    CatalogNode* other = Add(volume, "", "\\NEW");
    CatalogNode* otherC = Add(other, "C.TXT");

    Run("", [&] { reader::UpdateVolume(volume); });
    EXPECT_EQ(Comment(volume), "volume note") << name;
    EXPECT_EQ(Comment(a), "comment of a") << name;
    EXPECT_EQ(Comment(c), "<none>") << name;
    EXPECT_EQ(Comment(d), "*** CORRUPTED ARCHIVE ***") << name;  // the old entry had none
    EXPECT_EQ(Comment(subA), "<none>") << name;
    EXPECT_EQ(Comment(subC), "comment of c") << name;
    EXPECT_EQ(Comment(otherC), "<none>") << name;
    // The update takes the old volume out of the catalog but does not put the new one in, which is
    // why volume_ still has to be freed here.
    EXPECT_EQ(catalog::FindChild(volumeName, CatalogRoot), nullptr) << name;
    ASSERT_NE(CatalogRoot->firstChild, nullptr);
    EXPECT_EQ(CatalogRoot->firstChild->name.view(), "OTHER:");
    EXPECT_EQ(CatalogRoot->firstChild->nextSibling, nullptr);
    EXPECT_EQ(Text(31, 16, 18), "Updating volume...");
    EXPECT_EQ(Attr(31, 16), 0x9A);
    catalog::FreeSubtree(volume_);
    volume_ = nullptr;
  }
}

TEST_F(VolumeIdentityTest, UpdateFindsDirectoriesAsFindDirectoryDoes) {
  // A name with three colons: paths below it belong, by the colon rule, to volume "A:B:", so
  // only the volume's own comment comes over.
  CatalogNode* old = Add(CatalogRoot, "A:B:C:", "volume note");
  Add(Add(old, "", "A:B:C:"), "X.TXT", "kept on the old volume");
  CatalogNode* volume = catalog::NewNode();
  volume_ = volume;
  volume->name = "A:B:C:";
  CatalogNode* x = Add(Add(volume, "", ""), "X.TXT");
  // Pins the premise: the directory node exists, yet lookup by its path fails. If it were found,
  // the missing comment on X.TXT below would be wrong.
  ASSERT_EQ(catalog::FindDirectory("A:B:C:"), nullptr);
  Run("", [&] { reader::UpdateVolume(volume); });
  EXPECT_EQ(Comment(volume), "volume note");
  EXPECT_EQ(Comment(x), "<none>");
  EXPECT_EQ(CatalogRoot->firstChild, nullptr);
}

TEST_F(VolumeIdentityTest, UpdatePairsRepeatedKeysInChainOrder) {
  // Members cut to one name and directories cut to one path: the k-th new node of a key takes
  // the k-th old one's comment, each old comment given once; a third new one finds none left.
  const std::string deep = "\\" + std::string(78, 'D');
  CatalogNode* old = Add(CatalogRoot, "WORK:");
  CatalogNode* oldArchive = Add(old, "", "WORK:\\A.ZIP");
  // Added first, this entry ends up second in the chain, hence its text. The deep directories
  // below are added in the same reversed order.
  Add(oldArchive, "M.TXT", "second");
  Add(oldArchive, "M.TXT", "first");
  Add(Add(old, "", ("WORK:" + deep).c_str()), "X", "in the second deep directory");
  Add(Add(old, "", ("WORK:" + deep).c_str()), "X", "in the first deep directory");
  CatalogNode* volume = catalog::NewNode();
  volume_ = volume;
  volume->name = "WORK:";
  CatalogNode* archive = Add(volume, "", "\\A.ZIP");
  CatalogNode* m1 = Add(archive, "M.TXT");
  CatalogNode* m2 = Add(archive, "M.TXT");
  CatalogNode* m3 = Add(archive, "M.TXT");
  CatalogNode* x2 = Add(Add(volume, "", deep.c_str()), "X");
  CatalogNode* x1 = Add(Add(volume, "", deep.c_str()), "X");
  Run("", [&] { reader::UpdateVolume(volume); });
  EXPECT_EQ(Comment(m3), "first");  // each went in before the equal names, so m3 stands first
  EXPECT_EQ(Comment(m2), "second");
  EXPECT_EQ(Comment(m1), "<none>");
  EXPECT_EQ(Comment(x1), "in the first deep directory");
  EXPECT_EQ(Comment(x2), "in the second deep directory");
}

TEST_F(VolumeIdentityTest, UpdatePairsEntriesOfAnOldDirectoryOutOfNameOrder) {
  // A catalog from elsewhere may keep a directory's entries in any order: each new entry still
  // takes the comment of the old one of its name, repeated names in the old chain's order.
  CatalogNode* oldDirectory = Add(Add(CatalogRoot, "WORK:"), "", "WORK:\\D");
  CatalogNode* last = nullptr;
  // The chain is linked by hand because Add would sort it. A single walk over both chains in step
  // would go wrong here: the new chain starts with A, the old one with B.
  for (const auto& [name, comment] : std::vector<std::pair<const char*, const char*>>{
           {"B", "first B"}, {"A", "the A"}, {"C", "the C"}, {"B", "second B"}}) {
    CatalogNode* node = catalog::NewNode();
    node->name = name;
    node->comment.assign(comment);
    node->parent = oldDirectory;
    if (last == nullptr) oldDirectory->firstChild = node;
    else last->nextSibling = node;
    last = node;
  }
  CatalogNode* volume = catalog::NewNode();
  volume_ = volume;
  volume->name = "WORK:";
  CatalogNode* directory = Add(volume, "", "\\D");
  CatalogNode* b2 = Add(directory, "B");
  CatalogNode* b1 = Add(directory, "B");  // before the equal name, so first in the chain
  CatalogNode* a = Add(directory, "A");
  CatalogNode* c = Add(directory, "C");
  Run("", [&] { reader::UpdateVolume(volume); });
  EXPECT_EQ(Comment(a), "the A");
  EXPECT_EQ(Comment(b1), "first B");
  EXPECT_EQ(Comment(b2), "second B");
  EXPECT_EQ(Comment(c), "the C");
}

TEST_F(VolumeIdentityTest, UpdateKeepsDamageNotesOfTheNewRead) {
  // The old entry's comment against the note the new read gave: a note is the read's finding,
  // a comment of the user's wins over it.
  const char* const arcNote = "*** CORRUPTED ARCHIVE ***";
  const char* const lzhNote = "*** THIS LZH FILE MAY BE CORRUPTED ***";
  struct Case {
    const char* oldComment;
    const char* fresh;
    const char* kept;
  } cases[] = {
      {nullptr, arcNote, arcNote},   {nullptr, lzhNote, lzhNote},     {arcNote, nullptr, "<none>"},
      {lzhNote, nullptr, "<none>"},  {lzhNote, arcNote, arcNote},     {"mine", arcNote, "mine"},
      {"mine", nullptr, "mine"},     {"", lzhNote, ""},               {nullptr, nullptr, "<none>"},
      {"*** CORRUPTED ARCHIVE ***!", nullptr, "*** CORRUPTED ARCHIVE ***!"},
  };
  for (const Case& c : cases) {
    catalog::NewCatalog();
    Add(Add(Add(CatalogRoot, "WORK:"), "", "WORK:"), "A.ZIP", c.oldComment);
    CatalogNode* volume = catalog::NewNode();
    volume_ = volume;
    volume->name = "WORK:";
    // The new root directory has an empty path, which pairs with the old one's "WORK:".
    CatalogNode* entry = Add(Add(volume, "", ""), "A.ZIP", c.fresh);
    Run("", [&] { reader::UpdateVolume(volume); });
    EXPECT_EQ(Comment(entry), c.kept) << (c.oldComment ? c.oldComment : "<none>") << " / "
                                      << (c.fresh ? c.fresh : "<none>");
    catalog::FreeSubtree(volume_);
    volume_ = nullptr;
  }
}

TEST_F(VolumeIdentityTest, PrefixPutsTheVolumeNameInFront) {
  CatalogNode* volume = catalog::NewNode();
  volume_ = volume;
  volume->name = "DISK001:";
  CatalogNode* sub = Add(volume, "", "\\UTIL");
  CatalogNode* root = Add(volume, "", "");
  CatalogNode* deep = Add(volume, "", ("\\" + std::string(78, 'X')).c_str());
  // The name must be set before this call, since it supplies the prefix. The update tests pass
  // paths still without it.
  reader::PrefixVolumePaths(volume);
  EXPECT_EQ(Comment(root), "DISK001:");
  EXPECT_EQ(Comment(sub), "DISK001:\\UTIL");
  // The full path would be 8 + 79 = 87 characters; it is cut at 80, so 71 of the 78 X remain after
  // the name and the backslash.
  EXPECT_EQ(Comment(deep), "DISK001:\\" + std::string(71, 'X'));
}
