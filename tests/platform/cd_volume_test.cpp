// The CD volume on images made by genisoimage and damaged on purpose: listings, files read
// with seeks from ISO and raw sectors, the label, and the damage that a hostile disc holds
// (loops of directory extents, records running past their sector, absurd sizes, extents
// outside the image) told as "Sector not found".

#include "platform/cd_volume.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/dos.hpp"
#include "support/cd_images.hpp"
#include "support/fat_images.hpp"

namespace {

using platform::CdVolume;
using platform::VolumeEntry;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// Each test starts from a newly made image. iso_ holds its bytes, which the tests patch, directly
// or in a copy, and write back to disk before they mount a CdVolume on the result.
class CdVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = std::filesystem::temp_directory_path() / ("cd_volume_test." + std::to_string(getpid()));
    std::filesystem::create_directories(work_);
    image_ = work_ + "/disc.iso";
    ASSERT_EQ(testing_support::MakeIsoImage(work_, image_, "-iso-level 2"), "");
    iso_ = ReadBytes(image_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }
  static std::vector<std::string> Names(const std::vector<VolumeEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  // The offset of a record by its path of identifiers from the root.
  std::size_t Record(const std::vector<std::string>& path) {
    // Follows the path down from the root: the extent sector in a found record (little-endian,
    // from byte 2) is the directory searched for the next name. The result is a byte offset into
    // iso_, which also fits a copy with the same layout; 0 stands for a record not found. Files
    // are named with their version, as in "README.TXT;1".
    std::uint32_t sector = testing_support::RootSector(iso_);
    std::size_t at = 0;
    for (const auto& name : path) {
      at = testing_support::FindRecord(iso_, sector, name);
      EXPECT_NE(at, 0u) << name;
      sector = static_cast<std::uint32_t>(iso_[at + 2] | iso_[at + 3] << 8 | iso_[at + 4] << 16 | iso_[at + 5] << 24);
    }
    return at;
  }
  std::string work_, image_;
  std::vector<std::uint8_t> iso_;
};

TEST_F(CdVolumeTest, ListsTheTreeAsDosShowsIt) {
  CdVolume volume(image_);
  ASSERT_EQ(volume.Ready(), 0);
  std::vector<VolumeEntry> entries;
  ASSERT_EQ(volume.ListDirectory({}, entries), 0);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"LONGDI~1", "LONGFI~1.TEX", "NOEXT", "README.TXT", "SECRET.TXT", "SUB"}));
  EXPECT_EQ(entries[4].attributes, platform::kReadOnly | platform::kHidden);
  EXPECT_EQ(entries[5].attributes, platform::kDirectory);
  // Paths are matched without regard to case, and FindDirectory below gives back the name as it is
  // listed.
  ASSERT_EQ(volume.ListDirectory({"sub"}, entries), 0);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{".", "..", "ARCH.ZIP", "BIG.BIN", "DEEP"}));
  platform::VolumePath names;
  ASSERT_EQ(volume.FindDirectory({"longdi~1"}, names), 0);
  EXPECT_EQ(names, platform::VolumePath{"LONGDI~1"});
  EXPECT_EQ(volume.ListDirectory({"NONE"}, entries), platform::kPathNotFound);

  std::string label;
  ASSERT_EQ(volume.FindLabel(label), 0);
  EXPECT_EQ(label, "LONGVOLUMEN");
  EXPECT_EQ(volume.CreateLabel("OTHER"), platform::kWriteProtected);
  EXPECT_EQ(volume.RenameLabel("OTHER"), platform::kWriteProtected);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  std::uint64_t free = 1;
  EXPECT_EQ(volume.FreeClusters(free), 0);
  EXPECT_EQ(free, 0u);
  std::string host;
  EXPECT_EQ(volume.HostPath({"SUB"}, true, host), platform::kWriteProtected);
}

TEST_F(CdVolumeTest, FilesReadWithSeeksFromIsoAndRawSectors) {
  const std::vector<std::uint8_t> big = ReadBytes(work_ + "/tree/SUB/BIG.BIN");
  ASSERT_EQ(big.size(), 5000u);
  WriteBytes(work_ + "/disc.bin", testing_support::RawSectors(iso_, 2));
  for (const std::string& image : {image_, work_ + "/disc.bin"}) {
    SCOPED_TRACE(image);
    CdVolume volume(image);
    ASSERT_EQ(volume.Ready(), 0);
    std::unique_ptr<platform::VolumeFile> file;
    ASSERT_EQ(volume.OpenFile({"SUB", "BIG.BIN"}, file), 0);
    EXPECT_EQ(file->Size(), 5000u);
    std::vector<std::uint8_t> read(4000);
    std::size_t got = 0;
    // The reads go to the middle, back to the start and then near the end. From 1500 a buffer of
    // 4000 gets the 3500 bytes up to the end, across two sector boundaries (2048 and 4096); from 0
    // it is filled; from 4990 it gets 10.
    for (std::uint64_t at : {std::uint64_t{1500}, std::uint64_t{0}, std::uint64_t{4990}}) {
      ASSERT_EQ(file->ReadAt(at, read.data(), read.size(), got), 0);
      ASSERT_EQ(got, std::min<std::size_t>(4000, 5000 - at));
      EXPECT_TRUE(std::equal(read.begin(), read.begin() + static_cast<long>(got), big.begin() + static_cast<long>(at))) << at;
    }
    EXPECT_EQ(file->ReadAt(5000, read.data(), 10, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(volume.OpenFile({"SUB"}, file), platform::kAccessDenied);
  }
}

TEST_F(CdVolumeTest, HostileRecordsAreSectorNotFound) {
  const std::uint32_t root = testing_support::RootSector(iso_);
  const std::size_t sub = Record({"SUB"});
  const std::uint32_t subSector = static_cast<std::uint32_t>(iso_[sub + 2] | iso_[sub + 3] << 8 | iso_[sub + 4] << 16);
  // Records of one-letter files after SUB lead to one that starts near the sector's end and
  // runs past it.
  const std::size_t sectorEnd = (std::size_t{root} + 1) * 2048;
  std::size_t fillers = 0;
  // Counts 200-byte records until at most 254 bytes are left, so that a 255-byte record must cross
  // the boundary. The last step leaves at least 55, enough for the 34 bytes that the long record
  // needs for its header and name: 455 bytes left take two fillers and leave 55.
  for (std::size_t at = sub + iso_[sub]; sectorEnd - at > 254; at += 200) ++fillers;
  const auto runPast = [&](std::vector<std::uint8_t>& b) {
    std::size_t at = sub + b[sub];
    for (std::size_t i = 0; i < fillers; ++i, at += 200) {
      // A record's own length is at byte 0, the length of its name at 32 and the name from 33; the
      // next record starts where the length at byte 0 ends this one.
      b[at] = 200;
      b[at + 32] = 1;
      b[at + 33] = 'X';
    }
    b[at] = 255;
    b[at + 32] = 1;
    b[at + 33] = 'Y';
  };
  // Each row damages a copy and gives the directory to list and the number of entries that must
  // still come out before the error. Rows that spoil a directory's own extent or size expect none,
  // not even ".". 0xFFFFF800 is the largest multiple of 2048 that fits in 32 bits, and 34 is too
  // short for SUB, whose record needs 33 + 3 bytes.
  const struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    platform::VolumePath listed;
    std::size_t entriesBefore;
  } cases[] = {
      {"a subdirectory that is the root", [&](auto& b) { testing_support::StoreBoth32(b, sub + 2, root); }, {"SUB"}, 0},
      {"a subdirectory that is its parent", [&](auto& b) { testing_support::StoreBoth32(b, Record({"SUB", "DEEP"}) + 2, subSector); },
       {"SUB", "DEEP"}, 0},
      {"a directory of 4 GB", [&](auto& b) { testing_support::StoreBoth32(b, sub + 10, 0xFFFFF800); }, {"SUB"}, 0},
      {"a directory past the end", [&](auto& b) { testing_support::StoreBoth32(b, sub + 2, 0x00FFFFFF); }, {"SUB"}, 0},
      {"a record running past its sector", runPast, {}, 6 + fillers},
      // SUB is the last record of the root: the five before it are listed.
      {"a record shorter than its name", [&](auto& b) { b[sub] = 34; }, {}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = iso_;
    c.damage(bytes);
    WriteBytes(image_, bytes);
    CdVolume volume(image_);
    // Mounting succeeds despite the damage, which must surface when the directory is listed.
    ASSERT_EQ(volume.Ready(), 0);
    std::vector<VolumeEntry> entries;
    EXPECT_EQ(volume.ListDirectory(c.listed, entries), platform::kSectorNotFound);
    EXPECT_EQ(entries.size(), c.entriesBefore);
  }
}

TEST_F(CdVolumeTest, AFileOutsideTheImageCannotBeOpened) {
  testing_support::StoreBoth32(iso_, Record({"README.TXT;1"}) + 2, 0x00FFFFFF);
  WriteBytes(image_, iso_);
  CdVolume volume(image_);
  ASSERT_EQ(volume.Ready(), 0);
  std::unique_ptr<platform::VolumeFile> file;
  EXPECT_EQ(volume.OpenFile({"README.TXT"}, file), platform::kSectorNotFound);
  // A bad extent of one file must not spoil the listing of its directory.
  std::vector<VolumeEntry> entries;
  EXPECT_EQ(volume.ListDirectory({}, entries), 0);
}

// BIG.BIN split into two records, as a file over 4 GB is: 4096 bytes, then the rest from the
// sector after them (or from another sector, which is damage).
TEST_F(CdVolumeTest, AFileOfSeveralExtentsReadsAsOne) {
  const std::vector<std::uint8_t> big = ReadBytes(work_ + "/tree/SUB/BIG.BIN");
  const std::size_t first = Record({"SUB", "BIG.BIN;1"});
  const std::uint32_t sector = static_cast<std::uint32_t>(iso_[first + 2] | iso_[first + 3] << 8 | iso_[first + 4] << 16);
  for (const std::uint32_t gap : {0u, 1u}) {
    SCOPED_TRACE(gap);
    std::vector<std::uint8_t> bytes = iso_;
    // Copied before the flag below is set, so the second record stays marked as the last one of
    // the file.
    std::vector<std::uint8_t> second(bytes.begin() + static_cast<long>(first), bytes.begin() + static_cast<long>(first + bytes[first]));
    // 4096 bytes fill two sectors, so the second extent belongs at sector + 2 and holds the other
    // 904 bytes. Bit 0x80 of the flags at byte 25 says that another record of the same file
    // follows.
    testing_support::StoreBoth32(bytes, first + 10, 4096);
    bytes[first + 25] |= 0x80;
    testing_support::StoreBoth32(second, 2, sector + 2 + gap);
    testing_support::StoreBoth32(second, 10, 5000 - 4096);
    // The records after BIG.BIN move up to make room in the directory's sector.
    const std::size_t after = first + bytes[first];
    const std::size_t sectorEnd = (after / 2048 + 1) * 2048;
    // The ranges overlap and the data moves to higher offsets, so the copy has to run from the
    // back. The sector's last second.size() bytes are overwritten, so they must be unused padding.
    std::copy_backward(bytes.begin() + static_cast<long>(after), bytes.begin() + static_cast<long>(sectorEnd - second.size()),
                       bytes.begin() + static_cast<long>(sectorEnd));
    std::copy(second.begin(), second.end(), bytes.begin() + static_cast<long>(after));
    WriteBytes(image_, bytes);
    CdVolume volume(image_);
    ASSERT_EQ(volume.Ready(), 0);
    std::vector<VolumeEntry> entries;
    ASSERT_EQ(volume.ListDirectory({"SUB"}, entries), 0);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{".", "..", "ARCH.ZIP", "BIG.BIN", "DEEP"}));
    EXPECT_EQ(entries[3].size, 5000u);
    std::unique_ptr<platform::VolumeFile> file;
    // With the gap the directory still lists the file at its full size; it is opening the file
    // that reports extents that do not adjoin.
    if (gap != 0) {
      EXPECT_EQ(volume.OpenFile({"SUB", "BIG.BIN"}, file), platform::kSectorNotFound);
      continue;
    }
    ASSERT_EQ(volume.OpenFile({"SUB", "BIG.BIN"}, file), 0);
    std::vector<std::uint8_t> read(5000);
    std::size_t got = 0;
    ASSERT_EQ(file->ReadAt(0, read.data(), read.size(), got), 0);
    EXPECT_EQ(read, big);
  }
}

TEST_F(CdVolumeTest, TheImageIsReadAgainWhenItChanges) {
  // One volume object lives through all the changes, so Ready has to notice them itself and
  // recover once a good image is back.
  CdVolume volume(image_);
  ASSERT_EQ(volume.Ready(), 0);
  std::filesystem::remove(image_);
  EXPECT_EQ(volume.Ready(), platform::kDriveNotReady);
  // Long enough to include sector 16 (bytes 32768 to 34815), where an ISO image has its first
  // volume descriptor, but with nothing in it.
  WriteBytes(image_, std::vector<std::uint8_t>(40000, 0));
  EXPECT_EQ(volume.Ready(), platform::kUnknownMedia);
  WriteBytes(image_, iso_);
  EXPECT_EQ(volume.Ready(), 0);
}

}  // namespace
