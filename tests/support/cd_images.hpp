#pragma once
// CD images for tests: ISO 9660 images made by genisoimage, the same images as raw 2352-byte
// sectors, and the fields of their directory records to damage them by.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Makes `directory`/tree with README.TXT (2001-02-03), a long-named file, NOEXT without an
// extension, SECRET.TXT (made hidden by genisoimage -hidden), SUB\BIG.BIN of 5000 bytes,
// SUB\ARCH.ZIP (members M1.TXT and M2.TXT), SUB\DEEP\D.TXT and a long-named directory, then
// `image` from it with genisoimage's `options` and the volume id LONGVOLUMENAME1. Answers the tools' output when
// they fail, else an empty text.
std::string MakeIsoImage(const std::string& directory, const std::string& image, const std::string& options);

// The sectors of an ISO image as raw sectors of mode 1 or mode 2 form 1: sync, header (and
// subheader), the 2048 bytes of data, and zeros where the error codes would be.
std::vector<std::uint8_t> RawSectors(const std::vector<std::uint8_t>& iso, int mode);

// A Nero image of one track that holds `track` (sectors of `sectorSize` bytes) after a
// pregap of 150 sectors: described by a DAOX chunk, or else by an ETN2 chunk.
std::vector<std::uint8_t> NeroImage(const std::vector<std::uint8_t>& track, std::size_t sectorSize, bool dao);

// The byte offset in an ISO image of the directory record named `identifier` in the
// directory whose extent starts at `sector`, or 0 when there is none.
std::size_t FindRecord(const std::vector<std::uint8_t>& iso, std::uint32_t sector, const std::string& identifier);
// The extent of the root directory, from the primary volume descriptor.
std::uint32_t RootSector(const std::vector<std::uint8_t>& iso);
// Stores a both-endian 32-bit number (little-endian, then big-endian) at `offset`.
void StoreBoth32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

}  // namespace testing_support
