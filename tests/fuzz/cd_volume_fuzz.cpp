// Feeds arbitrary bytes to the CD reader as an image and walks all of it: every directory,
// every file read with seeks, the label, the free space and a label write. The image is
// taken as it is: a Nero image's description of its tracks stands at its end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cd_volume.hpp"
#include "volume_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = volume_fuzz::ImagePath("cd_volume_fuzz");
  volume_fuzz::WriteImage(path, data, size, 0);
  platform::CdVolume volume(path);
  volume_fuzz::Exercise(volume);
  return 0;
}
