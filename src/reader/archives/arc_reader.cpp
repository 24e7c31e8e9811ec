#include "reader/archives/arc_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/memory.hpp"
#include "reader/archives/archive_common.hpp"

namespace reader {

namespace {

// Member header, 29 bytes whatever the method.
constexpr std::size_t kMarker = 0;       // 1: 1Ah
constexpr std::size_t kMethod = 1;       // 1: 0 ends the archive
constexpr std::size_t kName = 2;         // 13: ended by a zero byte
constexpr std::size_t kNameField = 13;
constexpr std::size_t kPackedSize = 15;  // 4
constexpr std::size_t kDate = 19;        // 2: DOS date
constexpr std::size_t kUnpackedSize = 25;  // 4
constexpr std::size_t kHeaderBytes = 29;
constexpr std::uint8_t kMarkerByte = 0x1A;

struct ArcWalk {
  ArchiveFile& file;
  // Zero before the first read; a short read leaves the bytes after it as they were.
  std::array<std::uint8_t, kHeaderBytes> header{};
  bool overrun = false;
  // The last header was not whole in the file (the end header of two bytes excepted).
  bool cutShort = false;

  bool Marked() const { return header[kMarker] == kMarkerByte; }
  bool AtEnd() const { return header[kMethod] == 0; }
};

// Reads the header at the position into the walk's buffer, or notes that the position lies
// past the end of the file.
void ReadArcHeader(ArcWalk& walk, std::uint64_t position) {
  if (position >= walk.file.Size()) {
    walk.overrun = true;
    return;
  }
  const platform::ByteSpan bytes = walk.file.Fetch(position, kHeaderBytes);
  std::copy(bytes.begin(), bytes.end(), walk.header.begin());
  // A header that the file cuts off would otherwise be catalogued with the rest of the
  // previous header's fields.
  walk.cutShort = walk.file.Failed() || (bytes.size() < kHeaderBytes && !(bytes.size() >= 2 && walk.AtEnd()));
}

std::string_view MemberName(const ArcWalk& walk) {
  const auto* field = reinterpret_cast<const char*>(walk.header.data() + kName);
  const std::size_t length = std::find(field, field + kNameField, '\0') - field;
  return {field, std::min(length, catalog::kNameLength)};
}

}  // namespace

void ReadArcMembers(catalog::CatalogNode* volume, std::string_view path, catalog::CatalogNode* entry) {
  ArchiveFile file(*entry);
  if (!file.IsOpen()) return;
  ArcWalk walk{file};
  ReadArcHeader(walk, 0);
  if (file.Failed()) {
    NoteDamage(entry, kCorruptedArchive);
    return;
  }
  if (!walk.Marked()) return;
  if (platform::FreeMemory() <= kArchiveSkipMemory) return;
  catalog::CatalogNode* directory = AddArchiveDirectory(volume, path, *entry);
  MemberList members(directory);
  std::uint64_t position = 0;
  while (!walk.AtEnd() && walk.Marked() && !walk.overrun && !walk.cutShort) {
    if (MemberMemoryShort()) return;
    const platform::ByteSpan header(walk.header);
    members.Add(MemberName(walk), 0, *platform::Load32(header, kUnpackedSize), *platform::Load16(header, kDate));
    position += *platform::Load32(header, kPackedSize) + kHeaderBytes;
    ReadArcHeader(walk, position);
  }
  if (walk.overrun || !walk.Marked() || walk.cutShort) NoteDamage(entry, kCorruptedArchive);
}

}  // namespace reader
