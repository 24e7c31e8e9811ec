#include "platform/fat_volume.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_set>

#include "platform/bytes.hpp"
#include "platform/dos.hpp"
#include "platform/dos_date.hpp"
#include "platform/dos_names.hpp"

namespace platform {
namespace {

// Boot sector and BPB, offsets in bytes (sizes in the comments).
constexpr std::size_t kJump = 0;                // 3
constexpr std::size_t kBytesPerSector = 11;     // 2
constexpr std::size_t kSectorsPerCluster = 13;  // 1
constexpr std::size_t kReservedSectors = 14;    // 2
constexpr std::size_t kFatCount = 16;           // 1
constexpr std::size_t kRootEntries = 17;        // 2
constexpr std::size_t kTotalSectors16 = 19;     // 2
constexpr std::size_t kMedia = 21;              // 1
constexpr std::size_t kFatSize16 = 22;          // 2
constexpr std::size_t kTotalSectors32 = 32;     // 4
constexpr std::size_t kBootSignature16 = 38;    // 1, 29h when serial, label and type follow
constexpr std::size_t kLabel16 = 43;            // 11
constexpr std::size_t kFatSize32 = 36;          // 4
constexpr std::size_t kExtFlags32 = 40;         // 2, bit 7: only the FAT of bits 0-3 is in use
constexpr std::size_t kVersion32 = 42;          // 2
constexpr std::size_t kRootCluster32 = 44;      // 4
constexpr std::size_t kBackupBoot32 = 50;       // 2, sector of the boot sector's copy
constexpr std::size_t kBootSignature32 = 66;    // 1
constexpr std::size_t kLabel32 = 71;            // 11
constexpr std::size_t kBootSectorSize = 512;
constexpr std::uint8_t kExtendedBootSignature = 0x29;

// MBR partition table.
constexpr std::size_t kPartitionTable = 446;  // 4 entries of 16
constexpr std::size_t kPartitionEntrySize = 16;
constexpr std::size_t kPartitionType = 4;   // 1
constexpr std::size_t kPartitionStart = 8;  // 4, in 512-byte sectors
constexpr std::size_t kSignature = 510;     // 2, 55h AAh
constexpr std::uint64_t kMbrSectorSize = 512;
constexpr std::uint8_t kEfiSystemType = 0xEF;
constexpr std::uint8_t kGptProtectiveType = 0xEE;

// GPT header, in the logical block after the protective MBR.
constexpr std::size_t kGptSignature = 0;     // 8, "EFI PART"
constexpr std::size_t kGptEntriesLba = 72;   // 8, first block of the partition entries
constexpr std::size_t kGptEntryCount = 80;   // 4
constexpr std::size_t kGptEntrySize = 84;    // 4, 128 times a power of two
constexpr std::size_t kGptHeaderBytes = 92;
constexpr std::string_view kGptSignatureText = "EFI PART";
constexpr std::uint64_t kGptBlockSizes[] = {512, 4096};
// GPT partition entry; only its first 40 bytes are used.
constexpr std::size_t kGptEntryType = 0;       // 16, the type GUID as stored
constexpr std::size_t kGptEntryFirstLba = 32;  // 8
constexpr std::size_t kGptEntryUsedBytes = 40;
constexpr std::uint32_t kGptMaxEntries = 16384;
constexpr std::uint32_t kGptMaxEntrySize = 4096;
using Guid = std::array<std::uint8_t, 16>;
// C12A7328-F81F-11D2-BA4B-00A0C93EC93B and EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, as stored.
constexpr Guid kEfiSystemGuid = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
constexpr Guid kBasicDataGuid = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

// Directory entries.
constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kEntryName = 0;           // 11: 8 name and 3 extension bytes
constexpr std::size_t kEntryAttributes = 11;    // 1
constexpr std::size_t kEntryClusterHigh = 20;   // 2, FAT32
constexpr std::size_t kEntryTime = 22;          // 2
constexpr std::size_t kEntryDate = 24;          // 2
constexpr std::size_t kEntryClusterLow = 26;    // 2
constexpr std::size_t kEntrySizeField = 28;     // 4
constexpr std::uint8_t kEndMarker = 0x00;
constexpr std::uint8_t kDeletedMarker = 0xE5;
constexpr std::uint8_t kEscapedE5 = 0x05;  // a first name byte of E5h is stored as 05h
constexpr std::uint8_t kLongNameAttributes = 0x0F;
constexpr std::size_t kLabelSize = 11;
// DOS never lets a directory grow past 65536 entries; a longer chain is damage.
constexpr std::uint64_t kMaxDirectoryBytes = 65536 * kEntrySize;
// DOS keeps the current directory in 64 bytes.
constexpr std::size_t kMaxPathLength = 63;

constexpr std::uint64_t kFatChunkBytes = 32 * 1024;
constexpr std::size_t kMaxFatChunks = 32;
constexpr std::size_t kMaxListedEntries = 200000;

constexpr std::uint32_t kFat12Limit = 4085;   // fewer clusters: FAT12
constexpr std::uint32_t kFat16Limit = 65525;  // fewer clusters: FAT16
constexpr std::uint32_t kFat32MaxClusters = 0x0FFFFFF5;

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool IsFatPartitionType(std::uint8_t type) {
  if (type == kEfiSystemType) return true;  // the EFI system partition holds a FAT volume
  switch (type & 0xEF) {  // bit 4 marks the hidden variants
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E: return true;
    default: return false;
  }
}

bool HasBootJump(ByteSpan sector) {
  const std::uint8_t first = sector[kJump];
  return (first == 0xEB && sector[kJump + 2] == 0x90) || first == 0xE9 || first == 0xE8;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Bytes that would change what a path means (or end a name early) show as "_", so that
// changing into a listed name always reaches that entry and nothing else.
char ListedNameByte(std::uint8_t byte) {
  return byte < 0x20 || byte == '\\' || byte == '/' || byte == ':' ? '_' : static_cast<char>(byte);
}

std::string EntryName(ByteSpan slot) {
  std::string base, extension;
  for (std::size_t i = 0; i < 8; ++i) base += ListedNameByte(i == 0 && slot[0] == kEscapedE5 ? kDeletedMarker : slot[kEntryName + i]);
  for (std::size_t i = 8; i < 11; ++i) extension += ListedNameByte(slot[kEntryName + i]);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!extension.empty() && extension.back() == ' ') extension.pop_back();
  // A blank name would name the directory it stands in.
  if (base.empty()) base.push_back('_');
  return extension.empty() ? base : base + "." + extension;
}

template <typename List>
SystemString JoinedNames(const List& entries) {
  SystemString joined;
  for (const auto& entry : entries) joined += "\\" + entry.listed.name;
  return joined;
}

int OpenErrorCode(int error) { return error == EIO ? kDiskReadError : kDriveNotReady; }

// The current local time as a DOS date and time, held to the range DOS dates can show.
void DosNow(std::uint16_t& date, std::uint16_t& time) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  date = PackDosDate(year, local.tm_mon + 1, local.tm_mday);
  time = PackDosTime(local.tm_hour, local.tm_min, local.tm_sec);
}

// DOS refuses these in names, and so in labels; a lower-case letter is stored upper-cased.
bool ValidLabelByte(std::uint8_t byte) {
  return byte >= 0x20 && !std::strchr("\"*+,./:;<=>?[\\]|", byte);
}

int WriteErrorCode(int error) {
  switch (error) {
    case EROFS: case EACCES: case EPERM: return kWriteProtected;
    case ENOENT: case ENOMEDIUM: case ENXIO: case ENODEV: return kDriveNotReady;
    default: return kDiskWriteError;
  }
}

int WriteAll(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? WriteErrorCode(errno) : kDiskWriteError;
    bytes += done;
    offset += static_cast<std::uint64_t>(done);
    count -= static_cast<std::size_t>(done);
  }
  return 0;
}

}  // namespace

FatVolume::~FatVolume() {
  for (FatFile* file : openFiles_) file->volume_ = nullptr;
  if (fd_ >= 0) close(fd_);
}

FatFile::~FatFile() {
  if (volume_ == nullptr) return;
  auto& files = volume_->openFiles_;
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

FatVolume::FatVolume(std::string path) : path_(std::move(path)) {}

int FatVolume::Ready() {
  struct stat status {};
  if (stat(path_.c_str(), &status) != 0) {
    mounted_ = false;
    return OpenErrorCode(errno);
  }
  const std::uint64_t identity[4] = {status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size),
                                     static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                                         static_cast<std::uint64_t>(status.st_mtim.tv_nsec)};
  const bool sameImage = mounted_ && std::equal(identity, identity + 4, imageIdentity_);
  // A device keeps its identity when the medium changes: its first sector tells.
  if (sameImage && !S_ISBLK(status.st_mode)) return 0;
  if (sameImage) {
    Bytes sector(kBootSectorSize);
    if (ReadBytes(0, sector.data(), sector.size()) == 0 && sector == firstSector_) return 0;
  }
  std::copy(identity, identity + 4, imageIdentity_);
  return Remount();
}

// Opens the image again and reads its boot sector, forgetting everything read before.
int FatVolume::Remount() {
  mounted_ = false;
  ++mountGeneration_;
  fatChunks_.clear();
  lastChunk_ = nullptr;
  listings_.clear();
  listedEntries_ = 0;
  directoryOwners_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return OpenErrorCode(errno);
  const off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) return OpenErrorCode(errno);
  imageSize_ = static_cast<std::uint64_t>(end);
  // A drive without a medium shows as a device of no size.
  struct stat status {};
  if (imageSize_ == 0 && fstat(fd_, &status) == 0 && S_ISBLK(status.st_mode)) return kDriveNotReady;
  const int code = Mount();
  mounted_ = code == 0;
  return code;
}

int FatVolume::ReadBytes(std::uint64_t offset, void* buffer, std::size_t count) {
  if (offset > imageSize_ || count > imageSize_ - offset) return kSectorNotFound;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t got = pread(fd_, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == ENOMEDIUM || errno == ENXIO ? kDriveNotReady : kDiskReadError;
    if (got == 0) return kSectorNotFound;  // the image shrank under us
    out += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return 0;
}

// Finds the boot sector: a bare FAT volume first, else the first FAT partition of an MBR, or
// of the GPT that a protective MBR stands for.
int FatVolume::Mount() {
  bootSector_.assign(kBootSectorSize, 0);
  if (imageSize_ < kBootSectorSize) return kUnknownMedia;
  if (const int code = ReadBytes(0, bootSector_.data(), kBootSectorSize); code != 0) return code;
  firstSector_ = bootSector_;
  volumeStart_ = 0;
  // Anything but "not a FAT boot sector" settles it: a FAT volume, or one that is damaged.
  if (HasBootJump(bootSector_)) {
    if (const int code = ReadBootSector(); code != kUnknownMedia) return code;
  }
  const Bytes mbr = bootSector_;
  const ByteSpan table(mbr);
  if (Load16(table, kSignature) != 0xAA55) return kUnknownMedia;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t entry = kPartitionTable + i * kPartitionEntrySize;
    const std::uint8_t type = *Load8(table, entry + kPartitionType);
    if (type == kGptProtectiveType) return MountGptPartition();
    const std::uint32_t start = *Load32(table, entry + kPartitionStart);
    if (!IsFatPartitionType(type) || start == 0) continue;
    return MountPartition(start * kMbrSectorSize);
  }
  return kUnknownMedia;
}

// The FAT volume whose boot sector lies at the offset.
int FatVolume::MountPartition(std::uint64_t offset) {
  volumeStart_ = offset;
  if (ReadBytes(volumeStart_, bootSector_.data(), kBootSectorSize) != 0) return kUnknownMedia;
  return HasBootJump(bootSector_) ? ReadBootSector() : kUnknownMedia;
}

// The first EFI system or basic data partition of the GPT that holds a FAT volume (a basic
// data partition may hold another file system). The header is looked for in the second
// block, of 512 bytes or of 4096.
int FatVolume::MountGptPartition() {
  for (const std::uint64_t block : kGptBlockSizes) {
    Bytes header(kGptHeaderBytes);
    if (ReadBytes(block, header.data(), header.size()) != 0 ||
        !std::equal(kGptSignatureText.begin(), kGptSignatureText.end(), header.begin() + kGptSignature))
      continue;
    const ByteSpan fields(header);
    const std::uint64_t entriesBlock = *Load64(fields, kGptEntriesLba);
    const std::uint32_t entrySize = *Load32(fields, kGptEntrySize);
    const std::uint32_t count = std::min(*Load32(fields, kGptEntryCount), kGptMaxEntries);
    if (entrySize < kGptEntryUsedBytes || entrySize > kGptMaxEntrySize || entriesBlock >= imageSize_ / block)
      return kUnknownMedia;
    for (std::uint32_t i = 0; i < count; ++i) {
      Bytes entry(kGptEntryUsedBytes);
      if (ReadBytes(entriesBlock * block + std::uint64_t{i} * entrySize, entry.data(), entry.size()) != 0)
        return kUnknownMedia;
      Guid type;
      std::copy_n(entry.begin() + kGptEntryType, type.size(), type.begin());
      const std::uint64_t first = *Load64(ByteSpan(entry), kGptEntryFirstLba);
      if ((type != kEfiSystemGuid && type != kBasicDataGuid) || first == 0 || first >= imageSize_ / block) continue;
      if (const int code = MountPartition(first * block); code != kUnknownMedia) return code;
    }
    return kUnknownMedia;
  }
  return kUnknownMedia;
}

// Checks every BPB field that the layout depends on and derives the layout; the FAT type
// follows from the count of clusters.
int FatVolume::ReadBootSector() {
  const ByteSpan bpb(bootSector_);
  bytesPerSector_ = *Load16(bpb, kBytesPerSector);
  sectorsPerCluster_ = *Load8(bpb, kSectorsPerCluster);
  const std::uint32_t reserved = *Load16(bpb, kReservedSectors);
  const std::uint32_t fatCount = *Load8(bpb, kFatCount);
  rootEntries_ = *Load16(bpb, kRootEntries);
  const std::uint8_t media = *Load8(bpb, kMedia);
  const std::uint32_t total16 = *Load16(bpb, kTotalSectors16);
  const std::uint64_t totalSectors = total16 != 0 ? total16 : *Load32(bpb, kTotalSectors32);
  const std::uint32_t fatSize16 = *Load16(bpb, kFatSize16);
  const std::uint64_t fatSectors = fatSize16 != 0 ? fatSize16 : *Load32(bpb, kFatSize32);
  if (bytesPerSector_ < 512 || bytesPerSector_ > 4096 || !IsPowerOfTwo(bytesPerSector_)) return kUnknownMedia;
  if (!IsPowerOfTwo(sectorsPerCluster_) || reserved == 0 || fatCount == 0 || fatCount > 4) return kUnknownMedia;
  if (media != 0xF0 && media < 0xF8) return kUnknownMedia;
  if (totalSectors == 0 || fatSectors == 0) return kUnknownMedia;
  clusterBytes_ = bytesPerSector_ * sectorsPerCluster_;
  const std::uint64_t rootSectors = (std::uint64_t{rootEntries_} * kEntrySize + bytesPerSector_ - 1) / bytesPerSector_;
  const std::uint64_t dataSector = reserved + fatCount * fatSectors + rootSectors;
  if (dataSector >= totalSectors) return kUnknownMedia;
  const std::uint64_t clusters = (totalSectors - dataSector) / sectorsPerCluster_;
  if (clusters == 0 || clusters > kFat32MaxClusters) return kUnknownMedia;
  clusterCount_ = static_cast<std::uint32_t>(clusters);
  fatBits_ = clusterCount_ < kFat12Limit ? 12 : clusterCount_ < kFat16Limit ? 16 : 32;

  std::uint32_t activeFat = 0;
  if (fatBits_ == 32) {
    if (rootEntries_ != 0 || fatSize16 != 0 || *Load16(bpb, kVersion32) != 0) return kUnknownMedia;
    const std::uint16_t flags = *Load16(bpb, kExtFlags32);
    if (flags & 0x80) activeFat = flags & 0x0F;
    if (activeFat >= fatCount) return kUnknownMedia;
    rootCluster_ = *Load32(bpb, kRootCluster32);
    if (!ClusterInRange(rootCluster_)) return kUnknownMedia;
  } else if (rootEntries_ == 0) {
    return kUnknownMedia;
  }
  const std::uint64_t needed = (std::uint64_t{clusterCount_} + 2) * static_cast<std::uint64_t>(fatBits_);
  fatBytes_ = fatSectors * bytesPerSector_;
  if ((needed + 7) / 8 > fatBytes_) return kUnknownMedia;

  fatOffset_ = volumeStart_ + (reserved + activeFat * fatSectors) * bytesPerSector_;
  rootOffset_ = volumeStart_ + (reserved + fatCount * fatSectors) * bytesPerSector_;
  dataOffset_ = volumeStart_ + dataSector * bytesPerSector_;
  const std::size_t signature = fatBits_ == 32 ? kBootSignature32 : kBootSignature16;
  labelFieldOffset_ = bpb[signature] == kExtendedBootSignature ? (fatBits_ == 32 ? kLabel32 : kLabel16) : 0;
  // fsck.fat compares FAT32's backup boot sector with the boot sector, so a label written
  // into one goes into the other.
  const std::uint32_t backup = fatBits_ == 32 ? *Load16(bpb, kBackupBoot32) : 0;
  backupBootOffset_ = backup != 0 && backup < reserved ? volumeStart_ + std::uint64_t{backup} * bytesPerSector_ : 0;
  // A volume cut short before its FAT or its root directory cannot be used at all, which the
  // drive tells at once rather than with its first listing.
  std::uint8_t probe[kEntrySize];
  if (const int code = ReadBytes(fatOffset_, probe, 1); code != 0) return code;
  return ReadBytes(fatBits_ == 32 ? ClusterOffset(rootCluster_) : rootOffset_, probe, kEntrySize);
}

int FatVolume::FatByte(std::uint64_t index, std::uint8_t& value) {
  if (index >= fatBytes_) return kSectorNotFound;
  const std::uint64_t chunk = index / kFatChunkBytes;
  if (lastChunk_ == nullptr || lastChunkIndex_ != chunk) {
    auto found = fatChunks_.find(chunk);
    if (found == fatChunks_.end()) {
      if (fatChunks_.size() >= kMaxFatChunks) {
        fatChunks_.clear();
        lastChunk_ = nullptr;
      }
      const std::uint64_t start = chunk * kFatChunkBytes;
      Bytes bytes(std::min(kFatChunkBytes, fatBytes_ - start));
      if (const int code = ReadBytes(fatOffset_ + start, bytes.data(), bytes.size()); code != 0) return code;
      found = fatChunks_.emplace(chunk, std::move(bytes)).first;
    }
    lastChunk_ = &found->second;
    lastChunkIndex_ = chunk;
  }
  value = (*lastChunk_)[index - chunk * kFatChunkBytes];
  return 0;
}

// The FAT entry of a cluster inside the range that the FAT size was checked to hold.
int FatVolume::NextCluster(std::uint32_t cluster, std::uint32_t& next) {
  const std::uint64_t bytes = fatBits_ == 12 ? 2 : fatBits_ / 8;
  const std::uint64_t index = fatBits_ == 12 ? cluster + cluster / 2 : std::uint64_t{cluster} * bytes;
  std::uint32_t value = 0;
  for (std::uint64_t i = 0; i < bytes; ++i) {
    std::uint8_t byte = 0;
    if (const int code = FatByte(index + i, byte); code != 0) return code;
    value |= std::uint32_t{byte} << (8 * i);
  }
  if (fatBits_ == 12) value = cluster & 1 ? value >> 4 : value & 0x0FFF;
  if (fatBits_ == 32) value &= 0x0FFFFFFF;
  next = value;
  return 0;
}

int FatVolume::ChainStep(std::uint32_t cluster, std::uint32_t& next) {
  if (const int code = NextCluster(cluster, next); code != 0) return code;
  const std::uint32_t endOfChain = fatBits_ == 12 ? 0xFF8 : fatBits_ == 16 ? 0xFFF8 : 0x0FFFFFF8;
  if (next >= endOfChain) return -1;
  if (next < 2) return kDiskReadError;  // a free cluster inside a chain
  return ClusterInRange(next) ? 0 : kSectorNotFound;
}

std::uint64_t FatVolume::ClusterOffset(std::uint32_t cluster) const {
  return dataOffset_ + std::uint64_t{cluster - 2} * clusterBytes_;
}

int FatVolume::FreeClusters(std::uint64_t& count) {
  count = 0;
  if (!mounted_) return kDriveNotReady;
  if (fatBits_ == 12) {
    for (std::uint32_t cluster = 2; cluster - 2 < clusterCount_; ++cluster) {
      std::uint32_t next = 0;
      if (const int code = NextCluster(cluster, next); code != 0) return code;
      if (next == 0) ++count;
    }
    return 0;
  }
  // FAT16 and FAT32 entries never straddle a chunk: each chunk is counted in one pass.
  const std::uint64_t width = static_cast<std::uint64_t>(fatBits_) / 8;
  const std::uint64_t end = (std::uint64_t{clusterCount_} + 2) * width;
  for (std::uint64_t at = 2 * width; at < end;) {
    std::uint8_t first = 0;
    if (const int code = FatByte(at, first); code != 0) return code;
    const std::uint64_t chunkStart = at / kFatChunkBytes * kFatChunkBytes;
    const ByteSpan chunk(*lastChunk_);
    const std::uint64_t stop = std::min(end, chunkStart + chunk.size());
    for (; at < stop; at += width) {
      const std::size_t offset = static_cast<std::size_t>(at - chunkStart);
      const std::uint32_t value = fatBits_ == 16 ? *Load16(chunk, offset) : *Load32(chunk, offset) & 0x0FFFFFFF;
      if (value == 0) ++count;
    }
  }
  return 0;
}

template <typename Visitor>
int FatVolume::WalkDirectory(const Directory& directory, Visitor&& visit) {
  Bytes block;
  auto visitBlock = [&](std::uint64_t offset) -> int {
    for (std::size_t slot = 0; slot + kEntrySize <= block.size(); slot += kEntrySize) {
      if (!visit(ByteSpan(block).subspan(slot, kEntrySize), offset + slot)) return -1;
    }
    return 0;
  };
  if (directory.root && fatBits_ != 32) {
    block.resize(std::size_t{rootEntries_} * kEntrySize);
    if (const int code = ReadBytes(rootOffset_, block.data(), block.size()); code != 0) return code;
    visitBlock(rootOffset_);
    return 0;
  }
  std::uint32_t cluster = directory.root ? rootCluster_ : directory.firstCluster;
  if (!ClusterInRange(cluster)) return kSectorNotFound;
  // A chain that comes back to one of its clusters, or outgrows any directory, is damage.
  std::unordered_set<std::uint32_t, std::hash<std::uint32_t>, std::equal_to<std::uint32_t>, SystemAllocator<std::uint32_t>> visited;
  const std::uint64_t maxClusters = std::max<std::uint64_t>(1, kMaxDirectoryBytes / clusterBytes_);
  block.resize(clusterBytes_);
  for (;;) {
    if (!visited.insert(cluster).second || visited.size() > maxClusters) return kDiskReadError;
    const std::uint64_t offset = ClusterOffset(cluster);
    if (const int code = ReadBytes(offset, block.data(), block.size()); code != 0) return code;
    if (visitBlock(offset) < 0) return 0;
    std::uint32_t next = 0;
    const int step = ChainStep(cluster, next);
    if (step < 0) return 0;
    if (step > 0) return step;
    cluster = next;
  }
}

int FatVolume::CachedListing(const Directory& directory, const Entries*& entries) {
  const std::uint64_t key = directory.root ? 0 : std::uint64_t{directory.firstCluster} + 1;
  auto found = listings_.find(key);
  if (found == listings_.end()) {
    Listing listing;
    listing.code = WalkDirectory(directory, [&](ByteSpan slot, std::uint64_t) {
      const std::uint8_t attributes = slot[kEntryAttributes];
      if (slot[kEntryName] == kEndMarker) return false;
      if (slot[kEntryName] == kDeletedMarker || (attributes & 0x3F) == kLongNameAttributes) return true;
      Entry entry;
      entry.listed.name = EntryName(slot);
      entry.listed.attributes = attributes;
      entry.listed.time = *Load16(slot, kEntryTime);
      entry.listed.date = *Load16(slot, kEntryDate);
      entry.listed.size = *Load32(slot, kEntrySizeField);
      entry.firstCluster = *Load16(slot, kEntryClusterLow);
      if (fatBits_ == 32) entry.firstCluster |= std::uint32_t{*Load16(slot, kEntryClusterHigh)} << 16;
      listing.entries.push_back(std::move(entry));
      return true;
    });
    if (listedEntries_ + listing.entries.size() > kMaxListedEntries) {
      listings_.clear();
      listedEntries_ = 0;
    }
    listedEntries_ += listing.entries.size();
    found = listings_.emplace(key, std::move(listing)).first;
  }
  entries = &found->second.entries;
  return found->second.code;
}

// Walks the path from the root. A subdirectory that leads back to the root or to one of its
// own ancestors would make the tree endless, and one whose cluster another path reaches too
// would let a walk of the tree multiply; both count as damage.
int FatVolume::FindPath(const VolumePath& path, Entries& found) {
  if (!mounted_) return kDriveNotReady;
  const VolumePath names = NormalizedPath(path);
  std::size_t length = 0;
  for (const auto& name : names) length += name.size() + 1;
  if (length > kMaxPathLength + 1) return kPathNotFound;
  found.clear();
  Directory directory;
  auto checkSubdirectory = [&](std::uint32_t cluster) {
    const bool loops = cluster == 0 || (fatBits_ == 32 && cluster == rootCluster_) ||
                       std::any_of(found.begin(), found.end(), [&](const Entry& e) { return e.firstCluster == cluster; });
    return loops ? kDiskReadError : ClusterInRange(cluster) ? 0 : kSectorNotFound;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Entries* entries = nullptr;
    const int code = CachedListing(directory, entries);
    const auto entry = std::find_if(entries->begin(), entries->end(), [&](const Entry& e) {
      const std::string& name = e.listed.name;
      return !(e.listed.attributes & kVolumeLabel) && name != "." && name != ".." && SameName(name, names[i]);
    });
    const bool last = i + 1 == names.size();
    if (entry == entries->end()) return code != 0 ? code : last ? kFileNotFound : kPathNotFound;
    if (!last && !(entry->listed.attributes & kDirectory)) return kPathNotFound;
    if (entry->listed.attributes & kDirectory) {
      if (const int damage = checkSubdirectory(entry->firstCluster); damage != 0) return damage;
    }
    found.push_back(*entry);
    if (entry->listed.attributes & kDirectory) {
      const SystemString reached = JoinedNames(found);
      if (directoryOwners_.try_emplace(entry->firstCluster, reached).first->second != reached) return kDiskReadError;
    }
    directory = Directory{false, entry->firstCluster};
  }
  return 0;
}

int FatVolume::FindDirectoryOf(const VolumePath& path, Directory& directory, Entries& entries) {
  const int code = FindPath(path, entries);
  if (code == kFileNotFound) return kPathNotFound;
  if (code != 0) return code;
  if (!entries.empty() && !(entries.back().listed.attributes & kDirectory)) return kPathNotFound;
  directory = entries.empty() ? Directory{} : Directory{false, entries.back().firstCluster};
  return 0;
}

int FatVolume::ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) {
  entries.clear();
  Directory directory;
  Entries found;
  if (const int code = FindDirectoryOf(path, directory, found); code != 0) return code;
  const Entries* cached = nullptr;
  const int code = CachedListing(directory, cached);
  for (const Entry& entry : *cached) {
    if (!(entry.listed.attributes & kVolumeLabel)) entries.push_back(entry.listed);
  }
  return code;
}

int FatVolume::FindDirectory(const VolumePath& path, VolumePath& names) {
  Directory directory;
  Entries found;
  if (const int code = FindDirectoryOf(path, directory, found); code != 0) return code;
  names.clear();
  for (const Entry& entry : found) names.push_back(entry.listed.name);
  return 0;
}

int FatVolume::OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) {
  Entries entries;
  if (const int code = FindPath(path, entries); code != 0) return code;
  if (entries.empty() || (entries.back().listed.attributes & kDirectory)) return kAccessDenied;
  const Entry& entry = entries.back();
  const auto size = static_cast<std::uint32_t>(entry.listed.size);
  if (const int damage = CheckFileChain(entry.firstCluster, size); damage != 0) return damage;
  auto opened = std::make_unique<FatFile>();
  opened->volume_ = this;
  opened->generation_ = mountGeneration_;
  opened->firstCluster_ = entry.firstCluster;
  opened->size_ = size;
  opened->cursorCluster_ = entry.firstCluster;
  openFiles_.push_back(opened.get());
  file = std::move(opened);
  return 0;
}

int FatVolume::GetGeometry(Geometry& geometry) {
  if (!mounted_) return kDriveNotReady;
  geometry.sectorsPerCluster = sectorsPerCluster_;
  geometry.bytesPerSector = bytesPerSector_;
  return 0;
}

int FatVolume::HostPath(const VolumePath&, bool, std::string&) { return kWriteProtected; }

// A file's chain must hold as many clusters as its size needs, without coming back to
// itself; Brent's cycle search finds a loop within those steps in constant memory.
int FatVolume::CheckFileChain(std::uint32_t first, std::uint32_t size) {
  if (size == 0) return 0;
  if (!ClusterInRange(first)) return kSectorNotFound;
  const std::uint64_t needed = (std::uint64_t{size} + clusterBytes_ - 1) / clusterBytes_;
  std::uint32_t tortoise = first, hare = first;
  std::uint64_t power = 1, length = 0;
  for (std::uint64_t walked = 1; walked < needed; ++walked) {
    std::uint32_t next = 0;
    const int step = ChainStep(hare, next);
    if (step != 0) return step < 0 ? kDiskReadError : step;
    hare = next;
    if (hare == tortoise) return kDiskReadError;
    if (++length == power) {
      tortoise = hare;
      power *= 2;
      length = 0;
    }
  }
  return 0;
}

int FatFile::ReadAt(std::uint64_t position, void* buffer, std::size_t count, std::size_t& read) {
  read = 0;
  // The medium changed since the file was opened, or the drive let go of the volume.
  if (volume_ == nullptr || volume_->mountGeneration_ != generation_) return kDriveNotReady;
  if (position >= size_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - position));
  const std::uint32_t clusterBytes = volume_->clusterBytes_;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (read < count) {
    const std::uint64_t at = position + read;
    const auto index = static_cast<std::uint32_t>(at / clusterBytes);
    if (index < cursorIndex_) {
      cursorIndex_ = 0;
      cursorCluster_ = firstCluster_;
    }
    // The chain was checked when the file was opened: it holds every cluster the size needs.
    while (cursorIndex_ < index) {
      std::uint32_t next = 0;
      const int step = volume_->ChainStep(cursorCluster_, next);
      if (step != 0) return step < 0 ? kDiskReadError : step;
      cursorCluster_ = next;
      ++cursorIndex_;
    }
    const std::uint64_t within = at % clusterBytes;
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - read, clusterBytes - within));
    if (const int code = volume_->ReadBytes(volume_->ClusterOffset(cursorCluster_) + within, out + read, piece); code != 0) return code;
    read += piece;
  }
  return 0;
}

int FatVolume::FindLabel(std::string& name) {
  // The label belongs to the medium in the drive now, as DOS reads it afresh.
  if (const int code = Ready(); code != 0) return code;
  bool found = false;
  const int code = WalkDirectory(Directory{}, [&](ByteSpan slot, std::uint64_t) {
    const std::uint8_t attributes = slot[kEntryAttributes];
    if (slot[kEntryName] == kEndMarker) return false;
    if (slot[kEntryName] == kDeletedMarker || (attributes & 0x3F) == kLongNameAttributes || !(attributes & kVolumeLabel)) return true;
    name.assign(reinterpret_cast<const char*>(slot.data()), kLabelSize);
    if (slot[kEntryName] == kEscapedE5) name[0] = static_cast<char>(kDeletedMarker);
    found = true;
    return false;
  });
  if (found) return 0;
  if (code != 0) return code;
  // mkfs.fat and DOS put "NO NAME" into the field of a volume made without a label.
  if (labelFieldOffset_ != 0) {
    const std::string field(reinterpret_cast<const char*>(bootSector_.data()) + labelFieldOffset_, kLabelSize);
    if (field != "NO NAME    " && field.find_first_not_of(std::string_view(" \0", 2)) != std::string::npos) {
      name = field;
      return 0;
    }
  }
  return kNoMoreFiles;
}

int FatVolume::WriteLabel(std::string_view label) {
  std::uint8_t name[kLabelSize];
  std::memset(name, ' ', kLabelSize);
  if (label.size() > kLabelSize) return kAccessDenied;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(UpperAscii(label[i]));
    if (!ValidLabelByte(byte)) return kAccessDenied;
    name[i] = byte;
  }
  if (name[0] == ' ') return kAccessDenied;
  if (name[0] == kDeletedMarker) name[0] = kEscapedE5;
  // The places written are found on the medium in the drive now, never on one swapped out.
  if (const int code = Ready(); code != 0) return code;

  // The label entry, else the first free slot of the root as it stands (a deleted entry, or
  // the end marker, after which every slot is free).
  std::optional<std::uint64_t> labelSlot, freeSlot;
  const int walk = WalkDirectory(Directory{}, [&](ByteSpan slot, std::uint64_t offset) {
    const std::uint8_t first = slot[kEntryName];
    const std::uint8_t attributes = slot[kEntryAttributes];
    if (first == kEndMarker || first == kDeletedMarker) {
      if (!freeSlot) freeSlot = offset;
      return first != kEndMarker;
    }
    if ((attributes & 0x3F) != kLongNameAttributes && (attributes & kVolumeLabel)) {
      labelSlot = offset;
      return false;
    }
    return true;
  });
  if (walk != 0) return walk;
  if (!labelSlot && !freeSlot) return kAccessDenied;

  // An image without write permission is read-only also for a privileged user.
  struct stat status {};
  if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0) return kWriteProtected;
  const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return WriteErrorCode(errno);
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
    close(fd);
    return kDriveNotReady;  // the image was replaced this very moment
  }
  std::uint16_t date = 0, time = 0;
  DosNow(date, time);
  std::uint8_t entry[kEntrySize] = {};
  std::memcpy(entry + kEntryName, name, kLabelSize);
  entry[kEntryAttributes] = kVolumeLabel;
  Store16(entry, kEntryTime, time);
  Store16(entry, kEntryDate, date);
  // A label entry keeps its other fields; a new one is a whole entry.
  int code = labelSlot ? WriteAll(fd, *labelSlot, entry, kLabelSize) : WriteAll(fd, *freeSlot, entry, kEntrySize);
  if (code == 0 && labelSlot) code = WriteAll(fd, *labelSlot + kEntryTime, entry + kEntryTime, 4);
  if (code == 0 && labelFieldOffset_ != 0) code = WriteAll(fd, volumeStart_ + labelFieldOffset_, name, kLabelSize);
  if (code == 0 && labelFieldOffset_ != 0 && backupBootOffset_ != 0) code = WriteAll(fd, backupBootOffset_ + labelFieldOffset_, name, kLabelSize);
  if (code == 0 && fsync(fd) != 0 && errno != EINVAL) code = WriteErrorCode(errno);
  close(fd);
  if (labelFieldOffset_ != 0 && code == 0) std::memcpy(bootSector_.data() + labelFieldOffset_, name, kLabelSize);
  listings_.clear();
  listedEntries_ = 0;
  return code;
}

}  // namespace platform
