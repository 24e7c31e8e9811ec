#pragma once
// The data sectors of a CD: the 2048 bytes of user data of each sector of the first data
// track, numbered from the track's start. An image holds them as 2048-byte sectors (an ISO
// image), as raw 2352-byte sectors of mode 1 or mode 2 form 1 (a BIN image, bare or named by
// a cue sheet), or in a Nero image's track; a CD-ROM drive reads them from the disc. Images
// are read here, cue sheets (once checked) and drives through libcdio. Nothing is read
// outside the image or the track.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/memory.hpp"

namespace platform {

inline constexpr std::size_t kCdSectorSize = 2048;

class CdSectors {
 public:
  virtual ~CdSectors() = default;
  // The sources belong to the drive table, outside the free-memory figure.
  static void* operator new(std::size_t size) { return SystemAllocator<char>().allocate(size); }
  static void operator delete(void* block) { std::free(block); }
  // The sectors of the track.
  virtual std::uint32_t Count() const = 0;
  // Reads `count` bytes of user data from `offset` (in the track's 2048-byte sectors): 0,
  // 158 when they reach past the track, or the code of the failure.
  virtual int Read(std::uint64_t offset, void* buffer, std::size_t count) = 0;
  // True when another disc is in the drive since the source was opened.
  virtual bool MediumChanged() { return false; }
};

// What lies at `path`, by its content.
enum class CdImageKind { None, Sectors, Nero, CueSheet, Drive };
CdImageKind KindOfCdImage(const std::string& path);
inline bool IsCdImage(const std::string& path) { return KindOfCdImage(path) != CdImageKind::None; }

// Opens the first data track of the CD image or drive at `path`: the source, or none with
// `code` 152 (no image, no disc), 157 (no CD, or no data track) or 100. A track is a data
// track when its sector 16 holds a volume descriptor.
std::unique_ptr<CdSectors> OpenCdSectors(const std::string& path, int& code);

}  // namespace platform
