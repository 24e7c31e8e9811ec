// Memory budgets that run out while a catalog is read and while the catalog list is built,
// through the program with --memory: the low-memory outcome, and the catalog file and the
// catalog in memory as they were.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/screen_test.hpp"

using testing_support::ReadFileBytes;

namespace {

// 40 volumes of one directory with six files: 240 entries in the catalog list.
std::string Catalog() {
  std::string text;
  for (int v = 0; v < 40; ++v) {
    const std::string name = "DISK" + std::to_string(100 + v) + ":";
    text += "24   123904 0 " + std::string(v < 39 ? "TTT" : "TFT") + name + "\r\nvolume comment\r\n";
    text += "0        0 0 TFT\r\n" + name + "\r\n";
    for (int f = 0; f < 6; ++f)
      text += "32     " + std::to_string(1000 + f) + " 5228 F" + (f < 5 ? "T" : "F") + "FFILE" + std::to_string(f) + ".TXT\r\n";
  }
  return text;
}

class MemoryBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = testing_support::MakeTempDirectory();
    std::ofstream(directory_ + "/CATALOG.CAT", std::ios::binary) << Catalog();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  int Volix(long budget, const std::string& keys, std::string& screens) {
    return testing_support::RunVolix({"--memory", std::to_string(budget), "--keys", keys}, screens, directory_);
  }
  // The free memory that the memory line shows in the last snapshot.
  static long LastFreeMemory(const std::string& screens) {
    const std::size_t at = screens.rfind("Mem Free: ");
    return at == std::string::npos ? -1 : std::atol(screens.c_str() + at + 10);
  }
  std::string directory_;
};

// The lowest free memory that the memory line shows in any snapshot.
long LowestFreeMemory(const std::string& screens) {
  long lowest = LONG_MAX;
  for (std::size_t at = screens.find("Mem Free: "); at != std::string::npos; at = screens.find("Mem Free: ", at + 1))
    lowest = std::min(lowest, std::atol(screens.c_str() + at + 10));
  return lowest;
}

TEST_F(MemoryBudgetTest, ReadingACatalogShortOfMemoryDiscardsItAndLeavesTheFile) {
  // What reading the whole catalog takes, from a run with room to spare.
  std::string screens;
  constexpr long kPlenty = 10'000'000;
  Volix(kPlenty, "<Enter><Enter>", screens);
  const long taken = kPlenty - LastFreeMemory(screens);
  ASSERT_GT(taken, 10000) << screens;

  struct Case {
    long budget;
    bool readWhole;
  } cases[] = {{3000, false}, {taken / 2, false}, {taken + 322, false}, {taken + 2000, true}, {kPlenty, true}};
  for (const Case& c : cases) {
    std::filesystem::remove(directory_ + "/OUT.CAT");
    // Title, read; a key for the message if there is one (the menu ignores it); write, leave.
    EXPECT_EQ(Volix(c.budget, "<Enter><Enter><Snap>xWOUT.CAT<Enter><Esc>Y", screens), 0) << c.budget;
    const std::string afterRead = screens.substr(0, screens.find('\f'));
    EXPECT_EQ(afterRead.find("NOT ENOUGH MEMORY TO READ THIS CATALOG") == std::string::npos, c.readWhole)
        << c.budget << "\n" << afterRead;
    EXPECT_TRUE(ReadFileBytes(directory_ + "/CATALOG.CAT") == Catalog()) << c.budget;
    // A catalog read whole is written back as it was; one that was not is discarded whole.
    EXPECT_TRUE(ReadFileBytes(directory_ + "/OUT.CAT") == (c.readWhole ? Catalog() : "")) << c.budget;
  }
}

TEST_F(MemoryBudgetTest, ViewShortOfMemoryForTheCatalogListEndsAndChangesNothing) {
  std::string screens;
  constexpr long kPlenty = 10'000'000;
  Volix(kPlenty, "<Enter><Enter>", screens);
  const long taken = kPlenty - LastFreeMemory(screens);
  // Just over the smallest budget, to 100 bytes, that reads the catalog whole: what it leaves
  // is too little for a list of 240 entries.
  long budget = taken;
  while (budget < taken + 5000) {
    Volix(budget, "<Enter><Enter>", screens);
    if (screens.find("NOT ENOUGH MEMORY") == std::string::npos) break;
    budget += 100;
  }
  ASSERT_LT(budget, taken + 5000);
  budget += 300;  // clear of the few bytes by which runs differ; still short of 4 x 240 + 3
  EXPECT_EQ(Volix(budget, "<Enter><Enter>V<Snap>WOUT.CAT<Enter><Esc>Y", screens), 0);
  const std::string afterView = screens.substr(0, screens.find('\f'));
  EXPECT_EQ(afterView.find("Entries:"), std::string::npos) << afterView;
  EXPECT_NE(afterView.find("View  Update"), std::string::npos) << afterView;
  EXPECT_TRUE(ReadFileBytes(directory_ + "/OUT.CAT") == Catalog());
  // With room for it, the list comes.
  EXPECT_EQ(Volix(taken + 20000, "<Enter><Enter>V<Snap>", screens), 3);
  EXPECT_NE(screens.find("Entries: 240"), std::string::npos) << screens.substr(0, 2100);
}

// However short the budget, a read stops at its reserve: the pools take no block beyond it.
TEST_F(MemoryBudgetTest, TheFigureStaysAtZeroOrAboveWhenACatalogReadRunsShort) {
  std::string screens;
  for (long budget = 1000; budget < 60000; budget += 4321) {
    Volix(budget, "<Enter><Enter><Snap>x<Snap>", screens);
    EXPECT_GE(LowestFreeMemory(screens), 0) << budget << "\n" << screens.substr(0, 2100);
  }
}

// The budget holds from the first screen on, whatever the key script costs to hold.
TEST_F(MemoryBudgetTest, TheBudgetIsTheSameForAShortAndALongScript) {
  std::string shortRun, longRun;
  Volix(50000, "xx<Snap>", shortRun);
  Volix(50000, "xx<Snap>" + std::string(5000, 'x'), longRun);
  const long shortFree = std::atol(shortRun.c_str() + shortRun.find("Mem Free: ") + 10);
  const long longFree = std::atol(longRun.c_str() + longRun.find("Mem Free: ") + 10);
  EXPECT_NEAR(shortFree, longFree, 64);  // the two runs differ only in a few small blocks
  EXPECT_GT(shortFree, 40000);
}

// A work folder of 8.3 names, which the read-disks screen finds again after a read; empty when
// none can be made.
std::string WorkFolder() {
  char pattern[] = "/tmp/VMXXXXXX";
  return mkdtemp(pattern) != nullptr ? pattern : "";
}

// A disk read short of memory: the listing stops, the volume is discarded with the message,
// and the catalog read before it is written back as it was.
TEST(MemoryBudgetScanTest, AReadShortOfMemoryDiscardsTheVolumeAndKeepsTheCatalog) {
  const std::string work = WorkFolder();
  ASSERT_FALSE(work.empty());
  std::ofstream(work + "/CATALOG.CAT", std::ios::binary) << Catalog();
  const std::string disk = work + "/DISK/TREE";
  std::filesystem::create_directories(disk);
  for (int i = 0; i < 400; ++i) std::ofstream(disk + "/F" + std::to_string(i) + ".TXT") << i;
  const std::string keys = "<Enter><Enter>u*<Enter>d:\\tree<Enter><Snap>x<Esc>wOUT.CAT<Enter><Esc>y";
  std::string screens;
  const auto run = [&](long budget) {
    return testing_support::RunVolix({"--memory", std::to_string(budget), "--drive", "D=" + work + "/DISK", "--keys", keys},
                                     screens, work);
  };
  // What the catalog takes, then a budget that reads it but not the disk's 400 entries.
  testing_support::RunVolix({"--memory", "10000000", "--keys", "<Enter><Enter>"}, screens, work);
  const long taken = 10'000'000 - std::atol(screens.c_str() + screens.rfind("Mem Free: ") + 10);
  ASSERT_EQ(run(taken + 12000), 0) << screens;
  EXPECT_NE(screens.find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos) << screens.substr(0, 2100);
  EXPECT_TRUE(ReadFileBytes(work + "/OUT.CAT") == Catalog());
  // With room, the volume joins the catalog.
  ASSERT_EQ(run(10'000'000), 0) << screens;
  const std::string grown = ReadFileBytes(work + "/OUT.CAT");
  EXPECT_NE(grown.find("D:\\TREE:"), std::string::npos);
  EXPECT_NE(grown.find("F399.TXT"), std::string::npos);
  std::filesystem::remove_all(work);
}

// An archive read that stops at its reserve, at budgets around where it does: the figure stays
// at 0 or above all along, through the message and after the volume joins the catalog.
TEST(MemoryBudgetScanTest, AnArchiveReadShortOfMemoryKeepsTheFigureAtZeroOrAbove) {
  const std::string work = WorkFolder();
  ASSERT_FALSE(work.empty());
  const std::string members = work + "/STAGE/org/apache/commons";
  std::filesystem::create_directories(members);
  std::filesystem::create_directories(work + "/DISK");
  for (int i = 0; i < 300; ++i) std::ofstream(members + "/Member" + std::to_string(i) + ".class") << i;
  ASSERT_EQ(std::system(("cd " + work + "/STAGE && jlha a2q ../DISK/L.LZH org >/dev/null 2>&1").c_str()), 0);
  std::string screens;
  for (long budget = 4000; budget < 16000; budget += 1500) {
    testing_support::RunVolix({"--memory", std::to_string(budget), "--drive", "D=" + work + "/DISK", "--keys",
                               "<Enter><Enter>Yu*<Enter>d:\\<Enter><Snap>x<Snap><Esc><Snap>"},
                              screens, work);
    EXPECT_GE(LowestFreeMemory(screens), 0) << budget << "\n" << screens.substr(0, 2100);
  }
  std::filesystem::remove_all(work);
}

// The nodes of a volume read and discarded are free again, in the figure as for the next read.
TEST(MemoryBudgetScanTest, AVolumeReadAndDiscardedGivesItsMemoryBack) {
  const std::string work = WorkFolder();
  ASSERT_FALSE(work.empty());
  const std::string disk = work + "/DISK/TREE";
  std::filesystem::create_directories(disk);
  for (int i = 0; i < 2000; ++i) std::ofstream(disk + "/F" + std::to_string(i) + ".TXT") << i;
  // A new catalog; the tree read, and read again and discarded with Esc at the clash prompt.
  std::string screens;
  ASSERT_EQ(testing_support::RunVolix({"--memory", "1000000", "--drive", "D=" + work + "/DISK", "--keys",
                                       "<Enter><Enter>Yu*<Enter>d:\\tree<Enter><Esc><Snap>"
                                       "u*<Enter>d:\\tree<Enter><Snap><Esc><Esc><Snap>"},
                                      screens, work),
            3);
  std::vector<long> figures;
  for (std::size_t at = screens.find("Mem Free: "); at != std::string::npos; at = screens.find("Mem Free: ", at + 1))
    figures.push_back(std::atol(screens.c_str() + at + 10));
  ASSERT_EQ(figures.size(), 4u) << screens;  // the last snapshot comes twice: <Snap> and the script's end
  EXPECT_LT(figures[1], figures[0] - 2000 * 16) << "the second read holds its nodes";
  EXPECT_NEAR(figures[2], figures[0], 4096) << "discarded, they count as free again";
  std::filesystem::remove_all(work);
}

}  // namespace
