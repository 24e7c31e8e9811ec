// The built program among what a Linux machine holds besides plain files: devices and FIFOs
// under the names of its files, signals during long work and during a save, and a kill -9 at
// any moment of a save.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/terminal_session.hpp"
#include "support/test_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::ReadFileBytes;
using testing_support::TerminalSession;

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// In a child process: runs the built program in `directory` with `arguments`, its output
// thrown away.
[[noreturn]] void ExecVolixIn(const std::string& directory, std::vector<std::string> arguments) {
  ::chdir(directory.c_str());
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  std::string binary = testing_support::VolixBinary();
  std::vector<char*> argv{binary.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(binary.c_str(), argv.data());
  ::_exit(127);
}

// The names in the directory that begin with a dot (temporaries), apart from "." and "..".
std::vector<std::string> HiddenNames(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.starts_with(".") && name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
  }
  return names;
}

// A catalog of `volumes` volumes of `files` entries each, written as the program writes it.
std::string MakeCatalog(int volumes, int files, const std::string& tag) {
  std::string text;
  for (int v = 0; v < volumes; ++v) {
    const std::string name = tag + std::to_string(v) + ":";
    text += "24   123904 0 F" + std::string(v + 1 < volumes ? "T" : "F") + "T" + name + "\r\n";
    text += "0        0 0 TFT\r\n" + name + "\r\n";
    for (int f = 0; f < files; ++f)
      text += "32     1234 5228 F" + std::string(f + 1 < files ? "T" : "F") + "FFILE" + std::to_string(f) + ".TXT\r\n";
  }
  return text;
}

// Runs the program headless in the directory with a time limit; answers its wait status as
// the shell gives it (124 when the limit was met).
int RunHeadless(const std::string& directory, const std::string& arguments) {
  const std::string command = "cd '" + directory + "' && timeout 120 '" + testing_support::VolixBinary() + "' " +
                              arguments + " > screens.txt 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A catalog that is a link to /dev/zero, or a FIFO, is not read: the Read dialog asks
// "New File? (Y/N)" at once, and a W under that name is refused with nothing changed. A FIFO
// as VOLIX.DEF does not hold up the start.
TEST(HostileSurroundings, SpecialFilesAsCatalogOrDefFileAreNeitherReadNorReplaced) {
  const std::string directory = testing_support::MakeTempDirectory();
  ASSERT_EQ(::symlink("/dev/zero", (directory + "/ZERO.CAT").c_str()), 0);
  ASSERT_EQ(::mkfifo((directory + "/FIFO.CAT").c_str(), 0644), 0);
  for (const char* name : {"ZERO.CAT", "FIFO.CAT"}) {
    EXPECT_EQ(RunHeadless(directory, std::string("--keys 'x<Enter><Snap>yW<Enter><Snap>' ") + name), 3) << name;
    const std::string screens = ReadFileBytes(directory + "/screens.txt");
    const std::size_t second = screens.find('\f');
    EXPECT_NE(screens.substr(0, second).find("New File? (Y/N)"), std::string::npos) << name << "\n" << screens;
    EXPECT_NE(screens.find("ACCESS DENIED", second), std::string::npos) << name << "\n" << screens;
  }
  struct stat info {};
  ASSERT_EQ(::lstat((directory + "/ZERO.CAT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::lstat((directory + "/FIFO.CAT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  ASSERT_EQ(::mkfifo((directory + "/VOLIX.DEF").c_str(), 0644), 0);
  EXPECT_EQ(RunHeadless(directory, "--keys 'x<Esc><Snap>'"), 3);
  EXPECT_NE(ReadFileBytes(directory + "/screens.txt").find("View"), std::string::npos);
  EXPECT_TRUE(HiddenNames(directory).empty());
}

// SIGTERM in the middle of reading a 4 GB catalog of zeros (which takes many seconds) ends the
// program at once, with the terminal given back.
TEST(HostileSurroundings, TerminationDuringALongCatalogReadEndsAtOnce) {
  TerminalSession session;
  const int file = ::open((session.directory + "/BIG.CAT").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  const bool sparse = ::ftruncate(file, off_t{4} << 30) == 0;
  ::close(file);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  session.Start("xterm-256color", {"BIG.CAT"});
  ASSERT_TRUE(session.WaitForText(25, 24, "Press any key to continue")) << session.Grid();
  session.Key(" ");
  ASSERT_TRUE(session.WaitForText(29, 8, "Read Catalog from disk")) << session.Grid();
  session.Settle();
  session.Send("\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Clock::time_point signalled = Clock::now();
  session.Signal(SIGTERM);
  const int status = session.WaitForEnd();
  // Generous for sanitizer builds; the read itself takes far longer even in a release build.
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(5));
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(session.altScreen);
  EXPECT_TRUE(session.InOrdinaryMode());
}

// SIGTERM in the middle of a tree read ends the read at its next directory: the shutdown path
// saves the catalog with the volume read before and without the one being read. The signal
// is sent as soon as the walk opens its first subdirectory, long before it has read the 2,000.
TEST(HostileSurroundings, TerminationDuringATreeReadEndsAtTheNextDirectory) {
  const std::string directory = testing_support::MakeTempDirectory();
  ASSERT_EQ(::mkdir((directory + "/small").c_str(), 0755), 0);
  WriteFileBytes(directory + "/small/FIRST.TXT", "1");
  ASSERT_EQ(::mkdir((directory + "/big").c_str(), 0755), 0);
  for (int i = 0; i < 2000; ++i) {
    const std::string sub = directory + "/big/D" + std::to_string(i);
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    WriteFileBytes(sub + "/LATER.TXT", "2");
  }
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (directory + "/big/D0").c_str(), IN_OPEN), 0);
  const pid_t child = ::fork();
  if (child == 0)
    ExecVolixIn(directory, {"--drive", "D=small", "--drive", "E=big", "--keys",
                            "x<Esc>U*<Enter>D:\\<Enter>*<Enter>E:\\<Enter><Esc><Esc>n"});
  char events[4096];
  ASSERT_GT(::read(watch, events, sizeof events), 0);
  ::kill(child, SIGTERM);
  ::close(watch);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const std::string saved = ReadFileBytes(directory + "/CATALOG.SAV");
  EXPECT_NE(saved.find("FIRST.TXT"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("LATER.TXT"), std::string::npos) << saved;
}

// A signal while "DISK WRITE ERROR - DISK FULL ?" waits for its key ends the program without
// leaving the save's temporary behind, and the catalog as it was.
// A tree read where the system allows few descriptors, as a tight hard limit does: the walk,
// its listings made ahead and the directories it leaves to close share them, and the catalog
// is the one read without a limit.
TEST(HostileSurroundings, AFewDescriptorsAllowedStillReadTheWholeTree) {
  const std::string directory = testing_support::MakeTempDirectory();
  ASSERT_EQ(::mkdir((directory + "/tree").c_str(), 0755), 0);
  // More directories than the workers hold ahead, so that they also rest while the walk catches up.
  for (int i = 0; i < 1200; ++i) {
    const std::string sub = directory + "/tree/D" + std::to_string(i);
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    WriteFileBytes(sub + "/F.TXT", "1");
  }
  const auto read = [&](const char* catalog, rlim_t descriptors) {
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit few{descriptors, descriptors};
      if (descriptors != 0) ::setrlimit(RLIMIT_NOFILE, &few);
      ExecVolixIn(directory, {"--drive", "D=tree", "--keys",
                              std::string("x<Esc>U*<Enter>D:\\<Enter><Esc>W") + catalog + "<Enter><Esc>y"});
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return ReadFileBytes(directory + "/" + catalog);
  };
  const std::string plain = read("PLAIN.CAT", 0);
  EXPECT_NE(plain.find("D1199"), std::string::npos);
  EXPECT_EQ(read("FEW.CAT", 48), plain);
  ASSERT_EQ(std::system(("rm -rf " + directory).c_str()), 0);
}

TEST(HostileSurroundings, ASignalDuringTheDiskFullMessageLeavesNoTemporary) {
  TerminalSession session;
  // Larger than the save's buffer, so that the failed write comes while the temporary is open.
  const std::string catalog = MakeCatalog(40, 500, "VOL");
  WriteFileBytes(session.directory + "/BIG.CAT", catalog);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  session.Start("xterm-256color", {"BIG.CAT"});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(session.WaitForText(25, 24, "Press any key to continue")) << session.Grid();
  session.Key(" ");
  ASSERT_TRUE(session.WaitForText(29, 8, "Read Catalog from disk")) << session.Grid();
  session.Key("\r");
  ASSERT_TRUE(session.WaitForText(3, 23, "View")) << session.Grid();
  session.Key("w");
  session.Key("\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.Row(23).find("DISK WRITE ERROR - DISK FULL ?") != std::string::npos; }))
      << session.Grid();
  EXPECT_FALSE(HiddenNames(session.directory).empty());  // the half-written temporary
  session.Signal(SIGHUP);
  const int status = session.WaitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
  EXPECT_TRUE(HiddenNames(session.directory).empty());
  EXPECT_EQ(ReadFileBytes(session.directory + "/BIG.CAT"), catalog);
}

// kill -9 at moments drawn with a fixed seed from the run of a program that reads one catalog
// and saves it again and again over another: the target is always the old catalog or the new
// one, whole, and one more save leaves no temporary of the processes killed.
TEST(HostileSurroundings, KillNineDuringSavesLeavesTheOldOrTheNewCatalogWhole) {
  const std::string directory = testing_support::MakeTempDirectory();
  const std::string old = MakeCatalog(40, 500, "OLD");
  const std::string fresh = MakeCatalog(40, 500, "NEW");
  WriteFileBytes(directory + "/SOURCE.CAT", fresh);
  std::string keys = "x<Esc>RSOURCE.CAT<Enter>";
  for (int i = 0; i < 6; ++i) keys += "WTARGET.CAT<Enter>";
  auto start = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      ::chdir(directory.c_str());
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      const std::string binary = testing_support::VolixBinary();
      ::execl(binary.c_str(), binary.c_str(), "--keys", keys.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return child;
  };
  // How long a whole run takes here: the moments are drawn from it.
  WriteFileBytes(directory + "/TARGET.CAT", old);
  const Clock::time_point began = Clock::now();
  int status = 0;
  ::waitpid(start(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  ASSERT_EQ(ReadFileBytes(directory + "/TARGET.CAT"), fresh);
  const auto run = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
  std::mt19937 random(16);
  int killedMidSave = 0;
  for (int attempt = 0; attempt < 30; ++attempt) {
    WriteFileBytes(directory + "/TARGET.CAT", old);
    const pid_t child = start();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % run.count()));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const std::string target = ReadFileBytes(directory + "/TARGET.CAT");
    EXPECT_TRUE(target == old || target == fresh) << "attempt " << attempt << ": " << target.size() << " bytes";
    killedMidSave += !HiddenNames(directory).empty();
  }
  EXPECT_GT(killedMidSave, 0) << "no kill met a save: the catalog is too small to show anything";
  WriteFileBytes(directory + "/TARGET.CAT", old);
  ::waitpid(start(), &status, 0);
  EXPECT_EQ(ReadFileBytes(directory + "/TARGET.CAT"), fresh);
  EXPECT_TRUE(HiddenNames(directory).empty());
}

}  // namespace
