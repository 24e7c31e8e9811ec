#pragma once
// The drive table: drives A: to Z:, each unmapped or mapped to a volume (a host directory or
// a FAT image or device), with a current directory per drive. The DOS services of dos.hpp
// work on it; the table is set up by ConfigureDrives, or with the defaults on first use.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/volume.hpp"

namespace platform {

struct Drive {
  std::unique_ptr<Volume> volume;  // none: unmapped
  // The current directory from the root: the names by which the volume finds it again
  // (a host directory's own names, which stay valid while the 8.3 names of their neighbours
  // may shift), and its 8.3 names as DOS shows them.
  VolumePath current, shown;
  // The default C: shares its current directory with the process, both ways, so that names
  // relative to it mean what they mean to the shell and to commands started from here.
  bool followsProcess = false;
  std::string processDirectory;    // the process's directory that `current` was taken from
  // Current directories that CurrentDirectory has reported, each with the names that find it
  // again: a caller that remembers one and changes back to it later gets that very directory,
  // even when new neighbours have shifted the 8.3 names since.
  std::vector<std::pair<VolumePath, VolumePath>> reported;
};

inline std::array<Drive, 26> Drives;
inline int CurrentDriveIndex = 2;  // C:
inline bool DrivesConfigured = false;

// The volume for a mapped path: a host directory, or a FAT image or device, chosen anew
// whenever what lies at the path changes; "Drive not ready" while nothing is there.
std::unique_ptr<Volume> MapPath(const std::string& hostPath);

// Resolves a DOS name ("C:\CATS\FLOPPIES.CAT", "FLOPPIES.CAT", "..\X.CAT", "/root/x.cat") to
// its volume and the names of its path from the root; "\" and "/" both separate. Answers 0,
// 3 (a ".." above the root), 15 (an unmapped drive) or 152.
int ResolveName(std::string_view dosName, Volume*& volume, VolumePath& path);
// The host path that a DOS name stands for, or the name itself when it resolves to none.
std::string HostPathOf(std::string_view dosName);

}  // namespace platform
