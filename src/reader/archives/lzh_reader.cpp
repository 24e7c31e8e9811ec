#include "reader/archives/lzh_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/host_listing.hpp"
#include "platform/memory.hpp"
#include "reader/archives/archive_common.hpp"

namespace reader {

namespace {

// The fields that every header level holds at the same place.
constexpr std::size_t kHeaderSize = 0;     // 1: level 0 and 1, bytes from offset 2 on; 0 ends the archive
constexpr std::size_t kMethod = 2;         // 5: such as -lh5-
constexpr std::size_t kPackedSize = 7;     // 4: level 1 counts the extended headers in
constexpr std::size_t kOriginalSize = 11;  // 4
constexpr std::size_t kUnixTime = 15;      // 4: levels 2 and 3
constexpr std::size_t kDosDate = 17;       // 2: levels 0 and 1
constexpr std::size_t kAttribute = 19;     // 1
constexpr std::size_t kLevel = 20;         // 1
// Levels 0 and 1.
constexpr std::size_t kNameLength = 21;  // 1
constexpr std::size_t kName = 22;
constexpr std::uint8_t kLongestName = 12;
// Level 1: CRC (2), OS (1) and the size of the first extended header (2) follow the name.
constexpr std::size_t kLevelOneTail = 5;
// Level 2: the header's total size is the 16-bit value at 0; the first extended header's size at 24.
constexpr std::size_t kLevelTwoFirstExtended = 24;
// Level 3: the 16-bit value at 0 is the size field width, 4; the total size at 24, the first
// extended header's size at 28, both 32-bit.
constexpr std::size_t kLevelThreeWordSize = 4;
constexpr std::size_t kLevelThreeTotal = 24;
constexpr std::size_t kLevelThreeFirstExtended = 28;
// No real header comes near this; a larger 32-bit size marks damage.
constexpr std::uint32_t kLongestHeader = 1 << 20;

// Extended header types.
constexpr std::uint8_t kFileNameHeader = 0x01;
constexpr std::uint8_t kDirectoryHeader = 0x02;
constexpr std::uint8_t kDosAttributeHeader = 0x40;
// Sizes beyond 32 bits: the packed size, then the original size, 8 bytes each.
constexpr std::uint8_t kLargeSizeHeader = 0x42;
constexpr std::size_t kLargePackedSize = 0;
constexpr std::size_t kLargeOriginalSize = 8;
constexpr char kStoredSeparator = '\xFF';

// The reader takes the first 34 bytes of each header, up to a level-0 name's twelfth character.
constexpr std::size_t kBufferBytes = 34;

struct LzhWalk {
  ArchiveFile& file;
  // Zero before the first read; a short read leaves the bytes after it as they were.
  std::array<std::uint8_t, kBufferBytes> header{};
  bool bad = false;
  std::uint64_t position = 0;

  std::uint8_t HeaderSize() const { return header[kHeaderSize]; }
  // A level-0 name longer than 12 characters counts as damage.
  bool LongLevelZeroName() const { return header[kLevel] == 0 && header[kNameLength] > kLongestName; }
};

// The texts of a header being decoded lie outside the free-memory figure, as the header's bytes
// in the shared buffer do: they are gone before the next member is tested against the figure.
using HeaderText = platform::SystemString;

struct LzhMember {
  HeaderText name;
  std::uint8_t attributes = 0;
  double size = 0;
  std::uint16_t date = 0;
  std::uint64_t next = 0;  // position of the next header
};

// What the extended headers of levels 1 to 3 say.
struct Extended {
  std::optional<HeaderText> name;
  HeaderText directory;
  std::optional<std::uint8_t> attributes;
  std::optional<std::uint64_t> packedSize;
  std::optional<std::uint64_t> originalSize;
};

// Reads the header at the position into the walk's buffer; sets bad when a level-0 name is too
// long or the position lies past the end.
void ReadLzhHeader(LzhWalk& walk, std::uint64_t position) {
  walk.position = position;
  if (position >= walk.file.Size()) {
    walk.bad = true;
    return;
  }
  const platform::ByteSpan bytes = walk.file.Fetch(position, kBufferBytes);
  std::copy(bytes.begin(), bytes.end(), walk.header.begin());
  walk.bad = walk.file.Failed() || (walk.LongLevelZeroName() && walk.HeaderSize() != 0);
}

void ReadLargeSizes(platform::ByteSpan data, Extended& extended) {
  const std::optional<std::uint64_t> packed = platform::Load64(data, kLargePackedSize);
  const std::optional<std::uint64_t> original = platform::Load64(data, kLargeOriginalSize);
  if (!packed || !original) return;
  extended.packedSize = packed;
  extended.originalSize = original;
}

std::uint64_t LoadField(platform::ByteSpan data, std::size_t offset, std::size_t width) {
  return width == 2 ? *platform::Load16(data, offset) : *platform::Load32(data, offset);
}

// Walks the chain of extended headers whose first size field (2 or 4 bytes wide) is at
// `field`; every header must end by `limit`. Answers where the chain ends (after its closing
// zero size), or none when it is damaged.
std::optional<std::uint64_t> ReadExtendedHeaders(ArchiveFile& file, std::uint64_t field, std::size_t width,
                                                 std::uint64_t limit, Extended& extended) {
  for (;;) {
    if (field + width > limit) return std::nullopt;
    const platform::ByteSpan sizeField = file.Fetch(field, width);
    if (sizeField.size() < width) return std::nullopt;
    const std::uint64_t length = LoadField(sizeField, 0, width);
    if (length == 0) return field + width;
    // The type byte, the data and the next size field; the header ends with that field.
    if (length <= width || length > limit - field - width) return std::nullopt;
    const platform::ByteSpan header = file.Fetch(field + width, static_cast<std::size_t>(length));
    if (header.size() < length) return std::nullopt;
    const HeaderText data(reinterpret_cast<const char*>(header.data()) + 1, static_cast<std::size_t>(length) - 1 - width);
    if (header[0] == kFileNameHeader) extended.name = data;
    else if (header[0] == kDirectoryHeader) extended.directory = data;
    else if (header[0] == kDosAttributeHeader && !data.empty()) extended.attributes = static_cast<std::uint8_t>(data[0]);
    else if (header[0] == kLargeSizeHeader) ReadLargeSizes(header.subspan(1, data.size()), extended);
    field += length;
  }
}

// The directory part (stored with FFh between its names) with a "\" after it, then the name.
HeaderText JoinPath(HeaderText directory, std::string_view name) {
  std::replace(directory.begin(), directory.end(), kStoredSeparator, '\\');
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') directory += '\\';
  return directory.append(name);
}

void ApplyExtended(const Extended& extended, LzhMember& member) {
  member.name = JoinPath(extended.directory, extended.name.value_or(member.name));
  if (extended.attributes) member.attributes = *extended.attributes;
  if (extended.originalSize) member.size = static_cast<double>(*extended.originalSize);
}

// The local date of a Unix time stamp, held to the DOS range from 1980 on.
std::uint16_t DosDateOf(std::uint32_t unixTime) {
  std::uint16_t date = 0, time = 0;
  platform::HostTimeToDos(unixTime, date, time);
  return date;
}

std::optional<LzhMember> LevelZeroMember(const LzhWalk& walk) {
  const std::uint64_t headerEnd = walk.position + walk.HeaderSize() + 2;
  // A header that the file cuts off would carry the rest of the previous header's fields.
  if (headerEnd > walk.file.Size()) return std::nullopt;
  const platform::ByteSpan header(walk.header);
  const auto* name = reinterpret_cast<const char*>(header.data() + kName);
  return LzhMember{HeaderText(name, std::min(header[kNameLength], kLongestName)), header[kAttribute],
                   static_cast<double>(*platform::Load32(header, kOriginalSize)), *platform::Load16(header, kDosDate),
                   headerEnd + *platform::Load32(header, kPackedSize)};
}

std::optional<LzhMember> LevelOneMember(const LzhWalk& walk) {
  const std::size_t baseBytes = walk.HeaderSize() + 2u;
  const platform::ByteSpan base = walk.file.Fetch(walk.position, baseBytes);
  if (base.size() < baseBytes || kName + base[kNameLength] + kLevelOneTail > baseBytes) return std::nullopt;
  LzhMember member{HeaderText(reinterpret_cast<const char*>(base.data()) + kName, base[kNameLength]), base[kAttribute],
                   static_cast<double>(*platform::Load32(base, kOriginalSize)), *platform::Load16(base, kDosDate),
                   walk.position + baseBytes + *platform::Load32(base, kPackedSize)};
  Extended extended;
  if (!ReadExtendedHeaders(walk.file, walk.position + baseBytes - 2, 2, std::min(member.next, walk.file.Size()), extended))
    return std::nullopt;
  ApplyExtended(extended, member);
  return member;
}

// Levels 2 and 3: the extended headers give the name. Some archivers count the closing size
// field out of the header's total, so the data begin where the header or its chain ends, whichever is later.
std::optional<LzhMember> LaterLevelMember(const LzhWalk& walk) {
  const bool levelThree = walk.header[kLevel] == 3;
  const std::size_t firstField = levelThree ? kLevelThreeFirstExtended : kLevelTwoFirstExtended;
  const std::size_t width = levelThree ? 4 : 2;
  const platform::ByteSpan start = walk.file.Fetch(walk.position, firstField + width);
  if (start.size() < firstField + width) return std::nullopt;
  if (levelThree && *platform::Load16(start, kHeaderSize) != kLevelThreeWordSize) return std::nullopt;
  const std::uint64_t total = levelThree ? *platform::Load32(start, kLevelThreeTotal) : *platform::Load16(start, kHeaderSize);
  if (total < firstField + width || total > kLongestHeader) return std::nullopt;
  LzhMember member{{}, start[kAttribute], static_cast<double>(*platform::Load32(start, kOriginalSize)),
                   DosDateOf(*platform::Load32(start, kUnixTime))};
  const std::uint32_t packedSize = *platform::Load32(start, kPackedSize);  // the reads below move the window
  Extended extended;
  const std::optional<std::uint64_t> chainEnd =
      ReadExtendedHeaders(walk.file, walk.position + firstField, width, walk.position + kLongestHeader, extended);
  const std::uint64_t dataStart = std::max(walk.position + total, chainEnd.value_or(0));
  if (!chainEnd || dataStart > walk.file.Size()) return std::nullopt;
  ApplyExtended(extended, member);
  member.next = dataStart + extended.packedSize.value_or(packedSize);
  return member;
}

std::optional<LzhMember> DecodeLzhMember(const LzhWalk& walk) {
  switch (walk.header[kLevel]) {
    case 0: return LevelZeroMember(walk);
    case 1: return LevelOneMember(walk);
    case 2:
    case 3: return LaterLevelMember(walk);
    default: return std::nullopt;
  }
}

bool LzhMethodFamily(const LzhWalk& walk) { return walk.header[kMethod + 1] == 'l' && walk.header[kMethod + 2] == 'h'; }

}  // namespace

void ReadLzhMembers(catalog::CatalogNode* volume, std::string_view path, catalog::CatalogNode* entry) {
  ArchiveFile file(*entry);
  if (!file.IsOpen()) return;
  LzhWalk walk{file};
  ReadLzhHeader(walk, 0);
  if (file.Failed()) {
    NoteDamage(entry, kCorruptedLzh);
    return;
  }
  if (!LzhMethodFamily(walk) || walk.HeaderSize() == 0) return;
  if (platform::FreeMemory() <= kArchiveSkipMemory) return;
  MemberList members(AddArchiveDirectory(volume, path, *entry));
  // The first member is catalogued even when its name is too long (cut to 12 characters).
  walk.bad = false;
  while (!walk.bad && walk.HeaderSize() != 0) {
    if (MemberMemoryShort()) return;
    const std::optional<LzhMember> member = DecodeLzhMember(walk);
    if (!member || file.Failed()) {
      walk.bad = true;
      break;
    }
    members.Add(member->name, member->attributes, member->size, member->date);
    ReadLzhHeader(walk, member->next);
  }
  if (walk.bad || walk.LongLevelZeroName()) NoteDamage(entry, kCorruptedLzh);
}

}  // namespace reader
