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

#include "platform/memory.hpp"
#include "platform/volume.hpp"

namespace platform {

class FatVolume;

// A file of a FAT volume opened for reading; valid while its volume lives.
class FatFile : public VolumeFile {
 public:
  FatFile() = default;
  FatFile(const FatFile&) = delete;
  FatFile& operator=(const FatFile&) = delete;
  ~FatFile() override;
  std::uint64_t Size() const override { return size_; }
  // Fails with 152 once the medium changed or the volume is gone.
  int ReadAt(std::uint64_t position, void* buffer, std::size_t count, std::size_t& read) override;

 private:
  friend class FatVolume;
  FatVolume* volume_ = nullptr;  // none once the volume is gone
  std::uint32_t generation_ = 0;  // the volume's mount it belongs to
  std::uint32_t firstCluster_ = 0;
  std::uint32_t size_ = 0;
  // Where the last read ended in the chain, so that sequential reads and forward seeks
  // do not walk the chain from its start.
  std::uint32_t cursorIndex_ = 0;
  std::uint32_t cursorCluster_ = 0;
};

class FatVolume : public Volume {
 public:
  // The volume in the image or device at `path`, read when it is first used.
  explicit FatVolume(std::string path);
  ~FatVolume() override;
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  // Reads the boot sector again when the image changed or another medium is in the device:
  // 152 when the image is missing or the device has no medium, 157 when it holds no FAT
  // volume, 100 on an I/O error.
  int Ready() override;
  // Listings give the stored 8.3 names in stored order, without deleted, long-name and label
  // entries. On damage, the entries before it and the code.
  int ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) override;
  int FindDirectory(const VolumePath& path, VolumePath& names) override;
  int OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) override;
  // The root directory's label entry wins over the boot sector's field.
  int FindLabel(std::string& name) override;
  // Both write the label (up to 11 characters, padded with blanks) into the root directory's
  // label entry, or a free root entry, and into the boot sector's label field (and FAT32's
  // backup boot sector, which fsck.fat compares with it). 150 when the image or device
  // cannot be written, 5 when the root has no room or the name is not valid.
  int CreateLabel(std::string_view name) override { return WriteLabel(name); }
  int RenameLabel(std::string_view name) override { return WriteLabel(name); }
  int FreeClusters(std::uint64_t& clusters) override;
  int GetGeometry(Geometry& geometry) override;
  // Nothing but the label is ever written: 150.
  int HostPath(const VolumePath& path, bool creating, std::string& hostPath) override;

  int FatBits() const { return fatBits_; }  // 12, 16 or 32, by the count of clusters

 private:
  friend class FatFile;
  // One stored directory entry.
  struct Entry {
    VolumeEntry listed;
    std::uint32_t firstCluster = 0;
  };
  // What the volume reads and keeps is DOS's buffers, not the program's memory.
  using Bytes = SystemVector<std::uint8_t>;
  using Entries = SystemVector<Entry>;
  template <typename Key, typename Value>
  using SystemMap = std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>, SystemAllocator<std::pair<const Key, Value>>>;
  // A directory: the root, or a subdirectory by its first cluster.
  struct Directory {
    bool root = true;
    std::uint32_t firstCluster = 0;
  };

  int Mount();
  int MountPartition(std::uint64_t offset);
  int MountGptPartition();
  int Remount();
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
  // visitor stops or the directory ends or is damaged.
  template <typename Visitor>
  int WalkDirectory(const Directory& directory, Visitor&& visit);
  int CachedListing(const Directory& directory, const Entries*& entries);
  // Follows the path from the root: its entries, or none for the root itself.
  int FindPath(const VolumePath& path, Entries& entries);
  int FindDirectoryOf(const VolumePath& path, Directory& directory, Entries& entries);
  int WriteLabel(std::string_view label);

  std::string path_;
  int fd_ = -1;
  bool mounted_ = false;
  std::uint32_t mountGeneration_ = 0;  // counts the mounts, so that old files see a change
  SystemVector<FatFile*> openFiles_;   // told when the volume goes
  // What the image or device was when it was mounted, to see a change.
  std::uint64_t imageIdentity_[4] = {};
  Bytes firstSector_;
  std::uint64_t imageSize_ = 0;
  std::uint64_t volumeStart_ = 0;  // byte offset of the boot sector (a partition's start)
  std::uint32_t bytesPerSector_ = 0;
  std::uint32_t sectorsPerCluster_ = 0;
  std::uint32_t clusterBytes_ = 0;
  std::uint32_t clusterCount_ = 0;
  int fatBits_ = 0;
  std::uint64_t fatOffset_ = 0;  // of the FAT in use
  std::uint64_t fatBytes_ = 0;
  std::uint64_t rootOffset_ = 0;  // of the fixed root directory (FAT12 and FAT16)
  std::uint32_t rootEntries_ = 0;
  std::uint32_t rootCluster_ = 0;  // FAT32
  std::uint64_t dataOffset_ = 0;
  std::size_t labelFieldOffset_ = 0;  // in the boot sector; 0 when it has none
  std::uint64_t backupBootOffset_ = 0;  // FAT32's copy of the boot sector; 0 when none
  Bytes bootSector_;

  // Chunks of the FAT and parsed directories, bounded; cleared whole when full.
  SystemMap<std::uint64_t, Bytes> fatChunks_;
  const Bytes* lastChunk_ = nullptr;  // the chunk read last
  std::uint64_t lastChunkIndex_ = 0;
  struct Listing {
    Entries entries;
    int code = 0;
  };
  SystemMap<std::uint64_t, Listing> listings_;
  std::size_t listedEntries_ = 0;
  // The path by which each subdirectory's cluster was first reached.
  SystemMap<std::uint32_t, SystemString> directoryOwners_;
};

}  // namespace platform
