// Saves that fail: the catalog, the DEF file and the list file written through the program
// while a fault is on (a file-size limit met at every point of the file, a directory that may
// not be written, a directory that has gone). The fault is switched on and off from inside the
// run by the command that the Os-shell starts, so that one run shows the failed save, the old
// file as it was at that moment, and then a save of the same data once the fault is off.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/screen_test.hpp"

using testing_support::ReadFileBytes;

namespace {

namespace fs = std::filesystem;

enum class Fault { None, SizeLimit, ReadOnlyDirectory, DirectoryGone };

// Which file is saved, with the keys around the save. Each script starts at the title screen
// of a run on the catalog SUB\CATALOG.CAT, and the Os-shell (O in the browser) toggles the
// fault: the first call switches it on, the second copies the file as the failed save left it
// and switches the fault off.
struct Save {
  const char* name;
  const char* test;  // the name of its test
  const char* file;  // in SUB
  const char* keys;
  friend void PrintTo(const Save& save, std::ostream* out) { *out << save.name; }
};

const Save kSaves[] = {
    {"catalog", "Catalog", "CATALOG.CAT", "<Enter><Enter>VCchanged<Enter>O<Esc>W<Enter><Snap>xVO<Esc>W<Enter><Esc>Y"},
    {"DEF file", "DefFile", "VOLIX.DEF", "<Enter><Enter>VO<Esc>SDSUB\\VOLIX.DEF<Enter>TW<Snap>x<Esc>VO<Esc>SW<Esc><Esc>Y"},
    {"list file", "ListFile", "LIST.LST", "<Enter><Enter>VOPdSUB\\LIST.LST<Enter><Snap>xOPdSUB\\LIST.LST<Enter><Esc><Esc>Y"},
};

// A catalog of 40 volumes, big enough that the writer flushes more than once.
std::string OldCatalog() {
  std::string text;
  for (int v = 0; v < 40; ++v) {
    const std::string name = "DISK" + std::to_string(100 + v);
    text += "24   123904 0 TTT" + name + ":\r\nvolume comment " + std::to_string(v) + "\r\n";
    text += "0        0 0 TFT\r\n" + name + ":\r\n";
    for (int f = 0; f < 6; ++f)
      text += "32     " + std::to_string(1000 + f) + " 5228 F" + (f < 5 ? "T" : "F") + "FFILE" + std::to_string(f) + ".TXT\r\n";
  }
  text.replace(text.rfind("TTTDISK"), 3, "TFT");
  return text;
}

class FaultInjectionTest : public ::testing::TestWithParam<Save> {
 protected:
  void SetUp() override { FreshDirectory(); }
  void TearDown() override { RemoveDirectory(); }
  // A new directory in place of the last one: SUB with its old catalog, DEF and list files.
  void FreshDirectory() {
    if (!directory_.empty()) RemoveDirectory();
    directory_ = testing_support::MakeTempDirectory();
    fs::create_directory(directory_ + "/SUB");
    Put("SUB/CATALOG.CAT", OldCatalog());
    Put("SUB/VOLIX.DEF", "an old DEF file\r\n");
    Put("SUB/LIST.LST", "an old list file\r\n");
  }
  void RemoveDirectory() {
    std::system(("chmod -R u+w '" + directory_ + "' 2>/dev/null").c_str());
    fs::remove_all(directory_);
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(directory_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const { return ReadFileBytes(directory_ + "/" + name); }

  // Runs the program with the save's keys; `limit` is the file-size limit in bytes while the
  // fault is on. Answers the exit status; the snapshots go to screen.txt.
  int RunSave(const Save& save, Fault fault, long limit = 0) {
    std::string on, off;
    switch (fault) {
      case Fault::None: break;
      case Fault::SizeLimit:
        on = "prlimit --pid $PPID --fsize=" + std::to_string(limit) + ":";
        off = "prlimit --pid $PPID --fsize=unlimited:";
        break;
      case Fault::ReadOnlyDirectory: on = "chmod a-w SUB"; off = "chmod u+w SUB"; break;
      case Fault::DirectoryGone: on = "mv SUB GONE"; off = "mv GONE SUB"; break;
    }
    const std::string copy = std::string("cp ") + (fault == Fault::DirectoryGone ? "GONE/" : "SUB/") + save.file + " after.bin";
    // The command inherits the program's size limit; it lifts its own before it copies.
    Put("shell.sh", "#!/bin/sh\nulimit -f unlimited\ncd '" + directory_ + "'\nif [ -e fault.on ]; then " + copy +
                        "; (ls SUB || ls GONE) > left.txt 2>/dev/null; " +
                        (off.empty() ? ":" : off) + "; rm fault.on; else " + (on.empty() ? ":" : on) + "; touch fault.on; fi\n");
    Put("keys.txt", save.keys);
    // Root writes into any directory: the run that needs a read-only one drops to nobody.
    std::string runAs;
    if (fault == Fault::ReadOnlyDirectory && geteuid() == 0) {
      std::system(("chown -R 65534:65534 '" + directory_ + "' && chmod 755 '" + directory_ + "'").c_str());
      runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    // The snapshots go through a pipe to a process of their own, out of reach of the limit.
    const std::string command = "cd '" + directory_ + "' && chmod +x shell.sh && { COMSPEC='" + directory_ + "/shell.sh' " +
                                runAs + "'" + testing_support::VolixBinary() +
                                "' --keys-file keys.txt 'SUB\\CATALOG.CAT' 2>/dev/null; echo $? > status.txt; } | cat > screen.txt";
    std::system(command.c_str());
    return std::atoi(Get("status.txt").c_str());
  }

  std::string directory_;
};

// Under root the read-only case runs the program as nobody, which needs the built program to
// lie where nobody may reach it (a checkout under /root does not).
bool NobodyCanRunTheProgram() {
  const std::string check = "setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" +
                            testing_support::VolixBinary() + "' 2>/dev/null";
  return std::system(check.c_str()) == 0;
}

TEST_P(FaultInjectionTest, AFailedSaveLeavesTheOldFileAndTheDataForTheNextSave) {
  const bool readOnlyCaseRuns = geteuid() != 0 || NobodyCanRunTheProgram();
  const Save& save = GetParam();
  // What the save writes when nothing goes wrong, made by the same keys without a fault.
  EXPECT_EQ(RunSave(save, Fault::None), 0) << save.name;
  const std::string reference = Get(std::string("SUB/") + save.file);
  ASSERT_FALSE(reference.empty()) << save.name;
  const long size = static_cast<long>(reference.size());
  struct Case {
    Fault fault;
    long limit;
    const char* what;
  } cases[] = {
      {Fault::SizeLimit, 0, "a size limit of no bytes"},
      {Fault::SizeLimit, 1, "a size limit of one byte"},
      {Fault::SizeLimit, size / 2, "a size limit at half the file"},
      {Fault::SizeLimit, size - 1, "a size limit one byte short"},
      {Fault::ReadOnlyDirectory, 0, "a read-only directory"},
      {Fault::DirectoryGone, 0, "a directory that has gone"},
  };
  for (const Case& c : cases) {
    if (c.fault == Fault::ReadOnlyDirectory && !readOnlyCaseRuns) continue;
    FreshDirectory();
    const std::string old = Get(std::string("SUB/") + save.file);
    const std::string where = std::string(save.name) + ", " + c.what;
    EXPECT_EQ(RunSave(save, c.fault, c.limit), 0) << where;
    EXPECT_TRUE(Get("after.bin") == old) << where << ": " << Get("after.bin").size() << " bytes left of " << old.size();
    const std::string screen = Get("screen.txt");
    EXPECT_NE(screen.find("press any key to continue"), std::string::npos) << where << "\n" << screen;
    // Nothing but the three files, no temporary one left behind.
    EXPECT_EQ(Get("left.txt"), "CATALOG.CAT\nLIST.LST\nVOLIX.DEF\n") << where;
    EXPECT_TRUE(Get(std::string("SUB/") + save.file) == reference) << where << ": the save after the fault differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, FaultInjectionTest, ::testing::ValuesIn(kSaves),
                         [](const ::testing::TestParamInfo<Save>& save) { return std::string(save.param.test); });

}  // namespace
