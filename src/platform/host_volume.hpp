#pragma once
// Host directories as DOS volumes: a directory of the Linux file system seen through 8.3
// names, DOS attributes and dates.

#include <memory>
#include <string>

#include "platform/volume.hpp"

namespace platform {

// Opens a host file for reading: 0 or the DOS code of the failure.
int OpenHostFile(const std::string& hostPath, std::unique_ptr<VolumeFile>& file);

// The host path of `path` below the host directory `base`: each name is found without regard
// to case (the exact name first). With `creating`, a last name that does not exist is kept as
// given. Answers 0, 2 (the last name is missing) or 3 (a directory is missing).
int ResolveHostPath(const std::string& base, const VolumePath& path, bool creating, std::string& hostPath);

}  // namespace platform
