#include "platform/drives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "platform/dos.hpp"
#include "platform/files.hpp"
#include "support/screen_test.hpp"

namespace {

void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Sets both the access and the modification time to the same second. The no-follow flag makes a
// symbolic link get the time itself instead of its target.
void SetTime(const std::string& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The listing of the current directory by name.
std::map<std::string, platform::SearchRecord::Entry> Listing(std::uint8_t mask, int* code = nullptr) {
  std::map<std::string, platform::SearchRecord::Entry> found;
  platform::SearchRecord record;
  int result = platform::FindFirstEntry("*.*", mask, record);
  while (result == 0) {
    // The record is overwritten by the next search call, so its fields are copied out here. Keying
    // by name drops the order of the listing, so tests that care about order walk the record
    // themselves.
    found[record.name] = {record.attributes, record.time, record.date, record.size, record.name};
    result = platform::FindNextEntry(record);
  }
  // The loop ends on the first non-zero code, and the caller can look at it to tell a normal end,
  // kNoMoreFiles, from a failure such as kDriveNotReady.
  if (code) *code = result;
  return found;
}

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Clears a code that an earlier test may have left pending, so that the checks of the pending
    // code see only this test's own failures.
    platform::TakeIOResult();
    root_ = testing_support::MakeTempDirectory();
    Spit(root_ + "/readme.txt", "hello");
    // Each entry stands for one rule of the mapping: a leading dot gives a hidden file, mode 0444
    // a read-only one, a long name gets an alias, and links, a dangling link and a pipe show how
    // non-DOS objects appear.
    Spit(root_ + "/.profile", "x");
    Spit(root_ + "/locked.txt", "ro");
    ::chmod((root_ + "/locked.txt").c_str(), 0444);
    ::mkdir((root_ + "/Long Directory Name").c_str(), 0755);
    Spit(root_ + "/Long Directory Name/notes.txt", "notes");
    ::mkdir((root_ + "/sub").c_str(), 0755);
    ::symlink("readme.txt", (root_ + "/link.txt").c_str());
    ::symlink("sub", (root_ + "/dirlink").c_str());
    ::symlink("nowhere", (root_ + "/broken").c_str());
    ::mkfifo((root_ + "/pipe").c_str(), 0644);
    std::string error;
    // The lower-case letter must work like D. E: points to a directory that does not exist, and
    // the mapping is still accepted: the drive only reports that it is not ready when it is used.
    ASSERT_TRUE(platform::ConfigureDrives({{'d', root_}, {'E', root_ + "/missing"}}, error)) << error;
    ASSERT_EQ(platform::ChangeDirectory("D:\\"), 0);
  }
  void TearDown() override {
    std::string error;
    // An empty mapping drops D: and E:, so that no drive of this test is left for the next one.
    platform::ConfigureDrives({}, error);
    platform::TakeIOResult();
    ::unsetenv("TZ");
    ::tzset();
  }
  std::string root_;
};

TEST_F(DrivesTest, HostEntriesAsDosSeesThem) {
  // 0x16 is hidden (0x02), system (0x04) and directory (0x10) together, so no entry is filtered
  // out.
  const auto all = Listing(0x16);
  // Attributes add up from read-only 0x01, hidden 0x02, system 0x04, directory 0x10 and archive
  // 0x20. A link to a file looks like the file, with the 5 bytes of its target, while a link to a
  // directory is a directory with the system bit, 0x14. The dangling link and the pipe are system
  // entries of size 0.
  struct Case {
    const char* name;
    std::uint8_t attributes;
    std::uint64_t size;
  } cases[] = {
      {"README.TXT", 0x20, 5}, {"PROFIL~1", 0x22, 1}, {"LOCKED.TXT", 0x21, 2}, {"LONGDI~1", 0x10, 0},
      {"SUB", 0x10, 0},        {"LINK.TXT", 0x20, 5}, {"DIRLINK", 0x14, 0},    {"BROKEN", 0x04, 0},
      {"PIPE", 0x04, 0},
  };
  // The loop below finds missing entries only; this count is what catches an extra one.
  EXPECT_EQ(all.size(), std::size(cases)) << "the root lists no . and ..";
  for (const Case& c : cases) {
    const auto entry = all.find(c.name);
    ASSERT_NE(entry, all.end()) << c.name;
    EXPECT_EQ(entry->second.attributes, c.attributes) << c.name;
    EXPECT_EQ(entry->second.size, c.size) << c.name;
  }
}

TEST_F(DrivesTest, TheMaskKeepsOutHiddenSystemAndDirectoryEntriesNotInIt) {
  // An entry is listed when its hidden, system and directory bits are all in the mask. With 0x00
  // that leaves README.TXT, LOCKED.TXT and LINK.TXT; 0x10 adds SUB and LONGDI~1 but not DIRLINK,
  // which needs 0x04 as well. Read-only and archive bits never keep an entry out, so 0x21 gives
  // the same 3 as 0x00.
  struct Case {
    std::uint8_t mask;
    std::size_t count;
  } cases[] = {{0x00, 3}, {0x02, 4}, {0x10, 5}, {0x12, 6}, {0x04, 5}, {0x16, 9}, {0x01 | 0x20, 3}};
  for (const Case& c : cases) EXPECT_EQ(Listing(c.mask).size(), c.count) << "mask " << int(c.mask);
  // The listing the directory scan makes: no system entries.
  for (const auto& [name, entry] : Listing(0x12)) EXPECT_EQ(entry.attributes & 0x04, 0) << name;
}

TEST_F(DrivesTest, SubdirectoriesListDotEntriesFirstAndTheEndGivesCode18) {
  // SUB is empty on the host, so the dot entries are all that its listing can hold.
  ASSERT_EQ(platform::ChangeDirectory("SUB"), 0);
  platform::SearchRecord record;
  ASSERT_EQ(platform::FindFirstEntry("*.*", 0x12, record), 0);
  EXPECT_EQ(record.name, ".");
  EXPECT_EQ(record.attributes, 0x10);
  ASSERT_EQ(platform::FindNextEntry(record), 0);
  EXPECT_EQ(record.name, "..");
  EXPECT_EQ(platform::FindNextEntry(record), platform::kNoMoreFiles);
  // A pattern with wildcards that matches nothing ends like an exhausted listing, but a plain name
  // that is missing gives kFileNotFound.
  EXPECT_EQ(platform::FindFirstEntry("*.CAT", 0x12, record), platform::kNoMoreFiles);
  EXPECT_EQ(platform::FindFirstEntry("X.CAT", 0x12, record), platform::kFileNotFound);
  EXPECT_EQ(platform::PendingIOResult(), 0) << "the end of a listing is no failure";
}

TEST_F(DrivesTest, ADirectoryEnteredBeforeAnyListingHasTheNameThatTheListingGives) {
  // A fresh drive each time: no directory of it has been listed yet.
  const auto enter = [&](const char* path) {
    std::string error;
    EXPECT_TRUE(platform::ConfigureDrives({{'D', root_}}, error)) << error;
    EXPECT_EQ(platform::ChangeDirectory(path), 0) << path;
    return platform::CurrentDirectory();
  };
  EXPECT_EQ(enter("D:\\sub"), "D:\\SUB");
  EXPECT_EQ(enter("D:\\Long Directory Name"), "D:\\LONGDI~1");
  // A file whose name differs only in case sorts first and keeps SUB: the directory is SUB~1.
  Spit(root_ + "/SUB", "file");
  EXPECT_EQ(enter("D:\\sub"), "D:\\SUB~1");
  ASSERT_EQ(platform::ChangeDirectory("D:\\"), 0);
  const auto all = Listing(0x12);
  // The listing has to agree with the names that entering gave: 0x10 marks the directory and 0x20
  // the file.
  EXPECT_EQ(all.at("SUB~1").attributes, 0x10);
  EXPECT_EQ(all.at("SUB").attributes, 0x20);
}

TEST_F(DrivesTest, DatesAreLocalDosDatesHeldTo1980And2107) {
  // A DOS date packs the years since 1980, the month and the day, and a DOS time counts seconds in
  // steps of two. So 2020 is stored as 40 and 56 seconds as 28.
  SetTime(root_ + "/readme.txt", 1592224496);  // 2020-06-15 12:34:56 UTC
  // Second 0 is in 1970, before the first DOS year, so the date is held to 1980-01-01.
  SetTime(root_ + "/locked.txt", 0);
  // The seven-bit year ends at 127, which is 2107, so a date in 2110 is held to 2107-12-31.
  SetTime(root_ + "/sub", 4418049600);  // 2110-01-01
  const int descriptor = ::open((root_ + "/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  // 5 GiB and 3 bytes does not fit in 32 bits, so a size cut short would show. The file is a hole
  // without data; where the file system refuses such a length, the size check is left out.
  const bool sparse = ::ftruncate(descriptor, (off_t{5} << 30) + 3) == 0;
  ::close(descriptor);
  const auto all = Listing(0x12);
  EXPECT_EQ(all.at("README.TXT").date, (40 << 9) | (6 << 5) | 15);
  EXPECT_EQ(all.at("README.TXT").time, (12 << 11) | (34 << 5) | 28);
  EXPECT_EQ(all.at("LOCKED.TXT").date, (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(all.at("SUB").date, (127 << 9) | (12 << 5) | 31);
  if (sparse) {
    EXPECT_EQ(all.at("HUGE.BIN").size, (std::uint64_t{5} << 30) + 3);
  }
}

TEST_F(DrivesTest, ChangingDirectories) {
  // The steps run in order and each starts where the one before ended. A failed step must leave
  // the current directory alone, which is why LONGDI~1 stays through all the failures. Code 3
  // covers a missing directory, a file used as a directory and a step above the root; 15 is an
  // unmapped letter and 152 a mapped drive that is not ready. An empty path succeeds without
  // moving.
  struct Step {
    const char* path;
    int code;
    const char* current;
  } steps[] = {
      {"LONGDI~1", 0, "D:\\LONGDI~1"},
      {"..", 0, "D:\\"},
      {"long directory name", 0, "D:\\LONGDI~1"},
      {"\\", 0, "D:\\"},
      {"/sub", 0, "D:\\SUB"},
      {"..\\LONGDI~1\\..\\SUB", 0, "D:\\SUB"},
      {"..\\LONGDI~1", 0, "D:\\LONGDI~1"},
      {"NOSUCH", 3, "D:\\LONGDI~1"},
      {"NOTES.TXT", 3, "D:\\LONGDI~1"},
      {"D:\\..", 3, "D:\\LONGDI~1"},
      {"Q:\\", 15, "D:\\LONGDI~1"},
      {"E:\\", 152, "D:\\LONGDI~1"},
      {"", 0, "D:\\LONGDI~1"},
      {"d:/", 0, "D:\\"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(platform::ChangeDirectory(s.path), s.code) << s.path;
    // Taking the code also clears it, so the next step starts with nothing pending.
    EXPECT_EQ(platform::TakeIOResult(), s.code) << s.path << ": a failure stays pending";
    EXPECT_EQ(platform::CurrentDirectory(), s.current) << s.path;
  }
  // Drives are numbered from A: as 0, so D: is 3, E: is 4 and Q: is 16.
  EXPECT_EQ(platform::CurrentDrive(), 3);
  platform::SelectDrive(16);  // Q: is not mapped
  EXPECT_EQ(platform::CurrentDrive(), 3);
  // Selecting asks only for a mapping, not for a ready drive. The missing directory behind E:
  // shows up when it is listed.
  platform::SelectDrive(4);
  EXPECT_EQ(platform::CurrentDrive(), 4);
  int code = 0;
  Listing(0x12, &code);
  EXPECT_EQ(code, platform::kDriveNotReady);
}

// A backslash is no separator in a host name: the directory stays current by its whole name,
// and is listed and left as any other.
TEST_F(DrivesTest, ADirectoryWithABackslashInItsHostNameCanBeCurrent) {
  ::mkdir((root_ + "/a\\b").c_str(), 0755);
  Spit(root_ + "/a\\b/inner.txt", "in");
  std::string name;
  // The test does not fix how the alias is spelled; it takes the one listed name that starts with
  // A, since nothing else in the fixture does.
  for (const auto& [listedName, entry] : Listing(0x10))
    if (listedName.starts_with("A")) name = listedName;
  ASSERT_FALSE(name.empty());
  ASSERT_EQ(platform::ChangeDirectory(name), 0);
  EXPECT_EQ(platform::CurrentDirectory(), "D:\\" + name);
  int code = 0;
  const auto listed = Listing(0x10, &code);
  // kNoMoreFiles shows that the listing ran to its end and did not stop on an error.
  EXPECT_EQ(code, platform::kNoMoreFiles);
  EXPECT_EQ(listed.count("INNER.TXT"), 1u);
  ASSERT_EQ(platform::ChangeDirectory(".."), 0);
  EXPECT_EQ(platform::CurrentDirectory(), "D:\\");
}

TEST_F(DrivesTest, DosNamesResolveThroughAliasesAndAnyCase) {
  platform::TextFile file;
  // The same file is reached by alias, by long name with forward slashes and mixed case, relative
  // to the current D:\, and with blanks after the directory and the file name.
  for (const char* name : {"D:\\LONGDI~1\\NOTES.TXT", "d:/long directory name/Notes.Txt", "LONGDI~1\\NOTES.TXT",
                           "LONGDI~1 \\NOTES.TXT  "}) {
    file.OpenRead(name);
    ASSERT_TRUE(file.IsOpen()) << name << " code " << platform::TakeIOResult();
    EXPECT_EQ(file.Get(), 'n') << name;
    file.Close();
  }
  file.Create("D:\\LONGDI~1\\New File.Cat");
  file.WriteLine("x");
  file.Close();
  EXPECT_EQ(platform::TakeIOResult(), 0);
  // The alias leads to the long host directory, and the new file keeps the spelling it was created
  // with.
  EXPECT_TRUE(std::ifstream(root_ + "/Long Directory Name/New File.Cat").good());
  struct Case {
    const char* name;
    int code;
  } failures[] = {{"E:\\X.CAT", 152}, {"Q:\\X.CAT", 15}, {"D:\\NOSUCH\\X.CAT", 3}, {"D:\\..\\X.CAT", 3}};
  // Reading and creating must fail alike, because the fault lies in the drive or the directory
  // before the last name matters.
  for (const Case& c : failures) {
    file.OpenRead(c.name);
    EXPECT_EQ(platform::TakeIOResult(), c.code) << c.name;
    file.Create(c.name);
    EXPECT_EQ(platform::TakeIOResult(), c.code) << c.name;
  }
}

TEST_F(DrivesTest, HostDirectoriesHaveNoLabelAndFreeSpaceFromStatvfs) {
  std::string label = "unchanged";
  EXPECT_EQ(platform::FindVolumeLabel(label), platform::kNoMoreFiles);
  EXPECT_NE(platform::CreateVolumeLabel("DISK001    "), 0);
  EXPECT_NE(platform::RenameVolumeLabel("DISK001    "), 0);
  EXPECT_EQ(platform::FindVolumeLabel(label), platform::kNoMoreFiles);
  // The fixture's nine entries are still there and no tenth has come from the label attempts.
  EXPECT_EQ(Listing(0x16).size(), 9u) << "a refused label leaves the directory as it was";
  EXPECT_EQ(platform::PendingIOResult(), 0);
  struct statvfs info {};
  ASSERT_EQ(::statvfs(root_.c_str(), &info), 0);
  const platform::Geometry geometry = platform::DriveGeometry();
  // The product is taken in floating point, so that large disks cannot overflow the integer types
  // of the geometry.
  const double freeBytes = double(geometry.sectorsPerCluster) * double(geometry.bytesPerSector) *
                           double(platform::DriveFreeClusters());
  const double expected = double(info.f_bavail) * double(info.f_frsize);
  EXPECT_NEAR(freeBytes, expected, 64.0 * 1024 * 1024) << "other tests write meanwhile";
  EXPECT_GT(freeBytes, 0);
}

TEST_F(DrivesTest, AStickMountedLaterIsFound) {
  platform::SelectDrive(4);
  EXPECT_EQ(platform::ChangeDirectory("E:\\"), platform::kDriveNotReady);
  platform::TakeIOResult();
  ::mkdir((root_ + "/missing").c_str(), 0755);
  // The drives are not configured again, so a mapping has to look for its directory at each use
  // and not just once.
  Spit(root_ + "/missing/x.txt", "x");
  EXPECT_EQ(platform::ChangeDirectory("E:\\"), 0);
  EXPECT_EQ(Listing(0x12).count("X.TXT"), 1u);
}

TEST(ConfigureDrives, BadMappingsAreRefusedWithOneLine) {
  const std::string root = testing_support::MakeTempDirectory();
  ::mkfifo((root + "/fifo").c_str(), 0644);
  std::string error;
  EXPECT_FALSE(platform::ConfigureDrives({{'1', root}}, error));
  EXPECT_NE(error.find("A to Z"), std::string::npos) << error;
  // A pipe is neither a directory nor an image. Opening it for reading in the ordinary blocking
  // way would wait for a writer, so a mapping that did that would hang here.
  EXPECT_FALSE(platform::ConfigureDrives({{'D', root + "/fifo"}}, error));
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_FALSE(platform::ConfigureDrives({{'D', ""}}, error));
  EXPECT_TRUE(platform::ConfigureDrives({}, error));

  std::string output;
  // The same bad letter given on the command line must make the program return 2.
  EXPECT_EQ(testing_support::RunVolix({"--drive", "1=" + root, "--keys", "x"}, output), 2);
}

TEST(ConfigureDrives, CIsTheHostRootWithTheStartDirectoryCurrent) {
  const std::string root = testing_support::MakeTempDirectory();
  char previous[4096];
  // Drive C: takes its current directory from the process, so the old working directory is kept
  // here and put back at the end.
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(root.c_str()), 0);
  std::string error;
  ASSERT_TRUE(platform::ConfigureDrives({}, error));
  EXPECT_EQ(platform::CurrentDrive(), 2);
  // Only the first seven characters are compared, because the rest is the DOS form of a random
  // directory name.
  EXPECT_EQ(platform::CurrentDirectory().substr(0, 7), "C:\\TMP\\");
  Spit("here.txt", "x");
  platform::TextFile file;
  file.OpenRead("HERE.TXT");
  EXPECT_TRUE(file.IsOpen());
  file.Close();
  // A host path that starts with a slash also works as a DOS path, since C: is the host's root.
  file.OpenRead(root + "/here.txt");
  EXPECT_TRUE(file.IsOpen());
  file.Close();
  // Pseudo file systems stay out of the listing of the root.
  ASSERT_EQ(platform::ChangeDirectory("C:\\"), 0);
  const auto all = Listing(0x16);
  EXPECT_EQ(all.count("PROC"), 0u);
  EXPECT_EQ(all.count("SYS"), 0u);
  EXPECT_EQ(all.count("TMP"), 1u);
  // The working directory goes back first, so that the default map set up next starts from it.
  ASSERT_EQ(::chdir(previous), 0);
  platform::ConfigureDrives({}, error);
}

TEST(FatDrives, FilesAreReadThroughTheVolumeAndNeverWritten) {
  const std::string root = testing_support::MakeTempDirectory();
  const std::string image = root + "/disk.img";
  Spit(root + "/cat.txt", "DISK001:\r\n");
  const std::string make = "mkfs.fat -C " + image + " 1440 >/dev/null && mcopy -i " + image + " " + root +
                           "/cat.txt ::CATALOG.CAT";
  // The commands are joined, so a missing tool or a failed copy skips the test before any drive
  // has been mapped.
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mkfs.fat and mcopy are needed";
  std::string error;
  ASSERT_TRUE(platform::ConfigureDrives({{'A', image}}, error)) << error;
  platform::TextFile file;
  file.OpenRead("A:\\catalog.cat");
  ASSERT_TRUE(file.IsOpen()) << platform::TakeIOResult();
  EXPECT_EQ(file.Get(), 'D');
  file.Close();
  platform::ByteFile bytes;
  // Without a backslash after the colon the name is relative to the current directory of A:, here
  // its root. The 10 bytes are the 8 of DISK001: and the line end.
  bytes.Open("A:CATALOG.CAT");
  EXPECT_EQ(bytes.Size(), 10u);
  bytes.Close();
  file.Create("A:\\NEW.CAT");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(platform::TakeIOResult(), platform::kWriteProtected);
  platform::ConfigureDrives({}, error);
}

}  // namespace

namespace {

TEST(TodayDate, IsTheLocalDate) {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  const platform::DosDate today = platform::TodayDate();
  // The C library counts years from 1900 and months from 0, while DosDate holds both as people
  // write them.
  EXPECT_EQ(today.year, local.tm_year + 1900);
  EXPECT_EQ(today.month, local.tm_mon + 1);
  EXPECT_EQ(today.day, local.tm_mday);
}

}  // namespace

namespace {

// A volume whose root lists two entries and then meets damage.
class DamagedVolume : public platform::Volume {
 public:
  int Ready() override { return 0; }
  int ListDirectory(const platform::VolumePath&, std::vector<platform::VolumeEntry>& entries) override {
    entries = {{"A.TXT", 0x20, 0, 0, 1}, {"B.TXT", 0x20, 0, 0, 2}};
    // The entries are filled in although the call fails, which is the case that the search
    // functions have to handle.
    return platform::kSectorNotFound;
  }
  int FindDirectory(const platform::VolumePath& path, platform::VolumePath& names) override {
    names = path;
    return path.empty() ? 0 : platform::kPathNotFound;
  }
  int OpenFile(const platform::VolumePath&, std::unique_ptr<platform::VolumeFile>&) override { return 2; }
  int FindLabel(std::string&) override { return platform::kNoMoreFiles; }
  int CreateLabel(std::string_view) override { return platform::kWriteProtected; }
  int RenameLabel(std::string_view) override { return platform::kWriteProtected; }
  int FreeClusters(std::uint64_t& clusters) override {
    clusters = 0;
    return 0;
  }
  int GetGeometry(platform::Geometry&) override { return 0; }
  int HostPath(const platform::VolumePath&, bool, std::string&) override { return platform::kWriteProtected; }
};

TEST(FindEntries, DamageEndsTheListingAfterTheEntriesBeforeIt) {
  std::string error;
  ASSERT_TRUE(platform::ConfigureDrives({}, error));
  // Slot 5 is F:, counted from A: as 0. The volume goes straight into the drive table, after the
  // default map has been set up.
  platform::Drives[5].volume = std::make_unique<DamagedVolume>();
  ASSERT_EQ(platform::ChangeDirectory("F:\\"), 0);
  platform::SearchRecord record;
  // The search starts without an error even though the volume has already reported one. The code
  // is held back until A.TXT and B.TXT have been handed out.
  EXPECT_EQ(platform::FindFirstEntry("*.*", 0x12, record), 0);
  EXPECT_EQ(record.name, "A.TXT");
  EXPECT_EQ(platform::FindNextEntry(record), 0);
  EXPECT_EQ(record.name, "B.TXT");
  EXPECT_EQ(record.size, 2u);
  EXPECT_EQ(platform::FindNextEntry(record), platform::kSectorNotFound);
  platform::ConfigureDrives({}, error);
}

}  // namespace

TEST(DrivesRemembered, ADirectoryReportedOnceIsFoundAgainAfterItsNeighboursShiftItsAlias) {
  const std::string top = testing_support::MakeTempDirectory();
  std::filesystem::create_directories(top + "/longdirectoryname-b/inner");
  std::filesystem::create_directories(top + "/other");
  // Changing directory on C: also moves the process, as the check of the current path below shows,
  // so the starting point is kept and restored.
  const std::filesystem::path start = std::filesystem::current_path();
  std::string error;
  ASSERT_TRUE(platform::ConfigureDrives({}, error)) << error;
  ASSERT_EQ(platform::ChangeDirectory(top + "/longdirectoryname-b"), 0);
  const std::string remembered = platform::CurrentDirectory();
  ASSERT_NE(remembered.find("LONGDI~1"), std::string::npos) << remembered;
  // A new neighbour that sorts first takes the alias ~1.
  std::filesystem::create_directories(top + "/longdirectoryname-a");
  // Moving away first means that the way back really has to resolve the remembered path.
  ASSERT_EQ(platform::ChangeDirectory(top + "/other"), 0);
  // By its spelling alone LONGDI~1 would now be longdirectoryname-a. The path must still lead to
  // the directory for which it was reported.
  ASSERT_EQ(platform::ChangeDirectory(remembered), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(top + "/longdirectoryname-b"));
  EXPECT_TRUE(std::filesystem::exists("inner"));
  std::filesystem::current_path(start);
  platform::ConfigureDrives({}, error);
}
