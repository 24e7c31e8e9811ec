/*
 * Drives the read-disks screen with scripted keys and checks the text it draws, the volumes it
 * adds to the catalog and the globals it leaves, such as LastVolumeRead. Run tells whether the
 * screen was left; Screen adds the Esc that leaves it, while tests of the drawn screen call Run
 * without it. A <Snap> among the keys keeps the screen of that moment for Snapshots(). The catalog
 * outlives a run, so the steps within one test build on each other.
 */
#include "reader/read_disks_screen.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/tree.hpp"
#include "platform/box_volume.hpp"
#include "platform/dos.hpp"
#include "platform/files.hpp"
#include "platform/screen.hpp"
#include "reader/disk_fixture.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using catalog::CatalogNode;
using catalog::CatalogRoot;

namespace {

// Gives each test an empty catalog and two drives backed by host directories: D: with a TREE
// directory and a SUB below it, and E: with a single file in its root. E: has no volume label, so
// a plain read of it stops at the label prompt.
class ReadDisksScreenTest : public testing_support::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    reader_test::UseUtc();
    disk_ = testing_support::MakeTempDirectory();
    other_ = testing_support::MakeTempDirectory();
    reader_test::MakeFile(disk_ + "/TREE/A.TXT", 10);
    reader_test::MakeFile(disk_ + "/TREE/SUB/B.TXT", 20);
    reader_test::MakeFile(other_ + "/C.TXT", 30);
    std::string error;
    ASSERT_TRUE(platform::ConfigureDrives({{'D', disk_}, {'E', other_}}, error)) << error;
    catalog::NewCatalog();
  }

  // The volume names of the catalog, in chain order.
  static std::string Volumes() {
    std::string names;
    for (const CatalogNode* v = CatalogRoot->firstChild; v != nullptr; v = v->nextSibling)
      names += std::string(v->name.view()) + " ";
    return names;
  }

  // Runs the screen with the keys, then leaves it.
  bool Screen(const std::string& keys) { return Run(keys + "<Esc>", [] { reader::ReadDisksScreen(); }); }

  std::string disk_, other_;
};

}  // namespace

TEST_F(ReadDisksScreenTest, FrameAndChoices) {
  catalog::CurrentCatalogName = "MY.CAT";
  settings::Settings.excludeActive = true;
  settings::Settings.archiveRead = false;
  Run("", [] { reader::ReadDisksScreen(); });
  std::string rule;
  // 57 strokes and two corners make 59 columns; starting at column 10, the frame ends at 68, where
  // the right-hand border is checked below.
  for (int i = 0; i < 57; ++i) rule += "─";
  EXPECT_EQ(Text(10, 4, 59), "┌" + rule + "┐");
  EXPECT_EQ(Text(10, 5, 59), "│                 Read disks into catalog                 │");
  EXPECT_EQ(Text(10, 7, 20), "│  Catalog file  : M");
  EXPECT_EQ(Text(29, 7, 6), "MY.CAT");
  EXPECT_EQ(Text(13, 8, 28), "Last Vol. Read: <none>      ");
  EXPECT_EQ(Text(10, 9, 19), "│  Source drive  : ");
  EXPECT_EQ(Text(10, 10, 1), "├");
  EXPECT_EQ(Text(68, 10, 1), "┤");
  EXPECT_EQ(Text(10, 20, 1), "└");
  EXPECT_EQ(Text(68, 20, 1), "┘");
  EXPECT_EQ(Text(12, 13, 54), "Press A-D to select source drive │ '#' to Change Label");
  EXPECT_EQ(Text(12, 15, 46), "Press <ENTER> to begin reading source diskette");
  EXPECT_EQ(Text(20, 17, 28), "      Exclude mask: Active  ");
  EXPECT_EQ(Text(20, 18, 28), "      Include mask: Inactive");
  EXPECT_EQ(Text(20, 19, 28), "      Archive read: Inactive");
  EXPECT_EQ(Text(65, 24, 13), "<ESC> to exit");
  EXPECT_EQ(Attr(12, 13), 0x1A);
  EXPECT_EQ(Attr(66, 24), 0x3E);
}

TEST_F(ReadDisksScreenTest, SourceKeys) {
  // Enter without a source, and "#" without a drive letter, do nothing.
  EXPECT_TRUE(Screen("<Enter>#"));
  EXPECT_EQ(Volumes(), "");
  Run("d", [] { reader::ReadDisksScreen(); });
  EXPECT_EQ(Text(29, 9, 1), "D");
  // The star replaces the letter D as source, so the # after it has no drive to label and row 12
  // stays blank.
  Run("d*#", [] { reader::ReadDisksScreen(); });
  EXPECT_EQ(Text(29, 9, 1), "*");
  EXPECT_EQ(Text(13, 12, 24), std::string(24, ' '));
  // Esc with another key already waiting stays on the screen.
  EXPECT_FALSE(Run("<Ahead><Esc>x</Ahead>", [] { reader::ReadDisksScreen(); }));
}

TEST_F(ReadDisksScreenTest, PathModeReadsTheTypedDirectory) {
  // The star selects path mode, the first Enter opens the path prompt and the second starts the
  // read. The typed path is stored in capitals, and the volume is named after it with a colon
  // added.
  EXPECT_TRUE(Screen("*<Enter>d:\\tree<Enter>"));
  EXPECT_EQ(Volumes(), "D:\\TREE: ");
  EXPECT_TRUE(catalog::CatalogChanged);
  EXPECT_FALSE(reader::PathMode);
  EXPECT_EQ(reader::LastVolumeRead, "D:\\TREE");
  const CatalogNode* volume = CatalogRoot->firstChild;
  EXPECT_EQ(volume->attributes, 0x18);
  EXPECT_EQ(volume->size, 0);
  ASSERT_NE(catalog::FindDirectory("D:\\TREE:\\SUB"), nullptr);
  ASSERT_NE(catalog::FindDirectory("D:\\TREE:"), nullptr);
  EXPECT_NE(catalog::FindChild("B.TXT", catalog::FindDirectory("D:\\TREE:\\SUB")), nullptr);

}

TEST_F(ReadDisksScreenTest, ShortMemoryDiscardsTheRead) {
  platform::SetFreeMemory(6000);
  EXPECT_TRUE(Screen("*<Enter>d:\\tree<Enter><Snap>x"));
  ASSERT_EQ(Snapshots().size(), 1u);
  const std::string& screen = Snapshots()[0];
  EXPECT_NE(screen.find("Reading Volume in drive D:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Volume   : D:\\TREE "), std::string::npos);
  EXPECT_NE(screen.find("Directory: "), std::string::npos);
  EXPECT_NE(screen.find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
  platform::SetFreeMemory(std::int64_t{1} << 30);
  // The read must leave nothing behind: no partial volume, no changed flag and no new last volume.
  EXPECT_EQ(Volumes(), "");
  EXPECT_FALSE(catalog::CatalogChanged);
  EXPECT_EQ(reader::LastVolumeRead, "<none>");
}

TEST_F(ReadDisksScreenTest, PathPromptTakesElevenCharacters) {
  Run("*<Enter><Snap>d:\\abcdefghijklmnop<Enter><Snap>x", [] { reader::ReadDisksScreen(); });
  ASSERT_EQ(Snapshots().size(), 3u);
  EXPECT_NE(Snapshots()[0].find("Enter COMPLETE PATH to be assigned as VOLUME"), std::string::npos) << Snapshots()[0];
  EXPECT_EQ(reader::VolumePath, "D:\\ABCDEFGP");  // a full field inserts at its end
  EXPECT_NE(Snapshots()[1].find("PATH NOT FOUND"), std::string::npos) << Snapshots()[1];
}

TEST_F(ReadDisksScreenTest, EscAtThePathPromptReadsNothing) {
  // Esc drops the half-typed path. Enter on an empty field is different: it reads the current
  // directory, as the next test shows.
  EXPECT_TRUE(Screen("*<Enter>d:\\tr<Esc>x"));
  EXPECT_EQ(Volumes(), "");
  EXPECT_EQ(reader::LastVolumeRead, "<none>");
}

TEST_F(ReadDisksScreenTest, EmptyPathReadsTheCurrentDirectoryAsAnUnlabelledVolume) {
  ASSERT_EQ(platform::ChangeDirectory("E:\\"), 0);
  // After the star, the three Enters start the read, accept the empty path and accept the
  // generated label; N then declines to write that label to the disk. E: was made current above,
  // which is why C.TXT turns up.
  EXPECT_TRUE(Screen("*<Enter><Enter><Enter><Snap>N"));
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find("This volume has no label"), std::string::npos) << Snapshots()[0];
  EXPECT_NE(Snapshots()[0].find("to generate a unique label: DISK001:"), std::string::npos);
  EXPECT_EQ(Volumes(), "DISK001: ");
  EXPECT_NE(catalog::FindChild("C.TXT", catalog::FindDirectory("DISK001:")), nullptr);
  EXPECT_EQ(reader::LastVolumeRead, "DISK001");
}

TEST_F(ReadDisksScreenTest, ClashOffersUpdateLabelAndEsc) {
  ASSERT_TRUE(Screen("*<Enter>d:\\tree<Enter>"));
  CatalogNode* first = CatalogRoot->firstChild;
  first->comment.assign("my volume");
  catalog::FindChild("B.TXT", catalog::FindDirectory("D:\\TREE:\\SUB"))->comment.assign("about b");

  // Esc discards the new read; the catalogued volume stays as it was.
  EXPECT_TRUE(Screen("*<Enter>d:\\tree<Enter><Snap>x<Esc>"));
  ASSERT_EQ(Snapshots().size(), 1u);
  const std::string& prompt = Snapshots()[0];
  EXPECT_NE(prompt.find("Volume D:\\TREE: already exists."), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("U: Update D:\\TREE: in CATALOG.CAT"), std::string::npos);
  EXPECT_NE(prompt.find("L: Label diskette in drive D:\\TREE"), std::string::npos);
  EXPECT_EQ(Volumes(), "D:\\TREE: ");
  EXPECT_EQ(CatalogRoot->firstChild, first);

  // U replaces it, carrying the comments over.
  EXPECT_TRUE(Screen("*<Enter>d:\\tree<Enter>U"));
  EXPECT_EQ(Volumes(), "D:\\TREE: ");
  const CatalogNode* updated = CatalogRoot->firstChild;
  EXPECT_EQ(updated->comment.view(), "my volume");
  EXPECT_EQ(catalog::FindChild("B.TXT", catalog::FindDirectory("D:\\TREE:\\SUB"))->comment.view(), "about b");

  // L names the new read otherwise; it joins the catalog beside the old one.
  EXPECT_TRUE(Screen("*<Enter>d:\\tree<Enter>Lcopy<Enter>N"));
  // The chain runs by name, not by time of reading: COPY comes before D:\TREE although it was read
  // last.
  EXPECT_EQ(Volumes(), "COPY: D:\\TREE: ");
  EXPECT_EQ(reader::LastVolumeRead, "COPY");
}

TEST_F(ReadDisksScreenTest, UnlabelledDiskCancelledShowsNoLabel) {
  EXPECT_TRUE(Screen("e<Enter><Esc>"));
  EXPECT_EQ(Volumes(), "");
  EXPECT_EQ(reader::LastVolumeRead, "<no label>");
  EXPECT_FALSE(catalog::CatalogChanged);
}

TEST_F(ReadDisksScreenTest, MissingDriveIsReportedAndNothingIsRead) {
  EXPECT_TRUE(Screen("q<Enter><Snap>x"));
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find("INVALID DRIVE"), std::string::npos) << Snapshots()[0];
  EXPECT_EQ(reader::LastVolumeRead, "<none>");
  EXPECT_EQ(Volumes(), "");
}

TEST_F(ReadDisksScreenTest, PendingErrorIsReportedAndThePathReadGoesOn) {
  // Plants an error as if left over from an earlier operation. The screen reports it during the
  // read, x dismisses it, and the read still completes with the result cleared to 0.
  platform::SetIOResult(platform::kDiskWriteError);
  EXPECT_TRUE(Screen("*<Enter>d:\\tree<Enter><Snap>x"));
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find("DISK WRITE ERROR - DISK FULL ?"), std::string::npos) << Snapshots()[0];
  EXPECT_EQ(Volumes(), "D:\\TREE: ");
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(ReadDisksScreenTest, ChangeLabelOnTheSourceDrive) {
  // N names nothing on the disk and leaves the catalog alone.
  EXPECT_TRUE(Screen("e#<Snap><Enter>N"));
  EXPECT_NE(Snapshots()[0].find("This volume has no label"), std::string::npos) << Snapshots()[0];
  EXPECT_EQ(Volumes(), "");
  EXPECT_FALSE(catalog::CatalogChanged);
  // A host directory takes no label: Y reports the refusal.
  EXPECT_TRUE(Screen("e#work<Enter>Y<Snap>x"));
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_NE(Snapshots()[0].find("Correct and press any key to continue"), std::string::npos) << Snapshots()[0];
  EXPECT_EQ(Volumes(), "");
  // The refused label write must not stay pending, or a later read would report it, as the
  // pending-error test shows.
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(ReadDisksScreenTest, LeavingRestoresTheDriveAndDirectory) {
  ASSERT_EQ(platform::ChangeDirectory("D:\\TREE\\SUB"), 0);
  const std::string before = platform::CurrentDirectory();
  // E: is read first and named N in the catalog only; then D:\TREE is read by path, and a label
  // change on E: is begun and cancelled with Esc. Leaving must bring back D:\TREE\SUB after all
  // three.
  EXPECT_TRUE(Screen("e<Enter>N<Enter>N*<Enter>d:\\tree<Enter>e#<Esc>"));
  EXPECT_EQ(platform::CurrentDirectory(), before);
  EXPECT_EQ(Volumes(), "D:\\TREE: N: ");
}

TEST_F(ReadDisksScreenTest, LabelsOnADiskette) {
  const std::string image = other_ + "/a.img";
  ASSERT_TRUE(reader_test::MakeDiskette(image, "WORK"));
  std::string error;
  ASSERT_TRUE(platform::ConfigureDrives({{'A', image}}, error)) << error;
  // Asks the disk itself, not the catalog. FindVolumeLabel takes no drive, so A: is made current
  // first, and a failure of either call counts as no label.
  const auto label = [] {
    std::string name;
    if (platform::ChangeDirectory("A:\\") != 0 || platform::FindVolumeLabel(name) != 0) return std::string("<none>");
    return name;
  };
  // "#" shows the label with its colon; N writes nothing and the catalog stays as it was.
  EXPECT_TRUE(Screen("a#<Snap>new<Enter>N"));
  EXPECT_NE(Snapshots()[0].find("Current volume label is WORK:"), std::string::npos) << Snapshots()[0];
  EXPECT_EQ(label(), "WORK       ");
  EXPECT_EQ(Volumes(), "");
  // Y replaces the label.
  EXPECT_TRUE(Screen("a#new<Enter>Y"));
  EXPECT_EQ(label(), "NEW        ");
  EXPECT_EQ(Volumes(), "");
  EXPECT_EQ(platform::PendingIOResult(), 0);

  // An unlabelled diskette: N names the volume in the catalog only, and the next read again
  // finds no label; a typed name written with Y is padded with blanks to eleven.
  std::filesystem::remove(image);
  ASSERT_TRUE(reader_test::MakeDiskette(image, ""));
  EXPECT_TRUE(Screen("a<Enter><Enter>N"));
  EXPECT_EQ(Volumes(), "DISK001: ");
  EXPECT_EQ(label(), "<none>");
  EXPECT_TRUE(Screen("a<Enter>work<Enter>Y"));
  // Both reads are of one diskette: its first name lived only in the catalog, so the second read
  // asks again and adds a second volume.
  EXPECT_EQ(Volumes(), "DISK001: WORK: ");
  EXPECT_EQ(label(), "WORK       ");
  EXPECT_EQ(reader::LastVolumeRead, "WORK");
  EXPECT_GT(catalog::FindChild("WORK:", CatalogRoot)->size, 1400000);
}

TEST_F(ReadDisksScreenTest, ABoxShowsTheImageInTheDriveOnRowEleven) {
  const std::string box = testing_support::MakeTempDirectory();
  ASSERT_TRUE(reader_test::MakeDiskette(box + "/one.img", "ONE"));
  ASSERT_TRUE(reader_test::MakeDiskette(box + "/two.img", "TWO"));
  std::string error;
  ASSERT_TRUE(platform::ConfigureBox('A', box, error)) << error;
  // Without Enter the box stays at its first image; the result is false because the keys end with
  // the screen still open.
  EXPECT_FALSE(Run("a", [] { reader::ReadDisksScreen(); }));
  EXPECT_EQ(Text(11, 11, 57), " In drive: one.img (1 of 2)                              ");
  EXPECT_EQ(Attr(12, 11), 0x1A);
  // Reading one.img catalogues ONE and moves the box on to the next image, so the row now names
  // two.img as 2 of 2.
  EXPECT_FALSE(Run("a<Enter>", [] { reader::ReadDisksScreen(); }));
  EXPECT_EQ(Text(12, 11, 26), "In drive: two.img (2 of 2)");
  EXPECT_EQ(Volumes(), "ONE: ");
  // Another source drive is no box: the row is blank, and nothing of the frame moved.
  EXPECT_FALSE(Run("d", [] { reader::ReadDisksScreen(); }));
  EXPECT_EQ(Text(10, 11, 59), "│                                                         │");
  EXPECT_EQ(Text(10, 10, 1), "├");
  EXPECT_EQ(Text(12, 13, 54), "Press A-D to select source drive │ '#' to Change Label");
}
