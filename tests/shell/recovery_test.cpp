/*
 * Checks that unsaved catalog changes survive a termination signal. The signal handler only
 * records the signal; the next call that looks for a key runs EndOnSignal, which writes a changed
 * catalog under a free recovery name, reports on standard error and dies by the same signal. Tests
 * of that path run in a child process, as the process really ends. The catalog tree, its name and
 * its changed flag are globals, so the fixture builds a fresh root and frees it afterwards.
 */
#include "shell/recovery.hpp"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "platform/dos.hpp"
#include "platform/ending_signal.hpp"
#include "platform/screen.hpp"
#include "print/print_command.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

using testing_support::DirectoryScreenTest;
using testing_support::ReadFileBytes;

namespace {

// The first of the three letters before the name tells whether a comment line follows the record:
// T for the volume and the nameless second record, F for README.TXT.
const std::string kCatalog =
    "24   123904 0 TFTWORK1:\r\n"
    "Backup of work files\r\n"
    "0        0 0 TFT\r\n"
    "WORK1:\r\n"
    "32     1234 5228 FFFREADME.TXT\r\n";

class RecoveryTest : public DirectoryScreenTest {
 protected:
  void SetUp() override {
    DirectoryScreenTest::SetUp();
    catalog::NewCatalog();
  }
  void TearDown() override {
    catalog::FreeSubtree(catalog::CatalogRoot);
    // The root is cleared after its nodes are freed, so nothing can follow a pointer to freed
    // memory.
    catalog::CatalogRoot = nullptr;
    DirectoryScreenTest::TearDown();
  }
  // A catalog of one volume, changed since it was read.
  void ChangedCatalog() {
    catalog::CatalogNode* volume = catalog::NewNode();
    volume->name = "WORK1:";
    // 0x18 is the 24 that starts the volume's line in the saved file.
    volume->attributes = 0x18;
    volume->size = 123904;
    catalog::InsertChildSorted(volume, catalog::CatalogRoot);
    // EndOnSignal goes by this flag: without it no recovery file is written.
    catalog::CatalogChanged = true;
  }
};

// The extension becomes SAV, then SV1, SV2 and so on until the name differs from the catalog,
// definition and list files. With disks.sav and DISKS.SV1 taken, DISKS.CAT gives DISKS.SV2, so
// case does not count. Only a dot behind the last backslash starts an extension, and an empty name
// falls back to CATALOG.
TEST_F(RecoveryTest, NameAvoidsTheFilesTheUserNamed) {
  struct Case {
    const char* catalog;
    const char* defFile;
    const char* listFile;
    const char* recovery;
  } cases[] = {
      {"CATALOG.CAT", "VOLIX.DEF", "VOLIX.LST", "CATALOG.SAV"},
      {"FLOPPIES", "VOLIX.DEF", "VOLIX.LST", "FLOPPIES.SAV"},
      {"DISKS.SAV", "VOLIX.DEF", "VOLIX.LST", "DISKS.SV1"},
      {"DISKS.CAT", "disks.sav", "DISKS.SV1", "DISKS.SV2"},
      {"DISKS.SAV", "DISKS.SV1", "DISKS.SV2", "DISKS.SV3"},
      {"SUB.DIR\\DISKS", "VOLIX.DEF", "VOLIX.LST", "SUB.DIR\\DISKS.SAV"},
      {"", "VOLIX.DEF", "VOLIX.LST", "CATALOG.SAV"},
  };
  for (const Case& c : cases) {
    catalog::CurrentCatalogName = c.catalog;
    settings::Settings.defFileName = c.defFile;
    print::listFileName = c.listFile;
    EXPECT_EQ(shell::RecoveryFileName(), c.recovery) << c.catalog << " " << c.defFile << " " << c.listFile;
  }
}

TEST_F(RecoveryTest, RecoveryFileHoldsTheWholeCatalog) {
  std::ofstream(directory_ + "/CATALOG.CAT", std::ios::binary) << kCatalog;
  platform::TextFile file;
  file.OpenRead("CATALOG.CAT");
  catalog::ReadCatalogChain(catalog::CatalogRoot, file);
  file.Close();
  catalog::CurrentCatalogName = "CATALOG.CAT";
  std::string hostPath;
  EXPECT_EQ(shell::WriteRecoveryFile(hostPath), 0);
  EXPECT_EQ(hostPath, directory_ + "/CATALOG.SAV");
  EXPECT_EQ(ReadFileBytes(directory_ + "/CATALOG.SAV"), kCatalog);
  // The recovery file stands beside the catalog, whose own bytes must stay as they were.
  EXPECT_EQ(ReadFileBytes(directory_ + "/CATALOG.CAT"), kCatalog);
}

// A signal can come on a full disk: the failure is answered for the message on standard
// error, and nothing waits for a key on a screen that is being given back.
TEST_F(RecoveryTest, RecoveryFileThatCannotBeWrittenWholeAnswersTheFailure) {
  for (int i = 19999; i >= 10000; --i) {  // more than the file's buffer holds; each goes first
    catalog::CatalogNode* volume = catalog::NewNode();
    // The numbers all have five digits, so their order as text is their order as numbers, and
    // counting down puts a new volume before the earlier ones.
    volume->name = "VOLUME" + std::to_string(i);
    volume->comment.assign("a comment on the volume");
    catalog::InsertChildSorted(volume, catalog::CatalogRoot);
  }
  catalog::CurrentCatalogName = "BIG.CAT";
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A file size limit of 1024 bytes stands in for the full disk. Only the soft limit is lowered,
  // so the process may raise it again.
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  int result = 0;
  std::string hostPath;
  // The script is empty: a wait for a key would stop the run and make ended false.
  const bool ended = Run("", [&] { result = shell::WriteRecoveryFile(hostPath); });
  // Restored before the checks, as the limit holds for any file this process writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, platform::kDiskWriteError);
  // A file cut short must not stay behind and pass for a whole catalog.
  EXPECT_FALSE(std::filesystem::exists(directory_ + "/BIG.SAV"));
}

// The handler only records; the next wait for a key runs the shutdown path, which writes the
// changed catalog, says where it is and ends by the signal.
TEST_F(RecoveryTest, SignalEndsAtTheNextKeyWaitWithTheCatalogSaved) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // The statement runs in a child process. Its changes to globals are lost to the parent, but
    // the file it writes stays on disk and can be read below.
    EXPECT_EXIT(
        {
          ChangedCatalog();
          catalog::CurrentCatalogName = "MINE.CAT";
          platform::EndingSignalHandler = shell::EndOnSignal;
          platform::CatchEndingSignals();
          Run("x", [&] {
            std::raise(signal);
            // raise returns once the handler has run, so reaching this line shows that the signal
            // did not end the process at once. Status 1 here, or 2 after the run, fails the test,
            // which accepts only death by the signal.
            if (platform::EndingSignal != signal) std::_Exit(1);  // still running: only recorded
            platform::GetKey();
          });
          std::_Exit(2);
        },
        testing::KilledBySignal(signal), "the unsaved catalog was written to .*/MINE\\.SAV");
    EXPECT_EQ(ReadFileBytes(directory_ + "/MINE.SAV"), "24   123904 0 FFFWORK1:\r\n") << signal;
    // A file left here would let the next signal pass even if it wrote nothing.
    std::remove((directory_ + "/MINE.SAV").c_str());
  }
}

TEST_F(RecoveryTest, UnchangedCatalogEndsWithoutARecoveryFile) {
  EXPECT_EXIT(
      {
        ChangedCatalog();
        catalog::CatalogChanged = false;
        platform::EndingSignalHandler = shell::EndOnSignal;
        platform::CatchEndingSignals();
        Run("x", [] {
          std::raise(SIGTERM);
          // A mere look for a key must run the shutdown as well; the tests beside this one use
          // GetKey and WaitForKey.
          platform::KeyWaiting();
        });
        std::_Exit(2);
      },
      testing::KilledBySignal(SIGTERM), "ended by a termination signal\n$");
  EXPECT_FALSE(std::ifstream(directory_ + "/CATALOG.SAV").good());
}

// The directory GONE does not exist, so the recovery file cannot be created. The user must still
// be told, and the process must still die by the signal.
TEST_F(RecoveryTest, FailedRecoveryWriteIsSaidAndTheExitStillComes) {
  EXPECT_EXIT(
      {
        ChangedCatalog();
        catalog::CurrentCatalogName = "GONE\\MINE.CAT";
        platform::EndingSignalHandler = shell::EndOnSignal;
        platform::CatchEndingSignals();
        Run("x", [] {
          std::raise(SIGHUP);
          platform::WaitForKey();
        });
        std::_Exit(2);
      },
      testing::KilledBySignal(SIGHUP), "could not be written to .*MINE\\.SAV: ");
}

// Through the program: a comment typed in the browser, then SIGTERM from a command started
// by the Os-shell; the program ends at its next key wait.
TEST_F(RecoveryTest, ProgramSavesTheCatalogWhenTerminated) {
  std::ofstream(directory_ + "/CATALOG.CAT", std::ios::binary) << kCatalog;
  // PPID is the process that started the script, so the signal reaches the program only when it is
  // the script's direct parent.
  std::ofstream(directory_ + "/term.sh") << "#!/bin/sh\nkill -TERM $PPID\n";
  const std::string command = "cd '" + directory_ + "' && chmod +x term.sh && COMSPEC='" + directory_ +
                              "/term.sh' '" + testing_support::VolixBinary() +
                              "' --keys '<Enter><Enter>VCnew note<Enter>O' >/dev/null 2>err.txt; echo $? >status.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // A shell reports death by a signal as 128 plus its number: SIGTERM is 15, which gives 143.
  EXPECT_EQ(ReadFileBytes(directory_ + "/status.txt"), "143\n");
  // The shell adds its own word on the signal after ours.
  const std::string said = ReadFileBytes(directory_ + "/err.txt");
  EXPECT_TRUE(said.starts_with("volix: ended by a termination signal; the unsaved catalog was written to " +
                               directory_ + "/CATALOG.SAV\n"))
      << said;
  EXPECT_EQ(ReadFileBytes(directory_ + "/CATALOG.CAT"), kCatalog);
  std::string expected = kCatalog;
  // The new comment turns the record's first letter to T and adds its line behind it. README.TXT
  // is the last record, so that line is simply appended.
  expected.replace(expected.find("FFFREADME"), 3, "TFF");
  EXPECT_EQ(ReadFileBytes(directory_ + "/CATALOG.SAV"), expected + "new note\r\n");
}

}  // namespace
