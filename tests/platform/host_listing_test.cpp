#include "platform/host_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.hpp"
#include "platform/host_volume.hpp"
#include "platform/threads.hpp"
#include "support/screen_test.hpp"

namespace {

using platform::VolumeEntry;
using platform::VolumePath;

void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Described(const std::vector<VolumeEntry>& entries) {
  std::string text;
  for (const VolumeEntry& entry : entries)
    text += entry.name + " " + std::to_string(entry.attributes) + " " + std::to_string(entry.date) + " " +
            std::to_string(entry.time) + " " + std::to_string(entry.size) + "\n";
  return text;
}

// Every directory below the root as the directory scan walks it: depth first, by 8.3 name,
// into the subdirectories that are neither links nor system entries.
void Walk(platform::Volume& volume, const VolumePath& path, std::map<std::string, std::string>& listings) {
  std::vector<VolumeEntry> entries;
  const int code = volume.ListDirectory(path, entries);
  std::string key;
  for (const std::string& name : path) key += "\\" + name;
  listings[key] = std::to_string(code) + "\n" + Described(entries);
  std::map<std::string, bool> below;
  for (const VolumeEntry& entry : entries)
    if ((entry.attributes & (platform::kDirectory | platform::kSystem)) == platform::kDirectory && entry.name != "." &&
        entry.name != "..")
      below[entry.name] = true;
  for (const auto& [name, unused] : below) {
    VolumePath deeper = path;
    deeper.push_back(name);
    Walk(volume, deeper, listings);
  }
}

// The threads of the process; a first call starts and ends one walk, so that threads a
// sanitizer starts with the first worker are there already.
int Threads() {
  static const bool warmed = [] {
    platform::HostVolume volume("/");
    volume.WalkTree(true);
    volume.WalkTree(false);
    return true;
  }();
  int count = warmed ? 0 : -1;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

// The threads of the process once those that were joined are gone from it too: a joined
// thread may still be on its way out of the kernel for a moment.
int ThreadsAfterJoin(int expected) {
  for (int tries = 0; tries < 200 && Threads() != expected; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return Threads();
}

class ListingAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::MakeTempDirectory();
    for (int top = 0; top < 6; ++top) {
      const std::string a = root_ + "/Top Directory " + std::to_string(top);
      ::mkdir(a.c_str(), 0755);
      for (int sub = 0; sub < 5; ++sub) {
        const std::string b = a + "/sub" + std::to_string(sub);
        ::mkdir(b.c_str(), 0755);
        for (int file = 0; file < 12; ++file) Spit(b + "/file number " + std::to_string(file) + ".text", "x");
        Spit(b + "/README", "r");
        Spit(b + "/readme", "rr");
      }
      ::symlink("sub0", (a + "/link").c_str());
    }
    // Changes in the same tick of the clock as a listing are not told apart from it: the
    // tree is older than the walks below, as a tree to catalogue usually is.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::map<std::string, std::string> PlainWalk() {
    platform::HostVolume volume(root_);
    std::map<std::string, std::string> listings;
    Walk(volume, {}, listings);
    return listings;
  }

  std::string root_;
};

TEST_F(ListingAheadTest, AWalkGetsTheListingsOfAPlainOne) {
  const auto plain = PlainWalk();
  ASSERT_EQ(plain.size(), 37u);
  platform::HostVolume volume(root_);
  volume.WalkTree(true);
  std::map<std::string, std::string> walked;
  Walk(volume, {}, walked);
  volume.WalkTree(false);
  EXPECT_EQ(walked, plain);
}

TEST_F(ListingAheadTest, ChangesAfterTheListingAheadAreSeen) {
  platform::HostVolume volume(root_);
  volume.WalkTree(true);
  std::vector<VolumeEntry> entries;
  ASSERT_EQ(volume.ListDirectory({}, entries), 0);
  ASSERT_EQ(volume.ListDirectory({"TOPDIR~1"}, entries), 0);
  // The workers list the rest ahead meanwhile; then the tree changes under them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string top = root_ + "/Top Directory 0";
  Spit(top + "/sub1/new file.txt", "new");
  ::unlink((top + "/sub2/README").c_str());
  ::rename((top + "/sub3/readme").c_str(), (top + "/sub3/other").c_str());
  std::filesystem::remove_all(top + "/sub4");
  ::mkdir((top + "/sub4").c_str(), 0755);
  Spit(top + "/sub4/only", "1");
  ::chmod((top + "/sub0").c_str(), 0555);
  ::rename((root_ + "/Top Directory 1").c_str(), (root_ + "/Top Directory 9").c_str());
  ::rename((root_ + "/Top Directory 2").c_str(), (root_ + "/Top Directory 1").c_str());
  std::map<std::string, std::string> walked;
  Walk(volume, {"TOPDIR~1"}, walked);
  Walk(volume, {"TOPDIR~2"}, walked);
  volume.WalkTree(false);
  platform::HostVolume fresh(root_);
  std::map<std::string, std::string> plain;
  Walk(fresh, {"TOPDIR~1"}, plain);
  Walk(fresh, {"TOPDIR~2"}, plain);
  EXPECT_EQ(walked, plain);
  EXPECT_NE(walked["\\TOPDIR~1\\SUB1"].find("NEWFIL~1.TXT"), std::string::npos);
}

TEST_F(ListingAheadTest, NothingListedAheadOutlivesItsWalk) {
  platform::HostVolume volume(root_);
  std::vector<VolumeEntry> entries;
  volume.WalkTree(true);
  ASSERT_EQ(volume.ListDirectory({}, entries), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  volume.WalkTree(false);
  // A file that grows leaves its directory as it was: only a new listing can see it.
  Spit(root_ + "/Top Directory 3/sub0/README", "grown to a larger size");
  volume.WalkTree(true);
  std::map<std::string, std::string> walked;
  Walk(volume, {}, walked);
  volume.WalkTree(false);
  EXPECT_EQ(walked, PlainWalk());
}

TEST_F(ListingAheadTest, TheWorkersStayOutOfTheFreeMemoryFigureAndEndWithTheirWalk) {
  const int threadsBefore = Threads();
  platform::HostVolume volume(root_);
  const std::size_t heapBefore = platform::HeapBytesInUse();
  volume.WalkTree(true);
  {
    std::vector<VolumeEntry> entries;
    ASSERT_EQ(volume.ListDirectory({}, entries), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(platform::HeapBytesInUse(), heapBefore);
  if (platform::UsableCores() > 1) {
    EXPECT_GT(Threads(), threadsBefore);
  }
  volume.WalkTree(false);
  EXPECT_EQ(platform::HeapBytesInUse(), heapBefore);
  EXPECT_EQ(ThreadsAfterJoin(threadsBefore), threadsBefore);
}

// The first core of the set `all`, alone.
cpu_set_t FirstCoreOf(const cpu_set_t& all) {
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  return one;
}

// Held to one core, as taskset holds a process, the walk lists every directory itself: workers
// could only take turns with it.
TEST_F(ListingAheadTest, OnOneCoreTheWalkListsAlone) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const cpu_set_t one = FirstCoreOf(all);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(platform::UsableCores(), 1u);
  const int threadsBefore = Threads();
  const auto plain = PlainWalk();
  platform::HostVolume volume(root_);
  volume.WalkTree(true);
  EXPECT_EQ(Threads(), threadsBefore);
  std::map<std::string, std::string> walked;
  Walk(volume, {}, walked);
  volume.WalkTree(false);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(walked, plain);
}

TEST_F(ListingAheadTest, AWalkEndedHalfWayStopsItsWorkers) {
  const int threadsBefore = Threads();
  {
    auto volume = std::make_unique<platform::HostVolume>(root_);
    volume->WalkTree(true);
    std::vector<VolumeEntry> entries;
    ASSERT_EQ(volume->ListDirectory({}, entries), 0);
    // Dropped with its workers at work, as at an exit in the middle of a read.
  }
  EXPECT_EQ(ThreadsAfterJoin(threadsBefore), threadsBefore);
}

// A directory of many entries has their status read by threads beside the one listing it: the
// listing is the one a single thread makes, links, hidden names and subdirectories included.
TEST(HostListingTest, ManyEntriesListAlikeOnOneCoreAndOnMany) {
  const std::string root = testing_support::MakeTempDirectory();
  for (int file = 0; file < 5000; ++file) Spit(root + "/file number " + std::to_string(file) + ".text", std::string(file % 7, 'x'));
  ::mkdir((root + "/a subdirectory").c_str(), 0755);
  Spit(root + "/.hidden", "h");
  ::symlink("file number 1.text", (root + "/to a file").c_str());
  ::symlink("nowhere", (root + "/dangling").c_str());
  ::chmod((root + "/file number 2.text").c_str(), 0444);
  const auto listed = [&] {
    platform::LocalTimes times;
    platform::HostListing listing;
    EXPECT_EQ(platform::ReadHostListing({AT_FDCWD, root.c_str()}, platform::ParentEntry::None, times, listing), 0);
    std::string text = Described({listing.entries.begin(), listing.entries.end()});
    for (const auto& [index, device, inode] : listing.table->directories)
      text += std::string(listing.table->hostNames[index]) + " " + std::to_string(inode) + "\n";
    return text;
  };
  const std::string many = listed();
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const cpu_set_t one = FirstCoreOf(all);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::string single = listed();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  std::filesystem::remove_all(root);
  EXPECT_EQ(many, single);
  EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), 5004 + 1);
  EXPECT_NE(many.find("ASUBDI~1 16 "), std::string::npos);
  EXPECT_NE(many.find("a subdirectory "), std::string::npos);
}

class LocalTimesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    hadZone_ = zone != nullptr;
    if (hadZone_) savedZone_ = zone;
    ::setenv("TZ", GetParam(), 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadZone_) ::setenv("TZ", savedZone_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  bool hadZone_ = false;
  std::string savedZone_;
};

TEST_P(LocalTimesTest, AgreeWithTheZoneAtEveryStamp) {
  platform::LocalTimes times;
  // Stamps in steps that are no divisor of an hour or a day cross every change of offset at
  // odd moments: from before 1980 to past 2107, densely around the changes of 2024.
  std::vector<std::int64_t> stamps;
  for (std::int64_t t = 0; t < 4'500'000'000; t += 86'400 * 3 + 3'607) stamps.push_back(t);
  for (std::int64_t t = 1'704'067'200; t < 1'735'689'600; t += 1'237) stamps.push_back(t);
  for (std::int64_t t = 1'711'846'000; t > 1'711'756'000; t -= 61) stamps.push_back(t);
  // Stamps that file systems can hold far outside those years.
  for (const std::int64_t t : {std::int64_t{-1}, std::int64_t{1} << 40, std::int64_t{-1} << 40, INT64_MAX, INT64_MIN})
    stamps.push_back(t);
  for (const std::int64_t t : stamps) {
    std::uint16_t date = 0, time = 0, expectedDate = 0, expectedTime = 0;
    times.ToDos(t, date, time);
    platform::HostTimeToDos(t, expectedDate, expectedTime);
    ASSERT_EQ(date, expectedDate) << GetParam() << " at " << t;
    ASSERT_EQ(time, expectedTime) << GetParam() << " at " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimesTest,
                         ::testing::Values("UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe",
                                           "Africa/Casablanca", "Pacific/Kiritimati", "right/Europe/Paris",
                                           "EST5EDT,M3.2.0,M11.1.0"));

}  // namespace
