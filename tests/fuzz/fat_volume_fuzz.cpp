// Feeds arbitrary bytes to the FAT reader as an image and walks all of it: every directory,
// every file read whole and with seeks, the label, the free space and a label write. The
// image is padded with zeros to 8 MiB, so that a seed can be the head of a larger volume.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fat_volume.hpp"
#include "volume_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = volume_fuzz::ImagePath("fat_volume_fuzz");
  volume_fuzz::WriteImage(path, data, size, 8 * 1024 * 1024);
  platform::FatVolume volume(path);
  volume_fuzz::Exercise(volume);
  // The label written is read back from the image.
  std::string label;
  if (volume.Ready() == 0) volume.FindLabel(label);
  return 0;
}
