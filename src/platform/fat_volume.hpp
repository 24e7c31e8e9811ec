#pragma once
// A FAT12, FAT16 or FAT32 file system in an image file or a block device (bare, or the first
// FAT partition of an MBR), read directly. Only the volume label can be written; the reader
// never reads outside the image, and damage gives a DOS code, never a crash or an endless walk.
// Results are DOS codes of dos.hpp: 0 on success.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// One stored directory entry, as DOS lists it.
struct FatEntry {
  std::string name;  // the 8.3 name with its dot ("README.TXT", "DOCS", ".", "..")
  std::uint8_t attributes = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
  std::uint32_t firstCluster = 0;
};

// A directory of the volume: the root, or a subdirectory by its first cluster.
struct FatDirectory {
  bool root = true;
  std::uint32_t firstCluster = 0;
};

class FatVolume;

// A file of a FAT volume opened for reading; valid while its volume lives.
class FatFile {
 public:
  std::uint64_t Size() const { return size_; }
  // Reads up to `count` bytes from `position`: 0 with `read` set (short at the end of the
  // file), or the code of the failure with `read` bytes delivered before it.
  int ReadAt(std::uint64_t position, void* buffer, std::size_t count, std::size_t& read);

 private:
  friend class FatVolume;
  FatVolume* volume_ = nullptr;
  std::uint32_t firstCluster_ = 0;
  std::uint32_t size_ = 0;
  // Where the last read ended in the chain, so that sequential reads and forward seeks
  // do not walk the chain from its start.
  std::uint32_t cursorIndex_ = 0;
  std::uint32_t cursorCluster_ = 0;
};

class FatVolume {
 public:
  ~FatVolume();
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  // Opens the image or device at `path` and reads its boot sector: 152 when it is missing or
  // has no medium, 157 when it holds no FAT volume, 100 on an I/O error.
  static int Open(const std::string& path, std::unique_ptr<FatVolume>& volume);

  int FatBits() const { return fatBits_; }  // 12, 16 or 32, by the count of clusters
  std::uint32_t SectorsPerCluster() const { return sectorsPerCluster_; }
  std::uint32_t BytesPerSector() const { return bytesPerSector_; }
  std::uint32_t ClusterCount() const { return clusterCount_; }
  // Counts the free clusters of the FAT.
  int FreeClusters(std::uint64_t& count);

  // The directory at `path` ("\" separated, from the root; "." and ".." as in DOS; names
  // matched without regard to ASCII case). 3 when a part is missing or not a directory.
  int FindDirectory(std::string_view path, FatDirectory& directory);
  // The entries of a directory in stored order, without deleted, long-name and label
  // entries. On damage, the entries before it and the code.
  int ListDirectory(const FatDirectory& directory, std::vector<FatEntry>& entries);
  // Opens the file at `path` for reading: 2 when it is missing.
  int OpenFile(std::string_view path, FatFile& file);

  // The volume label: 0 with its 11 stored bytes, 18 when the volume has none. The root
  // directory's label entry wins over the boot sector's field.
  int FindLabel(std::string& name);
  // Writes the label (up to 11 characters, padded with blanks) into the root directory's
  // label entry, or a free root entry, and into the boot sector's label field (and FAT32's
  // backup boot sector, which fsck.fat compares with it). 150 when the
  // image or device cannot be written, 5 when the root has no room or the name is not valid.
  int WriteLabel(std::string_view label);

 private:
  friend class FatFile;
  FatVolume() = default;

  int Mount();
  int ReadBootSector();
  int ReadBytes(std::uint64_t offset, void* buffer, std::size_t count);
  int FatByte(std::uint64_t index, std::uint8_t& value);
  int NextCluster(std::uint32_t cluster, std::uint32_t& next);
  // 0 when `next` continues a chain, -1 at its end, or the code of the damage.
  int ChainStep(std::uint32_t cluster, std::uint32_t& next);
  int CheckFileChain(std::uint32_t first, std::uint32_t size);
  std::uint64_t ClusterOffset(std::uint32_t cluster) const;
  bool ClusterInRange(std::uint32_t cluster) const { return cluster >= 2 && cluster - 2 < clusterCount_; }
  // Visits every raw 32-byte slot of a directory with its offset in the image, until the
  // end marker, the visitor's stop or damage.
  template <typename Visitor>
  int WalkDirectory(const FatDirectory& directory, Visitor&& visit);
  int CachedListing(const FatDirectory& directory, const std::vector<FatEntry>*& entries, int& code);
  int FindEntry(std::string_view path, FatEntry& entry, bool& isRoot);

  std::string path_;
  int fd_ = -1;
  std::uint64_t imageSize_ = 0;
  std::uint64_t volumeStart_ = 0;  // byte offset of the boot sector (a partition's start)
  std::uint32_t bytesPerSector_ = 0;
  std::uint32_t sectorsPerCluster_ = 0;
  std::uint32_t clusterBytes_ = 0;
  std::uint32_t clusterCount_ = 0;
  int fatBits_ = 0;
  std::uint64_t fatOffset_ = 0;  // of the FAT in use, from the volume's start
  std::uint64_t fatBytes_ = 0;
  std::uint64_t rootOffset_ = 0;  // of the fixed root directory (FAT12 and FAT16)
  std::uint32_t rootEntries_ = 0;
  std::uint32_t rootCluster_ = 0;  // FAT32
  std::uint64_t dataOffset_ = 0;
  std::size_t labelFieldOffset_ = 0;  // in the boot sector; 0 when it has none
  std::uint64_t backupBootOffset_ = 0;  // FAT32's copy of the boot sector; 0 when none
  std::vector<std::uint8_t> bootSector_;

  // Chunks of the FAT and parsed directories, bounded; cleared whole when full.
  std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> fatChunks_;
  struct Listing {
    std::vector<FatEntry> entries;
    int code = 0;
  };
  std::unordered_map<std::uint64_t, Listing> listings_;
  std::size_t listedEntries_ = 0;
};

}  // namespace platform
