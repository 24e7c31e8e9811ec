/*
 * Exercises the platform layer's text and byte files against a real file system, checking the
 * bytes, names, modes and result codes they leave. The fixture gives each of its tests a new
 * temporary directory as the current one, so short relative names land there. Results are mostly
 * checked with plain library and system calls, so that an error in the layer cannot hide itself.
 * Failures gather in one result code shared by the whole process: the first one stays until
 * TakeIOResult hands it over and clears it, and meanwhile reads and writes do nothing. Tests
 * therefore take the code after each expected failure before going on.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos.hpp"
#include "platform/ending_signal.hpp"
#include "support/screen_test.hpp"

namespace {

// Goes round the layer under test: the name must match in case, Ctrl-Z is an ordinary byte and no
// result code is touched. A missing file gives the same empty string as an empty one.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so it is flushed and closed before the function returns and the file
// can be opened at once.
void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Get answers a negative number at the end and also while a result code is pending, so a text that
// comes back short can mean either.
std::string ReadAll(platform::TextFile& file) {
  std::string text;
  for (int c = file.Get(); c >= 0; c = file.Get()) text += static_cast<char>(c);
  return text;
}

// The current directory and the pending result code belong to the process, so both are reset
// around each test.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TakeIOResult();
    directory_ = testing_support::MakeTempDirectory();
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    previous_ = here;
    ASSERT_EQ(::chdir(directory_.c_str()), 0);
    std::string error;
    ASSERT_TRUE(platform::ConfigureDrives({}, error));
  }
  void TearDown() override {
    // Going back first lets the next SetUp record the original directory and not this test's
    // temporary one.
    ASSERT_EQ(::chdir(previous_.c_str()), 0);
    std::string error;
    platform::ConfigureDrives({}, error);
    platform::TakeIOResult();
  }
  // The tests use directory_ after the chdir, so it has to be an absolute path.
  std::string directory_, previous_;
};

TEST_F(FilesTest, WrittenLinesReadBackByAnyCaseOfTheirName) {
  platform::TextFile out;
  out.Create("Catalog.cat");
  ASSERT_TRUE(out.IsOpen());
  // WriteLine ends its text with CR LF while Write adds nothing, hence the lone x at the end of
  // the file.
  out.WriteLine("DISK001:");
  out.Write("x");
  out.Close();
  EXPECT_EQ(platform::PendingIOResult(), 0);
  EXPECT_EQ(Slurp(directory_ + "/Catalog.cat"), "DISK001:\r\nx");

  platform::TextFile in;
  in.OpenRead("CATALOG.CAT");
  ASSERT_TRUE(in.IsOpen());
  // Peek must not consume: the same D has to come again as the first byte of ReadAll.
  EXPECT_EQ(in.Peek(), 'D');
  EXPECT_EQ(ReadAll(in), "DISK001:\r\nx");
  EXPECT_EQ(in.Peek(), -1);
  in.Close();
  in.OpenRead(directory_ + "/catalog.CAT");
  EXPECT_EQ(ReadAll(in), "DISK001:\r\nx");
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(FilesTest, LongFilesCrossTheBufferWhole) {
  std::string text;
  // Numbers of one to six digits shift the line ends against any buffer boundary. The text comes
  // to 1,488,890 bytes: 1,088,890 digits and 200,000 line ends of two bytes.
  for (int i = 0; i < 200000; ++i) text += std::to_string(i) + "\r\n";
  platform::TextFile out;
  out.Create("big.txt");
  for (int i = 0; i < 200000; ++i) out.WriteLine(std::to_string(i));
  out.Close();
  ASSERT_EQ(Slurp("big.txt"), text);
  platform::TextFile in;
  in.OpenRead("BIG.TXT");
  EXPECT_EQ(ReadAll(in), text);
}

// The next part of a file is read ahead while the reader takes the part before: a file closed
// meanwhile, and one opened after it, lose nothing and mix nothing up.
TEST_F(FilesTest, AFileClosedWhileItsNextPartIsReadAheadLeavesTheNextOneWhole) {
  // The letter at the start of each line tells the files apart, so a stray part of the first would
  // show in the comparison.
  std::string first, second;
  for (int i = 0; i < 100000; ++i) first += "A" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 100000; ++i) second += "B" + std::to_string(i) + "\r\n";
  Spit("first.txt", first);
  Spit("second.txt", second);
  // Whether the close meets a read still under way depends on timing, so a single round would
  // prove little.
  for (int round = 0; round < 20; ++round) {
    platform::TextFile in;
    in.OpenRead("FIRST.TXT");
    EXPECT_EQ(in.Get(), 'A');
    in.OpenRead("SECOND.TXT");  // closes the first
    EXPECT_EQ(ReadAll(in), second);
  }
}

TEST_F(FilesTest, CtrlZEndsATextFile) {
  // The literal is split because a hex escape takes every hex digit that follows, and C and D are
  // hex digits.
  Spit("z.txt", "AB\x1A" "CD");
  platform::TextFile in;
  in.OpenRead("Z.TXT");
  EXPECT_EQ(ReadAll(in), "AB");
}

TEST_F(FilesTest, MissingFilesAndDirectories) {
  // Code 2 means that the directory exists but the file does not, code 3 that the directory itself
  // is missing. An empty name counts as a missing file.
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"NONE.CAT", 2}, {"NODIR\\X.CAT", 3}, {"/no/such/dir/x", 3}, {"", 2}};
  for (const Case& c : cases) {
    platform::TextFile in;
    in.OpenRead(c.name);
    EXPECT_FALSE(in.IsOpen()) << c.name;
    // Taking the code here lets the byte file report its own failure; otherwise the first one
    // would stay.
    EXPECT_EQ(platform::TakeIOResult(), c.code) << c.name;
    platform::ByteFile bytes;
    bytes.Open(c.name);
    EXPECT_EQ(platform::TakeIOResult(), c.code) << c.name;
  }
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  platform::TextFile in;
  in.OpenRead("SUB");
  EXPECT_EQ(platform::TakeIOResult(), platform::kAccessDenied);
  platform::TextFile out;
  // A missing directory is reported by Create already, before anything is written.
  out.Create("NODIR\\NEW.CAT");
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(platform::TakeIOResult(), platform::kPathNotFound);
}

TEST_F(FilesTest, NewFilesKeepTheNameAsGivenInTheDirectoryFoundByAnyCase) {
  ASSERT_EQ(::mkdir("Cats", 0755), 0);
  platform::TextFile out;
  // The directory part is matched to Cats whatever its case, while the new file's own name keeps
  // the spelling given.
  out.Create("CATS\\New.Cat");
  out.WriteLine("x");
  out.Close();
  EXPECT_EQ(platform::PendingIOResult(), 0);
  EXPECT_EQ(Slurp("Cats/New.Cat"), "x\r\n");
}

TEST_F(FilesTest, PendingResultStopsReadsAndWritesButNotOpenOrClose) {
  Spit("a.txt", "abc");
  platform::SetIOResult(platform::kDiskReadError);
  platform::SetIOResult(platform::kFileNotFound);  // the first failure stays
  platform::TextFile in;
  in.OpenRead("A.TXT");
  EXPECT_TRUE(in.IsOpen());
  EXPECT_EQ(in.Get(), -1);
  EXPECT_EQ(platform::TakeIOResult(), platform::kDiskReadError);
  EXPECT_EQ(platform::TakeIOResult(), 0);
  // The refused Get consumed nothing: once the code is taken, reading goes on with the first byte.
  EXPECT_EQ(in.Get(), 'a');
  platform::SetIOResult(platform::kDiskReadError);
  EXPECT_EQ(in.Peek(), -1);
  platform::TakeIOResult();
  EXPECT_EQ(in.Get(), 'b');

  Spit("old.cat", "old");
  platform::TextFile out;
  out.Create("OLD.CAT");
  out.Write("new");
  platform::SetIOResult(platform::kDiskReadError);
  out.Write("more");
  out.Close();
  // A save with a write left out must not replace the old file.
  EXPECT_EQ(Slurp("old.cat"), "old");
  // Close ran with the code pending and neither cleared nor changed it.
  EXPECT_EQ(platform::TakeIOResult(), platform::kDiskReadError);

  platform::ByteFile bytes;
  bytes.Open("A.TXT");
  platform::SetIOResult(platform::kDiskReadError);
  char b[4] = {};
  // A refused Read answers 0 and does not move the position, so the second call still gets all
  // three bytes.
  EXPECT_EQ(bytes.Read(b, 3), 0u);
  platform::TakeIOResult();
  EXPECT_EQ(bytes.Read(b, 3), 3u);
}

TEST_F(FilesTest, AFailedSaveLeavesTheOldFileByteForByte) {
  std::string old(5000, 'o');
  Spit("keep.cat", old);
  ASSERT_EQ(::chmod("keep.cat", 0640), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered, so an ordinary process may raise it again. The save needs
  // 100,000 lines of 27 bytes, 2,700,000 in all, and so hits the limit part way. A write beyond it
  // fails with EFBIG only if SIGXFSZ does not end the process first.
  small.rlim_cur = 100000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  platform::TextFile out;
  out.Create("KEEP.CAT");
  for (int i = 0; i < 100000; ++i) out.WriteLine("a line of the new catalog");
  out.Close();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(platform::TakeIOResult(), platform::kDiskWriteError);
  EXPECT_EQ(Slurp("keep.cat"), old);
  // No temporary file is left beside it.
  EXPECT_EQ(::system("test \"$(ls -A | wc -l)\" = 1"), 0);

  // The same object must be usable again after its failed save.
  out.Create("KEEP.CAT");
  out.WriteLine("new");
  out.Close();
  EXPECT_EQ(platform::TakeIOResult(), 0);
  EXPECT_EQ(Slurp("keep.cat"), "new\r\n");
  struct stat info {};
  ASSERT_EQ(::stat("keep.cat", &info), 0);
  // The name now stands for a newly saved file, so the old mode has to be carried over; one made
  // with default permissions would hardly come out as 0640.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(FilesTest, AFileNeverClosedLeavesTheOldOneAndNoTemporary) {
  Spit("keep.cat", "old");
  {
    // The inner block destroys the object without a Close, which must discard the save and not
    // complete it.
    platform::TextFile out;
    out.Create("KEEP.CAT");
    out.Write("half a catalog");
  }
  EXPECT_EQ(Slurp("keep.cat"), "old");
  // The -A option lists dot files as well, as the temporaries are; a count of 1 leaves room for
  // keep.cat alone.
  EXPECT_EQ(::system("test \"$(ls -A | wc -l)\" = 1"), 0);
}

TEST_F(FilesTest, ReadOnlyTargetsAndDirectoriesRefuseTheSave) {
  Spit("ro.cat", "ro");
  // A rename asks for write permission on the directory, not on the file it replaces, so the
  // read-only mode has to be looked at before the save begins.
  ASSERT_EQ(::chmod("ro.cat", 0444), 0);
  ASSERT_EQ(::mkdir("dir", 0755), 0);
  for (const char* name : {"RO.CAT", "DIR"}) {
    platform::TextFile out;
    out.Create(name);
    EXPECT_FALSE(out.IsOpen()) << name;
    EXPECT_EQ(platform::TakeIOResult(), platform::kAccessDenied) << name;
  }
  EXPECT_EQ(Slurp("ro.cat"), "ro");
}

TEST_F(FilesTest, SavingThroughALinkReplacesTheFileItPointsTo) {
  Spit("real.cat", "old");
  // Renaming over the link's own name would turn it into a plain file and leave real.cat old, so
  // both the target's text and the link's type are checked.
  ASSERT_EQ(::symlink("real.cat", "link.cat"), 0);
  platform::TextFile out;
  out.Create("LINK.CAT");
  out.Write("new");
  out.Close();
  EXPECT_EQ(Slurp("real.cat"), "new");
  struct stat info {};
  ASSERT_EQ(::lstat("link.cat", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// The names in the current directory, in order.
std::string Listing() {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(".")) {
    while (const dirent* entry = ::readdir(listing))
      if (entry->d_name[0] != '.' || (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != ".."))
        names.emplace_back(entry->d_name);
    ::closedir(listing);
  }
  // readdir promises no order. Callers compare whole strings, in which each name, the last
  // included, is followed by a space.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// A number of a process that has ended.
pid_t DeadProcess() {
  // waitpid matters here: until it is reaped, an ended child still holds its number and can pass
  // for a live process.
  const pid_t child = ::fork();
  // _exit leaves out the exit handlers and buffered output the child inherited from the test
  // program.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string HostName() {
  // The last byte is never offered to gethostname, so the name stays terminated even when it is
  // cut short.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Devices, FIFOs and links to them are neither replaced by a save nor opened by a read, which
// would block on a FIFO and read a device for ever. The device is made here, never in /dev.
TEST_F(FilesTest, SpecialFilesAreNeitherReplacedNorRead) {
  ASSERT_EQ(::mkfifo("fifo.cat", 0644), 0);
  ASSERT_EQ(::symlink("fifo.cat", "tofifo.cat"), 0);
  // A link to nothing is refused too. Were it followed, missing.cat would appear and the listing
  // would differ.
  ASSERT_EQ(::symlink("missing.cat", "dangling.cat"), 0);
  std::vector<std::string> names = {"FIFO.CAT", "TOFIFO.CAT", "DANGLING.CAT", "SOCKET.CAT"};
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket.cat");
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Making a device needs privileges. Without them the other kinds are still tried, and the test
  // reports itself skipped only at the end.
  const bool devices = ::mknod("null.cat", S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (devices) {
    ASSERT_EQ(::symlink("null.cat", "tonull.cat"), 0);
    names.insert(names.end(), {"NULL.CAT", "TONULL.CAT"});
  }
  const std::string before = Listing();
  for (const std::string& name : names) {
    platform::TextFile out;
    out.Create(name);
    EXPECT_FALSE(out.IsOpen()) << name;
    EXPECT_EQ(platform::TakeIOResult(), platform::kAccessDenied) << name;
    platform::TextFile in;
    in.OpenRead(name);
    EXPECT_FALSE(in.IsOpen()) << name;
    // For reads just some failure is required, not a particular code.
    EXPECT_NE(platform::TakeIOResult(), 0) << name;
  }
  EXPECT_EQ(Listing(), before);
  ::close(socket);
  struct stat info {};
  // The listing compares names only; a special file replaced by a plain one of the same name shows
  // up in its type alone.
  ASSERT_EQ(::lstat("socket.cat", &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  ASSERT_EQ(::lstat("fifo.cat", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  if (devices) {
    ASSERT_EQ(::lstat("null.cat", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  } else {
    GTEST_SKIP() << "mknod is refused here: devices not tried";
  }
}

// A temporary says whose it is. A save removes those of its target that processes of this host
// left when they died, and nothing else; a signal's shutdown path removes those of saves under way.
TEST_F(FilesTest, TemporariesNameTheirMakerAndOnlyDeadOnesOfTheTargetAreRemoved) {
  const std::string host = HostName();
  const std::string dead = std::to_string(DeadProcess());
  // Each temporary here differs from a removable one in a single part. The host with an x added
  // shows that the host must match whole, not just at its start.
  const std::vector<std::string> kept = {
      ".keep.cat.volix-" + host + "-1.tmp",             // a live process
      ".keep.cat.volix-" + host + "x-" + dead + ".tmp",  // another host
      ".other.cat.volix-" + host + "-" + dead + ".tmp",  // another target
      ".keep.cat.volix-" + host + "-" + dead + ".bak",
      "keep.cat",
  };
  for (const std::string& name : kept) Spit(name, "x");
  Spit(".keep.cat.volix-" + host + "-" + dead + ".tmp", "left by a killed save");
  platform::TextFile out;
  out.Create("KEEP.CAT");
  // The save's own temporary exists from Create on, and carries the name found on disk, keep.cat,
  // not the KEEP.CAT that was asked for.
  const std::string mine = ".keep.cat.volix-" + host + "-" + std::to_string(::getpid()) + ".tmp";
  std::vector<std::string> expected = kept;
  expected.push_back(mine);
  std::sort(expected.begin(), expected.end());
  std::string names;
  for (const std::string& name : expected) names += name + " ";
  EXPECT_EQ(Listing(), names);
  out.Write("new");
  platform::RemoveUnfinishedFiles();
  EXPECT_EQ(::access(mine.c_str(), F_OK), -1);
  // The temporary is gone by now, so Close has nothing to put in place; whatever code it leaves is
  // dropped, and only the old text counts.
  out.Close();
  platform::TakeIOResult();
  EXPECT_EQ(Slurp("keep.cat"), "x");
}

namespace {

// Runs `save` in a child of its own, with source.cat bind-mounted on mounted.cat in a mount
// namespace of its own, so that nothing outside sees the mount. Answers the child's status,
// its process (the temporaries carry it), and whether bind mounts could be made at all.
struct MountedSave {
  int status = 0;
  pid_t process = -1;
  bool mounted = true;
};
template <typename Save>
MountedSave SaveOverBindMount(Save save) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Mounts can spread between namespaces, so the whole tree is made private before the bind
    // mount; otherwise the mount could appear outside the child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("source.cat", "mounted.cat", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    ::_exit(save());
  }
  int status = 0;
  // A child that was killed counts as mounted with status -1, so the caller fails instead of
  // skipping.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {-1, child, true};
  // Status 77 is reserved for "could not mount", and a save may return it too when a mount step of
  // its own is refused.
  return {WEXITSTATUS(status), child, WEXITSTATUS(status) != 77};
}

}  // namespace

// A bind-mounted file cannot be renamed over: its bytes are written in place and read back.
TEST_F(FilesTest, ABindMountedCatalogIsWrittenInPlace) {
  Spit("source.cat", "old catalog");
  // A bind mount needs an existing file to sit on.
  Spit("mounted.cat", "");
  // A failed expectation in the child would not reach the parent's test result, so the save
  // answers through its exit status.
  const MountedSave first = SaveOverBindMount([] {
    platform::TextFile out;
    out.Create("MOUNTED.CAT");
    out.WriteLine("the new catalog");
    out.Close();
    return platform::TakeIOResult() == 0 && Slurp("mounted.cat") == "the new catalog\r\n" ? 0 : 1;
  });
  if (!first.mounted) GTEST_SKIP() << "no bind mounts here";
  EXPECT_EQ(first.status, 0);
  // The mount ended with the child, and the new text in source.cat shows that the bytes went into
  // the mounted file itself.
  EXPECT_EQ(Slurp("source.cat"), "the new catalog\r\n");
  EXPECT_EQ(Listing(), "mounted.cat source.cat ");

  // The mount turned read-only while the save was written: the in-place write fails, the
  // message says why, and the temporary stays as the complete new catalog.
  const MountedSave second = SaveOverBindMount([] {
    platform::TextFile out;
    out.Create("MOUNTED.CAT");
    out.WriteLine("a newer catalog");
    if (::mount(nullptr, "mounted.cat", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return 77;
    out.Close();
    return platform::TakeIOResult() == platform::kWriteProtected ? 0 : 1;
  });
  if (!second.mounted) GTEST_SKIP() << "no read-only bind mounts here";
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(Slurp("source.cat"), "the new catalog\r\n");
  // The child made the temporary, so its process number is in the name, not this process's.
  const std::string kept = ".mounted.cat.volix-" + HostName() + "-" + std::to_string(second.process) + ".tmp";
  EXPECT_EQ(Slurp(kept), "a newer catalog\r\n");
}

// Long work takes a recorded ending signal at its next step: a text file's next part read or
// written, an archive's next read, a tree walk's next directory. The shutdown path is the
// program's; here it removes the temporaries, as the program's does, and ends the process
// with a status that says it ran.
TEST_F(FilesTest, LongWorkTakesAnEndingSignalAtItsNextStep) {
  Spit("data.bin", std::string(300000, 'x'));
  struct Case {
    const char* what;
    void (*work)();
  } cases[] = {
      {"text read", [] {
         platform::TextFile in;
         in.OpenRead("DATA.BIN");
         while (in.Get() >= 0) {
         }
       }},
      {"text write", [] {
         platform::TextFile out;
         out.Create("OUT.CAT");
         for (int i = 0; i < 100000; ++i) out.WriteLine("a line of a large catalog");
       }},
      {"archive read", [] {
         platform::ByteFile in;
         in.Open("DATA.BIN");
         char bytes[16];
         in.Read(bytes, sizeof bytes);
       }},
      {"tree walk", [] {
         platform::SearchRecord record;
         platform::FindFirstEntry("*.*", 0x16, record);
       }},
  };
  // EXPECT_EXIT runs its statement in a child process, so the handler and the recorded signal do
  // not carry over to the next case. Status 40 means the handler ran with SIGTERM; 1 means the
  // work finished without noticing the signal.
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          platform::EndingSignalHandler = [](int signal) {
            platform::RemoveUnfinishedFiles();
            std::_Exit(signal == SIGTERM ? 40 : 41);
          };
          platform::RecordEndingSignal(SIGTERM);
          c.work();
          std::_Exit(1);
        },
        testing::ExitedWithCode(40), "")
        << c.what;
  }
  // The interrupted text write leaves neither OUT.CAT nor its temporary.
  EXPECT_EQ(Listing(), "data.bin ");
}

TEST_F(FilesTest, ByteFilesSeekAndKnowSizesAbove4GiB) {
  Spit("data.bin", "0123456789");
  platform::ByteFile bytes;
  bytes.Open("DATA.BIN");
  ASSERT_TRUE(bytes.IsOpen());
  EXPECT_EQ(bytes.Size(), 10u);
  bytes.Seek(6);
  char b[8] = {};
  // Four of the eight bytes asked for remain after offset 6. A short count, like the 0 beyond the
  // end below, is no failure and sets no code.
  EXPECT_EQ(bytes.Read(b, 8), 4u);
  EXPECT_EQ(std::string(b, 4), "6789");
  EXPECT_EQ(bytes.Position(), 10u);
  bytes.Seek(100);
  EXPECT_EQ(bytes.Read(b, 8), 0u);
  EXPECT_EQ(platform::PendingIOResult(), 0);

  const int descriptor = ::open("huge.bin", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(descriptor, 0);
  // ftruncate sets the length without writing data. The size is 5,368,709,127 bytes; cut to 32
  // bits it would read 1,073,741,831, so a narrow size cannot pass.
  const bool sparse = ::ftruncate(descriptor, (off_t{5} << 30) + 7) == 0;
  ::close(descriptor);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  platform::ByteFile huge;
  huge.Open("HUGE.BIN");
  EXPECT_EQ(huge.Size(), (std::uint64_t{5} << 30) + 7);
}

TEST(ErrnoCodes, Table) {
  // The direction decides the code for EIO, the one error listed both ways: 100 when reading, 160
  // when writing.
  struct Case {
    int error;
    bool writing;
    int code;
  } cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EMFILE, false, 4},  {EACCES, true, 5},   {EPERM, false, 5},
      {ENOSPC, true, 101}, {EFBIG, true, 101}, {EDQUOT, true, 101}, {EROFS, true, 150},  {ENXIO, false, 152},
      {ENOMEDIUM, false, 152}, {EIO, false, 100}, {EIO, true, 160}, {EBUSY, true, 5}, {EXDEV, true, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::DosCodeOfErrno(c.error, c.writing), c.code) << "errno " << c.error << " writing " << c.writing;
}

}  // namespace
