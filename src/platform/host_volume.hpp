#pragma once
// Host directories as DOS volumes: a directory of the Linux file system seen through 8.3
// names, DOS attributes and dates.

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/host_listing.hpp"
#include "platform/listing_ahead.hpp"
#include "platform/volume.hpp"

namespace platform {

// Grows the process's table of descriptors to hold those that a walk of a host directory
// keeps open: to be called while the process has only its own thread.
void MakeWalkDescriptorRoom();

// Opens a host file for reading: 0 or the DOS code of the failure.
int OpenHostFile(HostPlace place, std::unique_ptr<VolumeFile>& file);

class HostVolume : public Volume {
 public:
  explicit HostVolume(std::string root);

  int Ready() override;
  // The entries in name order; pseudo file systems mounted here are left out.
  int ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) override;
  int FindDirectory(const VolumePath& path, VolumePath& names) override;
  bool FoundHostNames(VolumePath& names) const override;
  int OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) override;
  // Host directories carry no label: 18, and writing one fails with 5 and changes nothing.
  int FindLabel(std::string& name) override;
  int CreateLabel(std::string_view name) override;
  int RenameLabel(std::string_view name) override;
  // The space available to the user, in fragments of the file system.
  int FreeClusters(std::uint64_t& clusters) override;
  int GetGeometry(Geometry& geometry) override;
  int HostPath(const VolumePath& path, bool creating, std::string& hostPath) override;
  // During a walk the directories below those listed are listed ahead on worker threads, and
  // the volume takes its steps for granted between the walk's calls.
  void WalkTree(bool walking) override;

 private:
  // Like the volume, its name tables stay outside the free-memory figure.
  // One directory of the path resolved last, from the root down: the way to every directory
  // below it, so that the walk of a tree does not list each parent again.
  // Each step holds its directory open, so that the steps below it are found from there and
  // no path the system is given grows with the depth of the tree.
  struct Step {
    SystemString shortName, hostName, hostPath;
    struct stat identity {};
    std::unique_ptr<NameTable> table;
    // Opened for finding names only, or the descriptor its listing read; opened when first
    // needed (DirectoryAt).
    Descriptor directory;
    SystemString key;         // its walk key, made when first asked (KeyAt)
    HostListing listedAhead;  // during a walk, its listing made ahead until it is asked for
  };

  // Resolves the path; with `creating` a missing last name is kept as given. Steps into
  // directories stay in `chain_`.
  int Resolve(const VolumePath& path, bool creating, SystemString& hostPath, VolumePath* shortNames);
  // Where the directory of `step` (the root when null) is opened from: its parent's
  // descriptor and its host name.
  HostPlace PlaceOf(const Step* step);
  // The status of the resolved directory's parent, for the ".." entry of a listing made ahead;
  // `unknown` when it cannot be had.
  struct stat ParentStatus(const struct stat& unknown);
  // The walk key of the directory of the steps' first `depth`, made when first asked.
  const SystemString& KeyAt(std::size_t depth);
  // Takes the listing made ahead of the directory of `step`, the last of the chain, into the
  // step: true when there was one, of the directory that `step` names by its identity, and
  // still current.
  bool TakeListedAhead(Step& step);
  // The descriptor of the directory of the steps' first `depth` (the root at 0), opened when
  // the step has none yet.
  int DirectoryAt(std::size_t depth);
  // The name table of the directory of `step` (the root when null), built when missing, stale
  // or wanted `fresh`; none when the directory cannot be read.
  NameTable* TableOf(Step* step, bool fresh);
  // The 8.3 name of an entry of the directory of `directory`.
  std::string ShortNameOf(Step* directory, std::string_view hostName);
  // The index of the entry of `name` in the table, by 8.3 name or by host name in any case;
  // the table's size when there is none.
  static std::size_t FindInTable(NameTable& table, std::string_view name);
  // The directory whose 8.3 name is exactly `shortName`, as the table's listing found it;
  // null when there is none.
  static const NameTable::Subdirectory* ListedDirectory(const NameTable& table, std::string_view shortName);
  // True when the path resolved last led to the directory `hostPath`.
  bool ResolvedDirectory(std::string_view hostPath) const;

  SystemString root_;
  // The host path that a directory's resolution gave, kept for its block: a walk resolves a
  // path or two for every directory.
  SystemString resolvedPath_;
  Descriptor rootDirectory_;  // opened afresh by each resolution from the root outside a walk
  SystemVector<Step> chain_;
  SystemString lastName_;  // the host name that the path resolved last ended in
  std::size_t depth_ = 0;  // the steps of the path resolved last; any below it are kept
  struct stat rootIdentity_ {};
  std::unique_ptr<NameTable> rootTable_;
  bool walking_ = false;
  rlimit descriptorLimit_ {};  // the limit of open descriptors before the walk raised it
  std::unique_ptr<ListingAhead> ahead_;  // during a walk, on a machine with cores to spare
  LocalTimes walkTimes_;                 // what the walk's own listings learnt of the time zone
};

}  // namespace platform
