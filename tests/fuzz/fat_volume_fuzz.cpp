// Feeds arbitrary bytes to the FAT reader as an image and walks all of it: every directory,
// every file read whole and with seeks, the label, the free space and a label write. The
// image is padded with zeros to 8 MiB, so that a seed can be the head of a larger volume.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fat_volume.hpp"

namespace {

constexpr off_t kPaddedSize = 8 * 1024 * 1024;
constexpr int kMaxVisits = 4000;

// In memory where there is a tmpfs, as the label write syncs the image; removed at exit.
const std::string& ImagePath() {
  static const std::string path = [] {
    for (std::string name : {"/dev/shm/fat_volume_fuzz.XXXXXX", "/tmp/fat_volume_fuzz.XXXXXX"}) {
      const int fd = mkstemp(name.data());
      if (fd < 0) continue;
      close(fd);
      return name;
    }
    std::abort();
  }();
  static const bool removedAtExit = std::atexit([] { unlink(path.c_str()); }) == 0;
  (void)removedAtExit;
  return path;
}

void Walk(platform::FatVolume& volume, platform::VolumePath& path, int& visits) {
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
        for (std::uint64_t at : {size > 22 ? size - 22 : 0, std::uint64_t{0}, size / 2, std::uint64_t{5000}}) file->ReadAt(at, buffer, sizeof buffer, got);
      }
    }
    path.pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ImagePath();
  const int fd = open(path.c_str(), O_RDWR | O_TRUNC);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  if (ftruncate(fd, std::max<off_t>(kPaddedSize, static_cast<off_t>(size))) != 0) std::abort();
  close(fd);

  platform::FatVolume volume(path);
  if (volume.Ready() != 0) return 0;
  std::string label;
  volume.FindLabel(label);
  std::uint64_t free = 0;
  volume.FreeClusters(free);
  platform::VolumePath root;
  int visits = 0;
  Walk(volume, root, visits);
  volume.CreateLabel("FUZZ");
  volume.Ready();
  volume.FindLabel(label);
  return 0;
}
