#pragma once
// What the fuzz targets of the disk readers share: a file for the image, in memory where
// there is a tmpfs (a label write syncs it) and removed at exit, and a walk of the whole
// volume: every directory, and every file read at its end, start, middle and past 3000 bytes,
// with its label read and written.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "platform/volume.hpp"

namespace volume_fuzz {

// The image's path, made once per process; `name` tells the target's images apart.
inline const std::string& ImagePath(const std::string& name) {
  static const std::string path = [&] {
    for (std::string pattern : {"/dev/shm/" + name + ".XXXXXX", "/tmp/" + name + ".XXXXXX"}) {
      const int fd = mkstemp(pattern.data());
      if (fd < 0) continue;
      close(fd);
      return pattern;
    }
    std::abort();
  }();
  static const bool removedAtExit = std::atexit([] { unlink(path.c_str()); }) == 0;
  (void)removedAtExit;
  return path;
}

// Writes the input as the image, padded with zeros to `paddedSize` bytes.
inline void WriteImage(const std::string& path, const std::uint8_t* data, std::size_t size, off_t paddedSize) {
  const int fd = open(path.c_str(), O_RDWR | O_TRUNC);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  if (paddedSize > static_cast<off_t>(size) && ftruncate(fd, paddedSize) != 0) std::abort();
  close(fd);
}

// Walks the tree below `path`, visiting at most 4000 entries in all.
inline void Walk(platform::Volume& volume, platform::VolumePath& path, int& visits) {
  constexpr int kMaxVisits = 4000;
  std::vector<platform::VolumeEntry> entries;
  volume.ListDirectory(path, entries);
  for (const auto& entry : entries) {
    if (++visits > kMaxVisits) return;
    if (entry.name == "." || entry.name == "..") continue;
    path.push_back(entry.name);
    if (entry.attributes & platform::kDirectory) {
      platform::VolumePath names;
      volume.FindDirectory(path, names);
      Walk(volume, path, visits);
    } else {
      std::unique_ptr<platform::VolumeFile> file;
      if (volume.OpenFile(path, file) == 0) {
        std::uint8_t buffer[4096];
        std::size_t got = 0;
        const std::uint64_t size = file->Size();
        for (std::uint64_t at : {size > 22 ? size - 22 : 0, std::uint64_t{0}, size / 2, std::uint64_t{3000}}) file->ReadAt(at, buffer, sizeof buffer, got);
      }
    }
    path.pop_back();
  }
}

// Mounts the volume and, when it mounts, reads its label and free space, walks it whole and
// writes a label.
inline void Exercise(platform::Volume& volume) {
  if (volume.Ready() != 0) return;
  std::string label;
  volume.FindLabel(label);
  std::uint64_t free = 0;
  volume.FreeClusters(free);
  platform::VolumePath root;
  int visits = 0;
  Walk(volume, root, visits);
  volume.CreateLabel("FUZZ");
}

}  // namespace volume_fuzz
