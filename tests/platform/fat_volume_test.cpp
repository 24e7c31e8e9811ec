/*
 * Checks the FAT volume reader on images made with mkfs.fat, mtools and sgdisk, and uses mdir,
 * mlabel and fsck.fat as the independent judges of names, sizes, free space and labels. A test
 * usually builds disk.img in its own temporary directory, mounts it as a FatVolume and compares
 * listings or file bytes; others first edit raw bytes of the image to produce damage, odd names or
 * partition tables. The image has to be in place before Mount, which expects the volume to be
 * ready. Further tests replace the image under a live volume, read it through a loop device and
 * reach it as drive A: through the DOS services.
 */
#include "platform/fat_volume.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "platform/bytes.hpp"
#include "platform/dos.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "support/fat_images.hpp"
#include "support/screen_test.hpp"

namespace {

using platform::FatVolume;
using platform::VolumeEntry;
using platform::VolumeFile;
using platform::VolumePath;
using FatEntry = VolumeEntry;

// A DOS path ("\\DOCS\\SUB") as the names from the root.
VolumePath Names(std::string_view path) {
  VolumePath names;
  std::string name;
  for (const char c : path) {
    // A backslash ends a name only if characters have been collected, so leading and doubled ones
    // add nothing. "\\DOCS\\SUB" becomes DOCS and SUB, and "\\" becomes the empty path, which is
    // the root.
    if (c != '\\') {
      name += c;
    } else if (!name.empty()) {
      names.push_back(name);
      name.clear();
    }
  }
  // The last name has no backslash after it and is added here.
  if (!name.empty()) names.push_back(name);
  return names;
}

using testing_support::MdirEntry;
using testing_support::MdirListing;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

std::string Shell(const std::string& command, int* status = nullptr) { return testing_support::RunFixtureTool(command, status); }

// Our listing of every directory, in the form of mdir's.
void OurListing(FatVolume& volume, const std::string& path, std::map<std::string, std::vector<MdirEntry>>& listing) {
  std::vector<FatEntry> entries;
  ASSERT_EQ(volume.ListDirectory(Names(path), entries), 0) << path;
  // The key is the path as mdir's listing has it: "\\DOCS\\SUB" turns into "DOCS/SUB", and the
  // root is the empty string. The root is handled apart because substr(1) throws on an empty
  // string.
  std::string key = path.empty() ? "" : path.substr(1);
  std::replace(key.begin(), key.end(), '\\', '/');
  // Looking the key up also creates it, so a directory without entries still counts when the two
  // maps are compared.
  auto& listed = listing[key];
  for (const FatEntry& e : entries) {
    // A directory gets size -1 in place of its stored size, to match the form of the mdir entries.
    const long long size = e.attributes & platform::kDirectory ? -1 : static_cast<long long>(e.size);
    // Hours are the top five bits of a DOS time and minutes the six below. 25692, for example,
    // gives 12 and 34; the seconds are left out of the comparison.
    listed.push_back(MdirEntry{e.name, size, e.date, e.time >> 11, (e.time >> 5) & 63});
  }
  for (const FatEntry& e : entries) {
    // The dot entries lead back to this directory and its parent, so following them would never
    // end.
    if ((e.attributes & platform::kDirectory) && e.name != "." && e.name != "..") OurListing(volume, path + "\\" + e.name, listing);
  }
}

class FatVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::MakeTempDirectory(); }
  std::string Image() const { return dir_ + "/disk.img"; }

  // A volume filled by mtools: a label, nested directories (DOCS over several clusters),
  // hidden and system files, set dates, a long name, a deleted file and a file of many clusters.
  void MakeFilledImage(const std::string& mkfsOptions, const std::string& label = "MYDISK") {
    // The helper returns an empty string on success, so a failure puts its text into the test's
    // output.
    ASSERT_EQ(testing_support::MakeFilledImage(dir_, mkfsOptions, label), "");
  }

  std::unique_ptr<FatVolume> Mount() {
    auto volume = std::make_unique<FatVolume>(Image());
    // A volume that is not ready fails the test but is still returned, so the pointer checks in
    // the callers do not show that mounting worked.
    EXPECT_EQ(volume->Ready(), 0);
    return volume;
  }

  std::string dir_;
};

// One FAT variant: the suffix of the test's name, the options for mkfs.fat and the width of a FAT
// entry that the reader must work out from the image.
struct Layout {
  const char* name;
  const char* mkfs;
  int bits;
};

// Each TEST_P below runs once for every layout in the list further down, in a new temporary
// directory each time.
class FatLayoutTest : public FatVolumeTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(FatLayoutTest, ListsWhatMdirListsWithItsFreeSpaceAndLabel) {
  MakeFilledImage(GetParam().mkfs);
  auto volume = Mount();
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->FatBits(), GetParam().bits);
  std::string freeBytes;
  const auto expected = MdirListing(Image(), freeBytes);
  std::map<std::string, std::vector<MdirEntry>> ours;
  OurListing(*volume, "", ours);
  // Two empty maps would be equal as well, so this makes sure that mdir's output was really
  // understood before the comparison counts.
  ASSERT_EQ(expected.size(), 4u);  // the root, DOCS, DOCS/SUB and EMPTY
  EXPECT_EQ(ours, expected);

  std::uint64_t free = 0;
  ASSERT_EQ(volume->FreeClusters(free), 0);
  platform::Geometry geometry;
  ASSERT_EQ(volume->GetGeometry(geometry), 0);
  // Free clusters times sectors per cluster times bytes per sector must give exactly the byte
  // count that mdir prints.
  EXPECT_EQ(std::to_string(free * geometry.sectorsPerCluster * geometry.bytesPerSector), freeBytes);
  std::string label;
  ASSERT_EQ(volume->FindLabel(label), 0);
  // Labels come back as the 11 stored characters, with the blanks at the end.
  EXPECT_EQ(label, "MYDISK     ");

  VolumePath stored;
  ASSERT_EQ(volume->FindDirectory({"docs", "Sub"}, stored), 0);
  // The search ignores case, but the names handed back are the stored ones, so that a current
  // directory can be shown as it is on the disk.
  EXPECT_EQ(stored, VolumePath({"DOCS", "SUB"}));
  std::vector<FatEntry> entries;
  ASSERT_EQ(volume->ListDirectory({"docs", "Sub"}, entries), 0);
  ASSERT_EQ(entries.size(), 3u);  // ".", ".." and the file
  EXPECT_EQ(entries[2].name, "HID.TXT");
  EXPECT_EQ(entries[2].attributes & (platform::kHidden | platform::kSystem), platform::kHidden);
  // Dot names are followed inside a path: SUB, up to DOCS, and DOCS itself.
  ASSERT_EQ(volume->ListDirectory({"DOCS", "SUB", "..", "."}, entries), 0);
  EXPECT_EQ(entries.size(), 26u);  // ".", "..", SUB, BIG2.BIN, ARCH.ZIP and 21 files
  // Here ".." leads back to the root, which has no SUB, so the path fails although DOCS has one.
  EXPECT_EQ(volume->ListDirectory({"DOCS", "..", "SUB"}, entries), platform::kPathNotFound);
  ASSERT_EQ(volume->ListDirectory({}, entries), 0);
  const auto sys = std::find_if(entries.begin(), entries.end(), [](const FatEntry& e) { return e.name == "SYS.BIN"; });
  ASSERT_NE(sys, entries.end());
  // The volume lists system files too; keeping them out is the work of the search mask in the
  // layer above.
  EXPECT_TRUE(sys->attributes & platform::kSystem);
  // A deleted file keeps its slot in the directory, and the reader must pass over it.
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const FatEntry& e) { return e.name == "GONE.TXT"; }));
}

TEST_P(FatLayoutTest, ReadsFilesWithSeeks) {
  MakeFilledImage(GetParam().mkfs);
  auto volume = Mount();
  ASSERT_TRUE(volume);
  const auto original = ReadBytes(dir_ + "/big.bin");
  std::unique_ptr<VolumeFile> opened;
  ASSERT_EQ(volume->OpenFile({"DOCS", "big2.bin"}, opened), 0);
  VolumeFile& file = *opened;
  ASSERT_EQ(file.Size(), original.size());
  // Ten bytes more than the file holds are asked for, to show that the read stops at the stored
  // size and reports the shorter count without an error.
  std::vector<std::uint8_t> whole(original.size() + 10);
  std::size_t read = 0;
  ASSERT_EQ(file.ReadAt(0, whole.data(), whole.size(), read), 0);
  ASSERT_EQ(read, original.size());
  whole.resize(read);
  EXPECT_EQ(whole, original);
  // The offsets jump backwards as well as forwards, so a reader that could only go on from its
  // last cluster would fail. Most of them are not at the start of a sector, and the minimum below
  // allows for a piece cut short by the end of the file.
  for (const std::uint64_t at : {140000u, 3u, 70001u, 149990u, 0u}) {
    std::uint8_t piece[600];
    ASSERT_EQ(file.ReadAt(at, piece, sizeof piece, read), 0);
    ASSERT_EQ(read, std::min<std::size_t>(sizeof piece, original.size() - at));
    EXPECT_TRUE(std::equal(piece, piece + read, original.begin() + static_cast<std::ptrdiff_t>(at))) << at;
  }
  // Reading right at the end is no error: the code is 0 and the count is 0.
  ASSERT_EQ(file.ReadAt(original.size(), whole.data(), 1, read), 0);
  EXPECT_EQ(read, 0u);
  // Three failures are kept apart: a missing file in a directory that exists, a missing directory
  // on the way, and a directory opened as a file.
  EXPECT_EQ(volume->OpenFile({"NOPE.TXT"}, opened), platform::kFileNotFound);
  EXPECT_EQ(volume->OpenFile({"NOPE", "X.TXT"}, opened), platform::kPathNotFound);
  EXPECT_EQ(volume->OpenFile({"DOCS"}, opened), platform::kAccessDenied);
  VolumePath names;
  EXPECT_EQ(volume->FindDirectory({"README.TXT"}, names), platform::kPathNotFound);
  std::string host;
  // A file in the image has no host path of its own to be written through. Creating a file on A:
  // in the drive tests ends with the same code.
  EXPECT_EQ(volume->HostPath({"NEW.TXT"}, true, host), platform::kWriteProtected);
}

// Bytes that differ between two images, as ranges outside the allowed places.
std::string ChangesOutside(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                           const std::vector<std::pair<std::size_t, std::size_t>>& allowed) {
  // The loop compares index by index, so images of different length are reported before it starts.
  if (before.size() != after.size()) return "size changed";
  std::string changes;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    // Each pair is an offset and a length: {43, 11} allows bytes 43 to 53. An empty result means
    // that nothing outside the pairs has changed.
    const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](auto range) { return i >= range.first && i < range.first + range.second; });
    if (!inside) changes += std::to_string(i) + " ";
  }
  return changes;
}

// The offset of the root directory entry holding `name`, found by its bytes.
std::size_t FindSlot(const std::vector<std::uint8_t>& image, std::string_view name11, std::uint8_t attributes) {
  // Directory entries are 32 bytes long and directories start on sector bounds, so steps of 32
  // meet every slot. The attribute in byte 11 tells a label from a file or directory with the same
  // eleven characters.
  for (std::size_t i = 0; i + 32 <= image.size(); i += 32) {
    if (std::equal(name11.begin(), name11.end(), image.begin() + static_cast<std::ptrdiff_t>(i)) && image[i + 11] == attributes) return i;
  }
  // 0 stands for not found. It cannot be confused with a hit, since the image starts with the boot
  // sector and not with a directory.
  return 0;
}

TEST_P(FatLayoutTest, WritesTheLabelInItsTwoPlacesOnly) {
  // Without a label the volume has to add a new root entry; with OLDNAME it has to change the one
  // that is there.
  for (const std::string initial : {"", "OLDNAME"}) {
    SCOPED_TRACE(initial.empty() ? "no label" : "renamed");
    MakeFilledImage(GetParam().mkfs, initial);
    const auto before = ReadBytes(Image());
    {
      // The volume lives only in this block, so it is closed before mlabel and fsck.fat look at
      // the image.
      auto volume = Mount();
      ASSERT_TRUE(volume);
      std::string label;
      EXPECT_EQ(volume->FindLabel(label), initial.empty() ? platform::kNoMoreFiles : 0);
      ASSERT_EQ(volume->CreateLabel("work"), 0);
      ASSERT_EQ(volume->FindLabel(label), 0);
      // The label is stored in capitals and filled up with blanks to 11 characters.
      EXPECT_EQ(label, "WORK       ");
    }
    EXPECT_EQ(Shell("mlabel -s -i " + Image() + " ::"), " Volume label is WORK       \n");
    int status = 0;
    const std::string fsck = Shell("fsck.fat -n " + Image(), &status);
    EXPECT_EQ(status, 0) << fsck;
    // fsck.fat reports boot sectors that differ from their backup, so this text would show that
    // only one of the copies got the label.
    EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;
    const auto after = ReadBytes(Image());
    const std::size_t slot = FindSlot(after, "WORK       ", platform::kVolumeLabel);
    ASSERT_NE(slot, 0u);
    // The boot sector keeps its label at byte 43 on FAT12 and FAT16 and at byte 71 on FAT32, where
    // the fields before it are longer.
    const std::size_t field = GetParam().bits == 32 ? 71 : 43;
    // FAT32 has a backup boot sector in sector 6, so its copy is at 6 * 512 + 71 = 3143. The other
    // types have no backup, and the same range is simply given twice.
    const std::size_t backup = GetParam().bits == 32 ? 6 * 512 + field : field;
    EXPECT_EQ(ChangesOutside(before, after, {{slot, 32}, {field, 11}, {backup, 11}}), "");
  }
}

// The FAT32 image is kept small by one-sector clusters. 34000 KiB are 68000 sectors, which leaves
// more than the 65525 clusters that FAT32 needs even after its tables are taken off.
INSTANTIATE_TEST_SUITE_P(Layouts, FatLayoutTest,
                         ::testing::Values(Layout{"Fat12Diskette", "-C disk.img 1440", 12}, Layout{"Fat16", "-F 16 -C disk.img 20480", 16},
                                           Layout{"Fat32", "-F 32 -s 1 -C disk.img 34000", 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatVolumeTest, RefusesLabelsOnReadOnlyImagesFullRootsAndBadNames) {
  MakeFilledImage("-C disk.img 1440", "");
  const auto before = ReadBytes(Image());
  auto volume = Mount();
  ASSERT_TRUE(volume);
  // A character that DOS forbids, a name of twelve characters and an empty name are all refused
  // before the image is touched.
  EXPECT_EQ(volume->RenameLabel("A?B"), platform::kAccessDenied);
  EXPECT_EQ(volume->RenameLabel("TWELVECHARSX"), platform::kAccessDenied);
  EXPECT_EQ(volume->RenameLabel(""), platform::kAccessDenied);
  // The volume was mounted while the file could still be written, so the refusal has to come from
  // the attempt to write and not from what was known at mounting.
  chmod(Image().c_str(), 0444);
  EXPECT_EQ(volume->RenameLabel("WORK"), platform::kWriteProtected);
  chmod(Image().c_str(), 0644);
  EXPECT_EQ(ReadBytes(Image()), before);

  // A root of 16 entries, all taken: no room for a label entry.
  Shell("cd " + dir_ + " && rm -f disk.img && mkfs.fat -r 16 -C disk.img 1440 >/dev/null && for i in $(seq 1 16); do mcopy -i disk.img readme.txt ::F$i; done");
  // The image has been made anew with a full root, so its bytes are read again for the comparison
  // after the refusal.
  const auto full = ReadBytes(Image());
  volume = Mount();
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->RenameLabel("WORK"), platform::kAccessDenied);
  EXPECT_EQ(ReadBytes(Image()), full);
}

TEST_F(FatVolumeTest, UsesTheFirstFatPartitionOfAnMbr) {
  MakeFilledImage("-C disk.img 1440");
  auto volumeBytes = ReadBytes(Image());
  // These 2048 empty sectors become the space in front of the partition, so that the volume added
  // behind them starts exactly at sector 2048.
  std::vector<std::uint8_t> disk(2048 * 512, 0);
  // The partition table starts at byte 446 and its entries are 16 bytes long, with the type in
  // byte 4 and the first sector in bytes 8 to 11, low byte first. Bytes 0x00 and 0x08 therefore
  // mean 0x0800, or 2048.
  std::uint8_t* entry = disk.data() + 446 + 16;  // the second entry; the first is not FAT
  disk[446 + 4] = 0x83;
  disk[446 + 8] = 1;
  // Type 0x01 is FAT12, whereas the 0x83 of the first entry is a Linux partition that must be
  // passed over.
  entry[4] = 0x01;
  entry[8] = 0x00;
  entry[9] = 0x08;  // starts at sector 2048
  // The two bytes at the end of the sector mark it as a boot record.
  disk[510] = 0x55;
  disk[511] = 0xAA;
  // Growing the vector may move its storage, so the entry pointer must not be used after this
  // line.
  disk.insert(disk.end(), volumeBytes.begin(), volumeBytes.end());
  WriteBytes(Image(), disk);
  auto volume = Mount();
  ASSERT_TRUE(volume);
  std::string label;
  ASSERT_EQ(volume->FindLabel(label), 0);
  EXPECT_EQ(label, "MYDISK     ");
  std::unique_ptr<VolumeFile> file;
  ASSERT_EQ(volume->OpenFile({"README.TXT"}, file), 0);
  char text[8] = {};
  std::size_t read = 0;
  ASSERT_EQ(file->ReadAt(0, text, sizeof text, read), 0);
  // Eight bytes are asked for and the file has five, so the text is cut to the count that came
  // back.
  EXPECT_EQ(std::string(text, read), "hello");
}

// The start in bytes of the image's partition whose type sfdisk shows as `type`.
std::uint64_t PartitionOffset(const std::string& image, const std::string& type) {
  std::istringstream dump(Shell("sfdisk --dump '" + image + "'"));
  for (std::string line; std::getline(dump, line);) {
    // A line of the dump holds fields such as "start= 2048" and "type=83". The number is read from
    // six characters on, past the blanks, and multiplied by 512: 2048 gives 1048576.
    const std::size_t start = line.find("start=");
    if (start != std::string::npos && line.find("type=" + type) != std::string::npos)
      return std::stoull(line.substr(start + 6)) * 512;
  }
  // No partition starts at 0, so 0 tells the caller that the type was not found.
  return 0;
}

// The EFI system partition of a bootable image made by others, and a GPT disk whose first
// basic data partition holds no FAT volume: what mdir lists at the partition's offset.
TEST_F(FatVolumeTest, FindsTheFatVolumeOfAnEfiSystemPartitionAndOfAGpt) {
  const std::string iso = "/usr/lib/memtest86+/memtest86+x64.iso";
  ASSERT_TRUE(std::filesystem::exists(iso)) << iso;
  // 8192 KiB is the 8 MiB of the second partition made below. That one starts at sector 4096,
  // which is also where dd puts the volume; notrunc keeps the rest of the disk, including the
  // second partition table at its end.
  MakeFilledImage("-C disk.img 8192");
  int status = 0;
  Shell("cd '" + dir_ + "' && mv disk.img esp.img && truncate -s 16M gpt.img && "
        "sgdisk -n 1:2048:+1M -t 1:0700 -n 2:4096:+8M -t 2:ef00 gpt.img >/dev/null && "
        "dd if=esp.img of=gpt.img bs=512 seek=4096 conv=notrunc status=none",
        &status);
  ASSERT_EQ(status, 0);
  // The type is spelled as sfdisk prints it: a short hexadecimal number for an MBR and a long
  // identifier for a GPT.
  const struct {
    const char* what;
    std::string image, type;
  } cases[] = {
      {"ESP of a bootable image", iso, "ef"},
      {"GPT", dir_ + "/gpt.img", "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
  };
  for (const auto& c : cases) {
    // Mount opens disk.img in the test's directory, so each image is copied over that name in
    // turn.
    std::filesystem::copy_file(c.image, Image(), std::filesystem::copy_options::overwrite_existing);
    const std::uint64_t offset = PartitionOffset(Image(), c.type);
    ASSERT_GT(offset, 0u) << c.what;
    auto volume = Mount();
    ASSERT_TRUE(volume) << c.what;
    std::string freeBytes;
    // mtools takes the start of a volume inside an image as "@@" and an offset in bytes after the
    // file's name.
    const auto expected = MdirListing(Image() + "@@" + std::to_string(offset), freeBytes);
    ASSERT_GE(expected.size(), 2u) << c.what;
    std::map<std::string, std::vector<MdirEntry>> ours;
    OurListing(*volume, "", ours);
    EXPECT_EQ(ours, expected) << c.what;
  }
}

// Damage done to a filled FAT12 diskette, and the code each operation then gives.
struct Damage {
  const char* name;
  // Changes a copy of the intact image in memory, and may also cut it short.
  std::function<void(std::vector<std::uint8_t>&)> damage;
  int open;     // the code of opening
  int operation;  // the code of the operation that meets the damage
  // Null where opening already fails, since the loop then moves on without calling it.
  std::function<int(FatVolume&)> run;
};

// Layout of the diskette made by mkfs.fat -C 1440: one reserved sector, two FATs of 9
// sectors, 224 root entries, clusters of one sector.
constexpr std::size_t kFat = 512;
// Sector 19 follows the boot sector and two FATs of 9 sectors: 1 + 2 * 9.
constexpr std::size_t kRoot = 512 * 19;
// 224 entries of 32 bytes take 14 sectors, so the data, and with it cluster 2, starts at sector
// 33.
constexpr std::size_t kData = kRoot + 224 * 32;

std::size_t EntryOffset(const std::vector<std::uint8_t>& image, std::string_view name11) {
  // The same call serves directories and files: attribute 0x10 is tried first, then 0x20. An entry
  // with other bits, such as a hidden file, is not found and gives 0.
  const std::size_t directory = FindSlot(image, name11, 0x10);
  return directory != 0 ? directory : FindSlot(image, name11, 0x20);
}
std::uint16_t ClusterOf(const std::vector<std::uint8_t>& image, std::string_view name11) {
  const std::size_t slot = EntryOffset(image, name11);
  // The first cluster of an entry is in bytes 26 and 27, low byte first.
  return static_cast<std::uint16_t>(image[slot + 26] | image[slot + 27] << 8);
}
// Two 12-bit entries share three bytes, so half of one byte belongs to the neighbour and has to be
// kept. Cluster 5 starts at byte 5 * 3 / 2 = 7: being odd, it takes the upper half of byte 7 and
// all of byte 8. An even cluster takes a whole byte and the lower half of the next. Only the first
// FAT is changed, and the value must fit in 12 bits.
void SetFat12(std::vector<std::uint8_t>& image, std::uint32_t cluster, std::uint32_t value) {
  std::uint8_t* at = image.data() + kFat + cluster * 3 / 2;
  if (cluster & 1) {
    at[0] = static_cast<std::uint8_t>((at[0] & 0x0F) | (value << 4));
    at[1] = static_cast<std::uint8_t>(value >> 4);
  } else {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>((at[1] & 0xF0) | (value >> 8));
  }
}
// Makes an entry start at another cluster without touching the FAT, which is how directories come
// to share a cluster or point outside the disk.
void SetCluster(std::vector<std::uint8_t>& image, std::string_view name11, std::uint16_t cluster) {
  platform::Store16(image, EntryOffset(image, name11) + 26, cluster);
}

int ListPath(FatVolume& volume, const char* path) {
  std::vector<FatEntry> entries;
  return volume.ListDirectory(Names(path), entries);
}
int ReadWhole(FatVolume& volume, const char* path) {
  std::unique_ptr<VolumeFile> file;
  // A failed opening gives its own code; otherwise the code of the read counts, so damage met in
  // either step reaches the table.
  if (const int code = volume.OpenFile(Names(path), file); code != 0) return code;
  std::vector<std::uint8_t> bytes(file->Size());
  std::size_t read = 0;
  return file->ReadAt(0, bytes.data(), bytes.size(), read);
}
void Set16(std::vector<std::uint8_t>& image, std::size_t offset, std::uint16_t value) {
  platform::Store16(image, offset, value);
}

TEST_F(FatVolumeTest, DamagedImagesGiveTheirCodeAndNothingElse) {
  using V = std::vector<std::uint8_t>;
  // The path is a string literal, so the pointer that the returned function keeps stays valid
  // until the loop runs it.
  const auto list = [](const char* path) { return [path](FatVolume& v) { return ListPath(v, path); }; };
  const auto read = [](const char* path) { return [path](FatVolume& v) { return ReadWhole(v, path); }; };
  // First come boot sector values that rule out a FAT volume, then images too short for the FAT or
  // the root, which fail on opening too. The rest open and fail only when the damaged chain is
  // followed. The diskette has fewer than 2850 clusters, so 0xF00 (3840) and 0xFF0 (4080) lie
  // outside it and give kSectorNotFound, while loops, free clusters and early ends give
  // kDiskReadError. For the shared cluster two codes are added, so the sum matches when one
  // listing works and the other is refused.
  const Damage cases[] = {
      {"empty file", [](V& i) { i.clear(); }, platform::kUnknownMedia, 0, nullptr},
      {"text file", [](V& i) { i.assign(4096, 'x'); }, platform::kUnknownMedia, 0, nullptr},
      {"no boot jump", [](V& i) { i[0] = 0; }, platform::kUnknownMedia, 0, nullptr},
      {"sector size zero", [](V& i) { Set16(i, 11, 0); }, platform::kUnknownMedia, 0, nullptr},
      {"sector size 1000", [](V& i) { Set16(i, 11, 1000); }, platform::kUnknownMedia, 0, nullptr},
      {"cluster of 3 sectors", [](V& i) { i[13] = 3; }, platform::kUnknownMedia, 0, nullptr},
      {"no FATs", [](V& i) { i[16] = 0; }, platform::kUnknownMedia, 0, nullptr},
      {"no reserved sector", [](V& i) { Set16(i, 14, 0); }, platform::kUnknownMedia, 0, nullptr},
      {"no root entries", [](V& i) { Set16(i, 17, 0); }, platform::kUnknownMedia, 0, nullptr},
      {"no sectors", [](V& i) { Set16(i, 19, 0); }, platform::kUnknownMedia, 0, nullptr},
      {"FAT too small", [](V& i) { Set16(i, 22, 1); }, platform::kUnknownMedia, 0, nullptr},
      {"absurd FAT size", [](V& i) { Set16(i, 22, 0xFFFF); }, platform::kUnknownMedia, 0, nullptr},
      {"bad media byte", [](V& i) { i[21] = 0x12; }, platform::kUnknownMedia, 0, nullptr},
      {"truncated before the FAT", [](V& i) { i.resize(kFat); }, platform::kSectorNotFound, 0, nullptr},
      {"truncated before the root", [](V& i) { i.resize(kRoot + 16); }, platform::kSectorNotFound, 0, nullptr},
      {"truncated in the FAT", [](V& i) { i.resize(kFat + 100); }, platform::kSectorNotFound, 0, nullptr},
      {"truncated after the root", [](V& i) { i.resize(kData); }, 0, platform::kSectorNotFound, list("\\DOCS")},
      {"truncated in the data", [](V& i) { i.resize(kData + 40 * 512); }, 0, platform::kSectorNotFound, read("\\BIG.BIN")},
      {"directory chain loops", [](V& i) { SetFat12(i, ClusterOf(i, "DOCS       "), ClusterOf(i, "DOCS       ")); }, 0,
       platform::kDiskReadError, list("\\DOCS")},
      {"directory chain into a free cluster", [](V& i) { SetFat12(i, ClusterOf(i, "DOCS       "), 0); }, 0,
       platform::kDiskReadError, list("\\DOCS")},
      {"directory chain out of range", [](V& i) { SetFat12(i, ClusterOf(i, "DOCS       "), 0xF00); }, 0,
       platform::kSectorNotFound, list("\\DOCS")},
      {"subdirectory is its parent", [](V& i) { SetCluster(i, "SUB        ", ClusterOf(i, "DOCS       ")); }, 0,
       platform::kDiskReadError, list("\\DOCS\\SUB")},
      {"two subdirectories share a cluster", [](V& i) { SetCluster(i, "EMPTY      ", ClusterOf(i, "SUB        ")); }, 0,
       platform::kDiskReadError, [](FatVolume& v) { return ListPath(v, "\\DOCS\\SUB") + ListPath(v, "\\EMPTY"); }},
      {"subdirectory is the root", [](V& i) { SetCluster(i, "DOCS       ", 0); }, 0, platform::kDiskReadError, list("\\DOCS")},
      {"subdirectory out of range", [](V& i) { SetCluster(i, "DOCS       ", 0xFF0); }, 0, platform::kSectorNotFound, list("\\DOCS")},
      {"file chain loops", [](V& i) { SetFat12(i, ClusterOf(i, "BIG     BIN") + 1, ClusterOf(i, "BIG     BIN")); }, 0,
       platform::kDiskReadError, read("\\BIG.BIN")},
      {"file chain ends early", [](V& i) { SetFat12(i, ClusterOf(i, "BIG     BIN") + 1, 0xFFF); }, 0, platform::kDiskReadError,
       read("\\BIG.BIN")},
      {"file chain out of range", [](V& i) { SetFat12(i, ClusterOf(i, "BIG     BIN"), 0xF00); }, 0, platform::kSectorNotFound,
       read("\\BIG.BIN")},
      {"file starts out of range", [](V& i) { SetCluster(i, "BIG     BIN", 0xFF0); }, 0, platform::kSectorNotFound, read("\\BIG.BIN")},
  };
  MakeFilledImage("-C disk.img 1440");
  const auto pristine = ReadBytes(Image());
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the intact bytes, so that damage does not pile up from one case to
    // the next.
    auto image = pristine;
    c.damage(image);
    WriteBytes(Image(), image);
    // Mount is not used here because it expects every volume to be ready.
    auto volume = std::make_unique<FatVolume>(Image());
    ASSERT_EQ(volume->Ready(), c.open);
    if (c.open != 0) {
      std::vector<FatEntry> entries;
      // After a failed opening the volume answers with kDriveNotReady, whatever the reason was
      // that Ready gave.
      EXPECT_EQ(volume->ListDirectory({}, entries), platform::kDriveNotReady);
      continue;
    }
    EXPECT_EQ(c.run(*volume), c.operation);
    // The rest of the volume still reads.
    if (image.size() == pristine.size()) {
      EXPECT_EQ(ListPath(*volume, "\\"), 0);
    }
  }
  // A file that does not exist is a drive that is not ready, not an unknown medium.
  FatVolume missing(dir_ + "/missing.img");
  EXPECT_EQ(missing.Ready(), platform::kDriveNotReady);
}

}  // namespace

namespace {

TEST_F(FatVolumeTest, ReadsTheImageAgainWhenItIsReplaced) {
  MakeFilledImage("-C disk.img 1440", "FIRST");
  auto volume = Mount();
  ASSERT_TRUE(volume);
  std::string label;
  ASSERT_EQ(volume->FindLabel(label), 0);
  EXPECT_EQ(label, "FIRST      ");
  std::unique_ptr<VolumeFile> file;
  // This file belongs to the first image and is kept open over the change, to see what becomes of
  // it.
  ASSERT_EQ(volume->OpenFile({"BIG.BIN"}, file), 0);
  MakeFilledImage("-F 16 -C disk.img 20480", "SECOND");
  // Ready notices that another image is there and reads its layout again, here going from FAT12 to
  // FAT16.
  ASSERT_EQ(volume->Ready(), 0);
  std::uint8_t byte = 0;
  std::size_t read = 0;
  // The clusters that the old file knows mean nothing on the new image, so the read is refused
  // instead of returning foreign bytes.
  EXPECT_EQ(file->ReadAt(0, &byte, 1, read), platform::kDriveNotReady);
  ASSERT_EQ(volume->FindLabel(label), 0);
  EXPECT_EQ(label, "SECOND     ");
  EXPECT_EQ(volume->FatBits(), 16);
  // A label goes onto the image there now, at its own places, whatever was read before.
  MakeFilledImage("-C disk.img 1440", "THIRD");
  // Ready is not called in between, so the renaming itself has to notice the new image. With the
  // FAT16 layout still in mind it would write to the wrong sectors.
  ASSERT_EQ(volume->RenameLabel("NEWNAME"), 0);
  EXPECT_EQ(Shell("mlabel -s -i " + Image() + " ::"), " Volume label is NEWNAME    \n");
  int status = 0;
  const std::string fsck = Shell("fsck.fat -n " + Image(), &status);
  EXPECT_EQ(status, 0) << fsck;
  std::remove(Image().c_str());
  EXPECT_EQ(volume->Ready(), platform::kDriveNotReady);
  EXPECT_EQ(volume->FindLabel(label), platform::kDriveNotReady);
  // A file outliving its volume fails instead of reading freed memory.
  volume.reset();
  // The file object is still owned by the test after the volume is gone, so it must be able to
  // tell that its volume no longer exists.
  EXPECT_EQ(file->ReadAt(0, &byte, 1, read), platform::kDriveNotReady);
}

}  // namespace

namespace {

// Stored names that would mean another path show with "_", and lead to their own entry.
TEST_F(FatVolumeTest, NamesThatWouldChangeAPathAreListedSafely) {
  MakeFilledImage("-C disk.img 1440");
  auto image = ReadBytes(Image());
  const std::size_t readme = EntryOffset(image, "README  TXT");
  const std::size_t empty = EntryOffset(image, "EMPTY      ");
  // Both stored names fill all 11 bytes. The backslash and the colon would split a path or name a
  // drive, so the first is listed as A_B_.TXT; the second is all blanks and is listed as a single
  // "_".
  std::memcpy(image.data() + readme, "A\\B:    TXT", 11);
  std::memcpy(image.data() + empty, "           ", 11);
  WriteBytes(Image(), image);
  auto volume = Mount();
  ASSERT_TRUE(volume);
  std::vector<FatEntry> entries;
  ASSERT_EQ(volume->ListDirectory({}, entries), 0);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "A_B_.TXT"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "_"), names.end());
  std::unique_ptr<VolumeFile> file;
  // The listed name has to lead back to the entry, although the bytes on the disk are different.
  EXPECT_EQ(volume->OpenFile({"A_B_.TXT"}, file), 0);
  ASSERT_EQ(volume->ListDirectory({"_"}, entries), 0);
  EXPECT_EQ(entries.size(), 2u);  // "." and ".." of the former EMPTY
}

}  // namespace

namespace {

// The FAT volume as drive A: of the DOS services, as the disk reader uses it.
class FatDriveTest : public FatVolumeTest {
 protected:
  void SetUp() override {
    FatVolumeTest::SetUp();
    // A code left pending by an earlier test would otherwise be taken for one of this test's
    // failures.
    platform::TakeIOResult();
  }
  void TearDown() override {
    std::string error;
    platform::ConfigureDrives({}, error);
    platform::TakeIOResult();
  }
  void MapDriveA() {
    std::string error;
    // The image does not have to exist yet: a test below maps the drive first and makes the image
    // afterwards.
    ASSERT_TRUE(platform::ConfigureDrives({{'A', Image()}}, error)) << error;
  }
  // The names that a listing with the directory scan's mask gives.
  std::vector<std::string> Listed() {
    // A vector keeps the order in which the volume gives its entries, so the tests check that
    // order too.
    std::vector<std::string> names;
    platform::SearchRecord record;
    for (int code = platform::FindFirstEntry("*.*", 0x12, record); code == 0; code = platform::FindNextEntry(record))
      names.push_back(record.name);
    return names;
  }
};

TEST_F(FatDriveTest, DriveAListsLabelsAndReadsThroughTheDosServices) {
  MakeFilledImage("-C disk.img 1440");
  MapDriveA();
  ASSERT_EQ(platform::ChangeDirectory("a:\\"), 0);
  EXPECT_EQ(platform::CurrentDirectory(), "A:\\");
  const auto root = Listed();
  // The label entry is not listed as a file, the long name shows as its alias, and the order is
  // that of the root directory.
  EXPECT_EQ(root, std::vector<std::string>({"DOCS", "EMPTY", "README.TXT", "BIG.BIN", "LONGFI~1.TEX"}));  // no SYS.BIN
  std::string label;
  ASSERT_EQ(platform::FindVolumeLabel(label), 0);
  EXPECT_EQ(label, "MYDISK     ");
  std::string freeBytes;
  MdirListing(Image(), freeBytes);
  const platform::Geometry geometry = platform::DriveGeometry();
  // The figures must survive the way through the DOS services and still give mdir's count of free
  // bytes.
  EXPECT_EQ(std::to_string(platform::DriveFreeClusters() * geometry.sectorsPerCluster * geometry.bytesPerSector), freeBytes);

  ASSERT_EQ(platform::ChangeDirectory("docs\\sub"), 0);
  EXPECT_EQ(platform::CurrentDirectory(), "A:\\DOCS\\SUB");
  // HID.TXT appears because the mask includes hidden entries; SYS.BIN was missing from the root
  // because it leaves out system ones.
  EXPECT_EQ(Listed(), std::vector<std::string>({".", "..", "HID.TXT"}));
  ASSERT_EQ(platform::ChangeDirectory(".."), 0);
  EXPECT_EQ(platform::CurrentDirectory(), "A:\\DOCS");

  platform::ByteFile file;
  file.Open("A:\\DOCS\\BIG2.BIN");
  ASSERT_TRUE(file.IsOpen());
  const auto original = ReadBytes(dir_ + "/big.bin");
  EXPECT_EQ(file.Size(), original.size());
  // With clusters of 512 bytes this position is in the 196th cluster of the file, so the chain
  // must be followed a long way before the first byte is read.
  file.Seek(100000);
  std::uint8_t piece[64];
  ASSERT_EQ(file.Read(piece, sizeof piece), sizeof piece);
  EXPECT_TRUE(std::equal(piece, piece + sizeof piece, original.begin() + 100000));
  file.Close();
  EXPECT_EQ(platform::TakeIOResult(), 0);

  // Nothing but the label is written.
  const auto before = ReadBytes(Image());
  platform::TextFile created;
  created.Create("A:\\NEW.TXT");
  created.WriteLine("x");
  created.Close();
  // The code of the failed Create is still the pending one after writing to and closing a file
  // that never opened.
  EXPECT_EQ(platform::TakeIOResult(), platform::kWriteProtected);
  EXPECT_EQ(ReadBytes(Image()), before);
  ASSERT_EQ(platform::RenameVolumeLabel("DISK001"), 0);
  EXPECT_EQ(Shell("mlabel -s -i " + Image() + " ::"), " Volume label is DISK001    \n");
}

TEST_F(FatDriveTest, MissingAndForeignImagesGiveTheirMessages) {
  MapDriveA();  // no image yet
  EXPECT_EQ(platform::ChangeDirectory("A:\\"), platform::kDriveNotReady);
  // The failure is both returned and left pending, and it is taken here so that the next check
  // sees only its own code.
  EXPECT_EQ(platform::TakeIOResult(), platform::kDriveNotReady);
  // The file is long enough to be read but holds no FAT volume, so the answer changes from a drive
  // that is not ready to an unknown medium.
  WriteBytes(Image(), std::vector<std::uint8_t>(4096, 'x'));
  EXPECT_EQ(platform::ChangeDirectory("A:\\"), platform::kUnknownMedia);
  EXPECT_EQ(platform::TakeIOResult(), platform::kUnknownMedia);
  // An image made later is found without a restart.
  MakeFilledImage("-C disk.img 1440", "LATER");
  ASSERT_EQ(platform::ChangeDirectory("A:\\"), 0);
  std::string label;
  ASSERT_EQ(platform::FindVolumeLabel(label), 0);
  EXPECT_EQ(label, "LATER      ");
}

}  // namespace

namespace {

TEST_F(FatVolumeTest, TheBootSectorsLabelServesWhenTheRootHasNone) {
  Shell("cd " + dir_ + " && mkfs.fat -n BOOTLBL -C disk.img 1440 >/dev/null");
  auto image = ReadBytes(Image());
  const std::size_t slot = FindSlot(image, "BOOTLBL    ", platform::kVolumeLabel);
  ASSERT_NE(slot, 0u);
  // mkfs.fat writes the label to the boot sector and to the root. Changing only the root's copy
  // makes it visible which of the two is read.
  std::memcpy(image.data() + slot, "ROOTLBL    ", 11);
  WriteBytes(Image(), image);
  std::string label;
  ASSERT_EQ(Mount()->FindLabel(label), 0);
  EXPECT_EQ(label, "ROOTLBL    ");  // the root's entry wins
  // 0xE5 as the first byte marks a directory entry as deleted, so the root has no label any more
  // and the one in the boot sector is used.
  image[slot] = 0xE5;
  WriteBytes(Image(), image);
  ASSERT_EQ(Mount()->FindLabel(label), 0);
  EXPECT_EQ(label, "BOOTLBL    ");
}

}  // namespace

namespace {

// A block device: the image through a read-only loop device, where the system allows one.
TEST_F(FatVolumeTest, ReadsABlockDeviceAndRefusesLabelsWhenItIsReadOnly) {
  MakeFilledImage("-C disk.img 1440");
  int status = 0;
  std::string device = Shell("losetup -f --show -r " + Image(), &status);
  // Setting up a loop device usually needs special rights, so both the status and the form of the
  // answer are checked, and the test is skipped without one.
  if (status != 0 || device.rfind("/dev/", 0) != 0) GTEST_SKIP() << "no loop device: " << device;
  device.pop_back();  // the line's end
  {
    // The volume is closed at the end of this block, before the device under it is detached.
    FatVolume volume(device);
    ASSERT_EQ(volume.Ready(), 0);
    std::string label;
    ASSERT_EQ(volume.FindLabel(label), 0);
    EXPECT_EQ(label, "MYDISK     ");
    std::vector<FatEntry> entries;
    EXPECT_EQ(volume.ListDirectory({"DOCS", "SUB"}, entries), 0);
    EXPECT_EQ(entries.size(), 3u);
    // The image file itself can be written; it is the read-only device that has to cause the
    // refusal.
    EXPECT_EQ(volume.RenameLabel("WORK"), platform::kWriteProtected);
    EXPECT_EQ(volume.Ready(), 0);  // the same medium: nothing read again
  }
  Shell("losetup -d " + device);
}

}  // namespace

namespace {

// What the reader caches is DOS's buffers: the program's free-memory figure does not see it.
TEST_F(FatVolumeTest, CachesStayOutsideTheProgramsMemory) {
  // This layout has the longest FAT of the three, so a cache counted as the program's memory would
  // stand out most.
  MakeFilledImage("-F 32 -s 1 -C disk.img 34000");
  auto volume = Mount();
  ASSERT_TRUE(volume);
  std::vector<FatEntry> entries;
  // The room for the entries is taken before the first measurement, so that the growth of the
  // test's own vector is not mistaken for a cache. The longest listing, DOCS, has 26 entries.
  entries.reserve(64);
  const std::size_t before = platform::HeapBytesInUse();
  for (const VolumePath& path : {VolumePath{}, VolumePath{"DOCS"}, VolumePath{"DOCS", "SUB"}, VolumePath{"EMPTY"}}) {
    // Clearing keeps the reserved room, so the next listing fills the same storage.
    entries.clear();
    ASSERT_EQ(volume->ListDirectory(path, entries), 0);
  }
  std::uint64_t free = 0;
  ASSERT_EQ(volume->FreeClusters(free), 0);
  // The volume is still mounted here with whatever it has cached, and the figure must be the same
  // as before the listings and the count of free clusters.
  EXPECT_EQ(platform::HeapBytesInUse(), before);
}

}  // namespace
