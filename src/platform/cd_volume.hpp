#pragma once
// A CD-ROM as DOS sees it through a CD-ROM extension: the primary ISO 9660 directory tree of
// the first data track, its volume identifier as the label, no free space, every file
// read-only, nothing writable. Names lose their ";1" version and a trailing dot; names that
// are not valid 8.3 names get aliases as host directories give them. The directory records
// are read here and every field is checked before it is used: a damaged or hostile disc
// gives "Sector not found" or "Unknown media type", never a crash, an endless walk or a read
// outside the image. Results are DOS codes of dos.hpp: 0 on success.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cd_sectors.hpp"
#include "platform/memory.hpp"
#include "platform/volume.hpp"

namespace platform {

class CdVolume : public Volume {
 public:
  // The disc in the image or drive at `path`, read when it is first used.
  explicit CdVolume(std::string path);

  // Reads the volume descriptors again when the image changed or another disc is in the
  // drive: 152 without an image or a disc, 157 when it holds no ISO 9660 volume, 158 when
  // its root directory lies outside it.
  int Ready() override;
  // Listings give the records in stored order, "." and ".." first in subdirectories. On
  // damage, the entries before it and the code.
  int ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) override;
  int FindDirectory(const VolumePath& path, VolumePath& names) override;
  int OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) override;
  // The primary volume descriptor's volume identifier, cut to 11 characters.
  int FindLabel(std::string& name) override;
  // A CD cannot be written: 150.
  int CreateLabel(std::string_view) override;
  int RenameLabel(std::string_view) override;
  int FreeClusters(std::uint64_t& clusters) override;
  int GetGeometry(Geometry& geometry) override;
  int HostPath(const VolumePath& path, bool creating, std::string& hostPath) override;

 private:
  // One directory record (or a file's records, one per extent), with its place on the disc.
  struct Entry {
    VolumeEntry listed;
    std::uint32_t sector = 0;  // of the first extent; a file's extents follow one another
    std::uint64_t bytes = 0;   // of a directory's extent
    bool damaged = false;      // a file whose extents do not follow one another
  };
  using Entries = SystemVector<Entry>;
  struct Listing {
    Entries entries;
    int code = 0;
  };
  template <typename Key, typename Value>
  using SystemMap = std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>, SystemAllocator<std::pair<const Key, Value>>>;

  int Mount();
  // The entries of the directory records in `data`, with the code of the damage that ends them.
  static int ParseDirectory(std::span<const std::uint8_t> data, bool root, Entries& entries);
  int CachedListing(std::uint32_t sector, std::uint64_t bytes, const Listing*& listing);
  // Follows the path from the root: the entries on the way, none for the root itself.
  int FindPath(const VolumePath& path, Entries& found);
  int FindDirectoryOf(const VolumePath& path, const Listing*& listing, Entries& found);

  std::string path_;
  std::shared_ptr<CdSectors> sectors_;  // none until mounted
  std::uint64_t imageIdentity_[4] = {};
  SystemString label_;
  std::uint32_t rootSector_ = 0;
  std::uint64_t rootBytes_ = 0;
  SystemMap<std::uint32_t, Listing> listings_;
  std::size_t listedEntries_ = 0;
  // The path by which each directory's extent was first reached: a second path to it is damage.
  SystemMap<std::uint32_t, SystemString> directoryOwners_;
};

}  // namespace platform
