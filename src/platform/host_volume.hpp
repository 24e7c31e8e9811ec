#pragma once
// Host directories as DOS volumes: a directory of the Linux file system seen through 8.3
// names, DOS attributes and dates.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/volume.hpp"

namespace platform {

// Opens a host file for reading: 0 or the DOS code of the failure.
int OpenHostFile(const std::string& hostPath, std::unique_ptr<VolumeFile>& file);

// A DOS date and time of a host time stamp, in local time, held to 1980 to 2107.
void HostTimeToDos(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time);

class HostVolume : public Volume {
 public:
  explicit HostVolume(std::string root);

  int Ready() override;
  // The entries in name order; pseudo file systems mounted here are left out.
  int ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) override;
  int FindDirectory(const VolumePath& path, VolumePath& names) override;
  int OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) override;
  // Host directories carry no label: 18, and writing one fails with 5 and changes nothing.
  int FindLabel(std::string& name) override;
  int CreateLabel(std::string_view name) override;
  int RenameLabel(std::string_view name) override;
  // The space available to the user, in fragments of the file system.
  int FreeClusters(std::uint64_t& clusters) override;
  int GetGeometry(Geometry& geometry) override;
  int HostPath(const VolumePath& path, bool creating, std::string& hostPath) override;

 private:
  // The host names of a directory and their 8.3 names, found by 8.3 name.
  // Like the volume, its tables stay outside the free-memory figure.
  struct NameHash {
    std::size_t operator()(const SystemString& name) const { return std::hash<std::string_view>()(name); }
  };
  struct NameTable {
    static void* operator new(std::size_t size) { return SystemAllocator<char>().allocate(size); }
    static void operator delete(void* block) { std::free(block); }
    SystemVector<SystemString> hostNames, shortNames;
    std::unordered_map<SystemString, std::size_t, NameHash, std::equal_to<>,
                       SystemAllocator<std::pair<const SystemString, std::size_t>>>
        byShortName;
  };
  // One directory of the path resolved last, from the root down: the way to every directory
  // below it, so that the walk of a tree does not list each parent again.
  struct Step {
    SystemString shortName, hostName, hostPath;
    struct stat identity {};
    std::unique_ptr<NameTable> table;
  };

  // Resolves the path; with `creating` a missing last name is kept as given. Steps into
  // directories stay in `chain_`.
  int Resolve(const VolumePath& path, bool creating, std::string& hostPath, VolumePath* shortNames);
  // The name table of the directory of `step` (the root when null), built when missing, stale
  // or wanted `fresh`; none when the directory cannot be read.
  const NameTable* TableOf(Step* step, bool fresh);
  // The 8.3 name of an entry of the directory of `directory`.
  std::string ShortNameOf(Step* directory, std::string_view hostName);
  static bool FindInTable(const NameTable& table, std::string_view name, std::string& hostName, std::string& shortName);
  // True when the path resolved last led to the directory `hostPath`.
  bool ResolvedDirectory(std::string_view hostPath) const;

  SystemString root_;
  SystemVector<Step> chain_;
  std::size_t depth_ = 0;  // the steps of the path resolved last; any below it are kept
  struct stat rootIdentity_ {};
  std::unique_ptr<NameTable> rootTable_;
};

}  // namespace platform
