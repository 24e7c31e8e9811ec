/*
 * Builds directory trees and diskette images, scans them through a mapped drive and checks the
 * catalog nodes that come out. For a tree, a test fills the disk directory, calls Enter to map
 * drive D and choose the starting directory, then Scan to walk it into a new volume node; Paths
 * and Names turn the result into strings to compare. Tests on images map drive A themselves.
 * Settings, free memory, the out-of-memory flag and path mode are global state, set before the
 * call that depends on them.
 */
#include "reader/directory_scan.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalog/tree.hpp"
#include "platform/dos.hpp"
#include "platform/dos_date.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "reader/disk_fixture.hpp"
#include "reader/read_disks_screen.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using catalog::CatalogNode;
using reader::Archive;

namespace {

class DirectoryScanTest : public testing_support::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    reader_test::UseUtc();
    disk_ = testing_support::MakeTempDirectory();
    catalog::NewCatalog();
  }
  void TearDown() override {
    for (CatalogNode* volume : volumes_) catalog::FreeSubtree(volume);
    ScreenTest::TearDown();
  }

  // Maps drive D to the test's directory and makes the directory below it current.
  void Enter(const std::string& below = "") {
    std::string error;
    ASSERT_TRUE(platform::ConfigureDrives({{'D', disk_}}, error)) << error;
    ASSERT_EQ(platform::ChangeDirectory("D:\\" + below), 0);
  }

  CatalogNode* Scan() {
    CatalogNode* volume = catalog::NewNode();
    // The node is registered before the scan, so TearDown frees it together with whatever the scan
    // hung below it.
    volumes_.push_back(volume);
    Run("", [&] { reader::ScanTree(volume, ""); });
    return volume;
  }

  // Gives the directory nodes in chain order, each path in brackets; the starting directory has an
  // empty path and shows as "[]".
  static std::string Paths(const CatalogNode* volume) {
    std::string paths;
    for (const CatalogNode* d = volume->firstChild; d != nullptr; d = d->nextSibling)
      paths += "[" + std::string(d->comment.view()) + "]";
    return paths;
  }

  static std::string Names(const CatalogNode* directory) {
    std::string names;
    for (const CatalogNode* e = directory->firstChild; e != nullptr; e = e->nextSibling)
      names += std::string(e->name.view()) + " ";
    return names;
  }

  std::string disk_;
  // Owns the volume nodes, those from Scan and those a test makes and adds itself. TearDown frees
  // them, so a test must not.
  std::vector<CatalogNode*> volumes_;
};

}  // namespace

TEST_F(DirectoryScanTest, EmptyDiskGivesOneEmptyDirectoryNode) {
  Enter();
  const CatalogNode* volume = Scan();
  EXPECT_EQ(Paths(volume), "[]");
  EXPECT_EQ(volume->firstChild->firstChild, nullptr);
  EXPECT_EQ(volume->firstChild->parent, volume);
  EXPECT_FALSE(catalog::CatalogOutOfMemory);
}

TEST_F(DirectoryScanTest, DirectoriesChainInReverseOrderOfTheWalk) {
  reader_test::MakeFolder(disk_ + "/B");
  reader_test::MakeFile(disk_ + "/C/D/X.TXT", 1);
  reader_test::MakeFile(disk_ + "/A/Y.TXT", 2);
  reader_test::MakeFile(disk_ + "/A.TXT", 3);
  reader_test::MakeFile(disk_ + "/START/IN.TXT", 4);
  Enter("START");
  EXPECT_EQ(Paths(Scan()), "[]");  // the walk starts at the current directory
  Enter();
  const std::string before = platform::CurrentDirectory();
  const CatalogNode* volume = Scan();
  // The walk goes root, A, B, C, C\D, START, and the chain shows it backwards, with the directory
  // read last at its head.
  EXPECT_EQ(Paths(volume), "[\\START][\\C\\D][\\C][\\B][\\A][]");
  EXPECT_EQ(platform::CurrentDirectory(), before);
  // Five steps from \START reach the sixth and last node, the root.
  const CatalogNode* root = volume->firstChild->nextSibling->nextSibling->nextSibling->nextSibling->nextSibling;
  EXPECT_EQ(Names(root), "A A.TXT B C START ");
  EXPECT_EQ(root->firstChild->size, -1);
  EXPECT_EQ(root->firstChild->attributes, 0x10);
  EXPECT_EQ(root->firstChild->nextSibling->size, 3);
  EXPECT_EQ(root->firstChild->nextSibling->date, platform::PackDosDate(1990, 3, 12));
  // START is the last directory of the walk, so its path is the one left on the screen.
  EXPECT_EQ(Text(24, 15, 7), "\\START ");  // the directory being listed
}

TEST_F(DirectoryScanTest, MasksRefuseFilesButNeverDirectories) {
  settings::Settings.excludeActive = true;
  // The mask matches the directory OLD.BAK too, yet that one is kept and entered; inside it
  // GONE.BAK is refused and KEEP.TXT stays.
  settings::Settings.excludeMasks[0] = "*.BAK";
  reader_test::MakeFile(disk_ + "/OLD.BAK/KEEP.TXT", 1);
  reader_test::MakeFile(disk_ + "/OLD.BAK/GONE.BAK", 1);
  reader_test::MakeFile(disk_ + "/X.BAK", 1);
  Enter();
  const CatalogNode* volume = Scan();
  EXPECT_EQ(Paths(volume), "[\\OLD.BAK][]");
  EXPECT_EQ(Names(volume->firstChild), "KEEP.TXT ");
  EXPECT_EQ(Names(volume->firstChild->nextSibling), "OLD.BAK ");
}

TEST_F(DirectoryScanTest, ListingStopsAtTheMemoryReserve) {
  for (int i = 0; i < 3000; ++i) reader_test::MakeFile(disk_ + "/F" + std::to_string(i) + ".TXT", 0);
  reader_test::MakeFile(disk_ + "/SUB/LAST.TXT", 0);
  Enter();
  // Leaves 20000 bytes above the reserve: enough to begin the listing, too little for 3000
  // entries.
  platform::SetFreeMemory(reader::kScanMemoryReserve + 20000);
  const CatalogNode* cut = Scan();
  EXPECT_TRUE(catalog::CatalogOutOfMemory);
  std::size_t count = 0;
  for (const CatalogNode* e = cut->firstChild->firstChild; e != nullptr; e = e->nextSibling) ++count;
  EXPECT_LT(count, 3000u);
  platform::SetFreeMemory(std::int64_t{1} << 30);
  // Cleared by hand, so that the check after the second scan cannot see the result of the first.
  catalog::CatalogOutOfMemory = false;
  const CatalogNode* whole = Scan();
  EXPECT_FALSE(catalog::CatalogOutOfMemory);
  count = 0;
  // SUB was read last and heads the chain, so the root is its next sibling. The root's entries are
  // the 3000 files and SUB itself, 3001 in all.
  for (const CatalogNode* e = whole->firstChild->nextSibling->firstChild; e != nullptr; e = e->nextSibling) ++count;
  EXPECT_EQ(count, 3001u);
}

TEST_F(DirectoryScanTest, IdentityOfHostDirectoriesAndPaths) {
  Enter();
  CatalogNode* volume = catalog::NewNode();
  volumes_.push_back(volume);
  // The name and date are preset to show that the call overwrites both instead of leaving them
  // alone.
  volume->name = "junk";
  volume->date = 7;
  reader::ReadVolumeIdentity(volume);
  EXPECT_EQ(volume->name.view(), ":");  // a host directory has no label
  EXPECT_EQ(volume->attributes, 0x18);
  EXPECT_EQ(volume->date, 0);
  const double available = static_cast<double>(std::filesystem::space(disk_).available);
  EXPECT_NEAR(volume->size, available, 64.0 * 1024 * 1024);  // others write meanwhile
  EXPECT_EQ(platform::PendingIOResult(), 0);

  // In path mode the name is VolumePath with a colon added, and the size is 0. The mode is global,
  // so it is switched off right after the call, before anything is checked.
  reader::PathMode = true;
  reader::VolumePath = "D:\\ABCDEFGH";
  reader::ReadVolumeIdentity(volume);
  reader::PathMode = false;
  EXPECT_EQ(volume->name.view(), "D:\\ABCDEFGH:");
  EXPECT_EQ(volume->size, 0);
}

TEST_F(DirectoryScanTest, ArchiveKindByExtension) {
  const struct {
    const char* name;
    Archive kind;
  } cases[] = {
      {"NOTES.TXT", Archive::None}, {"PROGS.AR", Archive::None}, {"PROGS.ARC", Archive::Arc},
      {"PROGS.ZIP", Archive::Zip},  {"PROGS.LZH", Archive::Lzh}, {"PROGS.zip", Archive::None},
      // Anywhere in the name, and of several kinds ARC before ZIP before LZH.
      {"A.ZIPX", Archive::Zip},     {"A.LZH.ZIP", Archive::Zip}, {"A.ZIP.ARC", Archive::Arc},
      {"..LZH", Archive::Lzh},      {"A.", Archive::None},       {".ARC", Archive::Arc},
  };
  // The match is case-sensitive, so PROGS.zip gives None, and PROGS.AR is one letter short of ARC.
  for (const auto& c : cases) EXPECT_EQ(reader::ArchiveKind(c.name), c.kind) << c.name;
  settings::Settings.archiveRead = false;
  for (const auto& c : cases) EXPECT_EQ(reader::ArchiveKind(c.name), Archive::None) << c.name;
}

TEST_F(DirectoryScanTest, DiskLabelNamesTheVolume) {
  const struct {
    const char* label;
    const char* name;
  } cases[] = {{"", ":"}, {"SEVENCH", "SEVENCH:"}, {"ELEVENCHARS", "ELEVENCHARS:"}, {"MY DISK", "MY DISK:"}};
  const std::string image = disk_ + "/disk.img";
  for (const auto& c : cases) {
    // mkfs.fat -C creates the image itself and refuses a file that already exists, so the previous
    // case's image has to go first.
    std::filesystem::remove(image);
    ASSERT_TRUE(reader_test::MakeDiskette(image, c.label)) << c.label;
    std::string error;
    ASSERT_TRUE(platform::ConfigureDrives({{'A', image}}, error)) << error;
    ASSERT_EQ(platform::ChangeDirectory("A:\\"), 0);
    CatalogNode* volume = catalog::NewNode();
    volumes_.push_back(volume);
    reader::ReadVolumeIdentity(volume);
    EXPECT_EQ(volume->name.view(), c.name) << c.label;
    // The image has 1440 * 1024 = 1474560 bytes; the file system's own tables take a little of
    // that, and the bound leaves room for them.
    EXPECT_GT(volume->size, 1400000) << c.label;  // an empty 1.44 MB diskette
    EXPECT_EQ(volume->size, reader::ReadFreeSpace());
    EXPECT_EQ(platform::PendingIOResult(), 0);
  }
}

TEST_F(DirectoryScanTest, SubdirectoryThatCannotBeEnteredIsLeftOut) {
  const std::string image = disk_ + "/disk.img";
  ASSERT_TRUE(reader_test::MakeDiskette(image, ""));
  reader_test::MakeFile(disk_ + "/F.TXT", 3);
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
  ASSERT_EQ(std::system((mtools + "mmd -i " + image + " ::/BAD ::/GOOD").c_str()), 0);
  ASSERT_EQ(std::system((mtools + "mcopy -i " + image + " " + disk_ + "/F.TXT ::/GOOD/F.TXT").c_str()), 0);
  // BAD's first cluster points beyond the disk.
  std::ifstream in(image, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  // A directory entry stores its name in 11 bytes padded with blanks: here three letters and eight
  // blanks.
  const std::size_t entry = bytes.find("BAD        ");
  ASSERT_NE(entry, std::string::npos);
  // Offset 26 of the entry holds the first cluster, low byte first: F0 0F is 0x0FF0 = 4080, while
  // the whole image has only 2880 sectors of 512 bytes.
  bytes[entry + 26] = '\xF0';
  bytes[entry + 27] = '\x0F';
  std::ofstream(image, std::ios::binary) << bytes;

  std::string error;
  ASSERT_TRUE(platform::ConfigureDrives({{'A', image}}, error)) << error;
  ASSERT_EQ(platform::ChangeDirectory("A:\\"), 0);
  const CatalogNode* volume = Scan();
  EXPECT_EQ(Paths(volume), "[\\GOOD][]");
  // BAD keeps its entry in the root's listing although it gets no directory node of its own.
  EXPECT_EQ(Names(volume->firstChild->nextSibling), "BAD GOOD ");
  EXPECT_EQ(Names(volume->firstChild), "F.TXT ");
  EXPECT_EQ(platform::CurrentDirectory(), "A:\\");
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

// A tree whose paths run past the system's limit is walked down from each parent's open
// directory: every level is catalogued with its file, an archive at the bottom included,
// while the paths in the catalog are cut as the format holds them. The walk holds more
// directories open than a low limit of descriptors allows: it raises the limit for itself.
TEST_F(DirectoryScanTest, TreeDeeperThanThePathLimitIsReadWhole) {
  constexpr int kLevels = 300;
  rlimit descriptors{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
  // An ordinary process can raise its soft limit only up to the hard one, so the scan needs a hard
  // limit with room: at least 600 here.
  if (descriptors.rlim_max < 2 * kLevels) GTEST_SKIP() << "too few descriptors allowed here";
  const std::string zipDirectory = testing_support::MakeTempDirectory();
  ASSERT_EQ(std::system(("cd " + zipDirectory + " && echo member > M.TXT && zip -q DEEP.ZIP M.TXT").c_str()), 0)
      << "zip is needed";
  const std::string zip = testing_support::ReadFileBytes(zipDirectory + "/DEEP.ZIP");
  // Files are created relative to an open directory, since a full path this deep would be refused
  // as too long.
  auto writeAt = [](int directory, const std::string& name, const std::string& bytes) {
    const int file = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << name;
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(file);
  };
  int directory = ::open(disk_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t pathLength = disk_.size();
  for (int level = 0; level < kLevels; ++level) {
    writeAt(directory, "file " + std::to_string(level) + ".txt", std::string(static_cast<std::size_t>(level), 'x'));
    const std::string name = "a directory with a long name " + std::to_string(level);
    ASSERT_EQ(::mkdirat(directory, name.c_str(), 0755), 0);
    // The child is opened before its parent is closed, so the build holds no more than two of
    // these directories open, however deep it goes.
    const int below = ::openat(directory, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(directory);
    directory = below;
    // A level adds a slash, 29 fixed characters and its number: 300 * 30 + 790 digits = 9790
    // characters in the end, far beyond Linux's path limit of 4096.
    pathLength += 1 + name.size();
  }
  // The loop leaves the bottom directory open; it gets the ZIP and no text file.
  writeAt(directory, "DEEP.ZIP", zip);
  ::close(directory);
  ASSERT_GT(pathLength, 6000u);

  settings::Settings.archiveRead = true;
  Enter();
  rlimit low = descriptors;
  // The soft limit becomes 250, below the 300 levels. The hard limit stays as it was, so the scan
  // is able to raise the soft one again.
  low.rlim_cur = kLevels - 50;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const CatalogNode* volume = Scan();
  ::setrlimit(RLIMIT_NOFILE, &descriptors);
  int directories = 0, archives = 0;
  for (const CatalogNode* d = volume->firstChild; d != nullptr; d = d->nextSibling) {
    EXPECT_LE(d->comment.view().size(), catalog::kCommentLength);
    // The archive's path is cut before its name.
    if (Names(d) == "M.TXT ") {
      ++archives;
      continue;
    }
    ++directories;
    std::string files;
    for (const CatalogNode* e = d->firstChild; e != nullptr; e = e->nextSibling)
      if ((e->attributes & platform::kDirectory) == 0) files += std::string(e->name.view()) + " ";
    // The bottom directory holds only the ZIP, the others one text file each, whose 8.3 name
    // begins with FILE. An empty list would mean a level was entered but not read.
    EXPECT_TRUE(files == "DEEP.ZIP " || files.starts_with("FILE")) << d->comment.view() << ": " << files;
  }
  // The 300 levels and the starting directory make 301.
  EXPECT_EQ(directories, kLevels + 1);
  EXPECT_EQ(archives, 1);
  EXPECT_FALSE(catalog::CatalogOutOfMemory);
  EXPECT_EQ(platform::PendingIOResult(), 0);
  // The tree is deeper than a path-based removal reaches.
  ASSERT_EQ(std::system(("rm -rf " + disk_ + "/*").c_str()), 0);
}
