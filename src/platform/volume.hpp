#pragma once
// What a drive is mapped to: a host directory or a FAT volume. The drive table works only
// through this interface; paths are the names of the directories from the volume's root
// down, as the user or the program gave them (any case), and each volume matches them
// without regard to case against its own names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.hpp"
#include "platform/memory.hpp"

namespace platform {

using VolumePath = std::vector<std::string>;
struct FileStamp;

// The path with "." dropped and ".." climbing, as DOS resolves them, without following the
// volume's stored entries (a ".." above the root stays at the root).
inline VolumePath NormalizedPath(const VolumePath& path) {
  VolumePath resolved;
  for (const auto& name : path) {
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(name);
  }
  return resolved;
}

// One entry of a directory listing, with its 8.3 name ("README.TXT", "UTIL", "..").
struct VolumeEntry {
  std::string name;
  std::uint8_t attributes = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint64_t size = 0;
};

// A file opened for reading with seeks.
class VolumeFile {
 public:
  virtual ~VolumeFile() = default;
  // Open files belong to the system, outside the free-memory figure.
  static void* operator new(std::size_t size) { return SystemAllocator<char>().allocate(size); }
  static void operator delete(void* block) { std::free(block); }
  virtual std::uint64_t Size() const = 0;
  // Reads up to `count` bytes from `offset` (fewer at the end of the file); `got` says how
  // many. Answers 0 or the DOS code of the failure.
  virtual int ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) = 0;
  // Whether ReadAt may run on another thread while the program goes on: the file's reads
  // touch nothing else of the program.
  virtual bool ReadsBesideOthers() const { return false; }
  // The identity and times of the file as opened, when it is a host file: true, with the
  // stamp filled in apart from its host path.
  virtual bool Stamp(FileStamp&) const { return false; }
};

class Volume {
 public:
  virtual ~Volume() = default;
  // Volumes belong to the system, as DOS's drive tables did: outside the free-memory figure.
  static void* operator new(std::size_t size) { return SystemAllocator<char>().allocate(size); }
  static void operator delete(void* block) { std::free(block); }
  // 0 when the volume can be used now; 152 when its directory, image or medium is missing.
  virtual int Ready() = 0;
  // Lists the directory at `path` in the order of the volume (without the label entry), "."
  // and ".." first in subdirectories as DOS lists them. 0, 3 when the path is not a
  // directory, or another code.
  virtual int ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) = 0;
  // The 8.3 names of the path's directories when they all exist: 0 or 3.
  virtual int FindDirectory(const VolumePath& path, VolumePath& names) = 0;
  // On a host directory, the host names of the directories that FindDirectory found last,
  // from the root: true with them in `names`; false on other volumes.
  virtual bool FoundHostNames(VolumePath&) const { return false; }
  // Opens the file at `path` for reading: 0, 2 (no such file), 3 (no such directory), 5 (a
  // directory) or another code.
  virtual int OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) = 0;
  // The label: 0 with its 11 bytes (blank-padded), 18 when the volume has none.
  virtual int FindLabel(std::string& name) = 0;
  // Writes a label of up to 11 bytes where none exists / replaces the existing one: 0 or the code.
  virtual int CreateLabel(std::string_view name) = 0;
  virtual int RenameLabel(std::string_view name) = 0;
  virtual int FreeClusters(std::uint64_t& clusters) = 0;
  virtual int GetGeometry(Geometry& geometry) = 0;
  // The host path of `path` when the volume is a host directory (for creating files), or
  // 150 when files cannot be written on the volume. With `creating`, the last name need not
  // exist and is kept as given when it does not.
  virtual int HostPath(const VolumePath& path, bool creating, std::string& hostPath) = 0;
  // A walk of the tree begins (true) or ends (false): a volume may work ahead of it, as
  // TreeWalk (dos.hpp) allows.
  virtual void WalkTree(bool) {}
};

}  // namespace platform
