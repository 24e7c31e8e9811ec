#include "reader/archives/zip_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/memory.hpp"
#include "reader/archives/archive_common.hpp"
#include "shell/text_utils.hpp"

namespace reader {

namespace {

using Signature = std::array<std::uint8_t, 4>;
constexpr Signature kCentralSignature = {'P', 'K', 1, 2};
constexpr Signature kEndSignature = {'P', 'K', 5, 6};
constexpr Signature kZip64EndSignature = {'P', 'K', 6, 6};
constexpr Signature kZip64LocatorSignature = {'P', 'K', 6, 7};

// End-of-central-directory record; only its first 20 bytes are used.
constexpr std::size_t kEndDisk = 4;              // 2: number of this disk
constexpr std::size_t kEndDirectorySize = 12;    // 4
constexpr std::size_t kEndDirectoryOffset = 16;  // 4
constexpr std::size_t kEndUsedBytes = 20;
// The largest archive comment and the 22-byte record: the end record lies in this tail.
constexpr std::size_t kTailBytes = 65535 + 22;

// Zip64 end locator, directly before the end record.
constexpr std::size_t kLocatorBytes = 20;
constexpr std::size_t kLocatorRecordOffset = 8;  // 8: position of the Zip64 end record
// Zip64 end record.
constexpr std::size_t kZip64Disk = 16;              // 4
constexpr std::size_t kZip64DirectorySize = 40;     // 8
constexpr std::size_t kZip64DirectoryOffset = 48;   // 8
constexpr std::size_t kZip64RecordBytes = 56;

// Central directory file header.
constexpr std::size_t kDate = 14;              // 2: DOS date of the last change
constexpr std::size_t kUncompressedSize = 24;  // 4
constexpr std::size_t kNameLength = 28;        // 2
constexpr std::size_t kExtraLength = 30;       // 2
constexpr std::size_t kCommentLength = 32;     // 2
constexpr std::size_t kExternalAttributes = 38;  // 4: the low byte is the DOS attribute byte
constexpr std::size_t kFixedBytes = 46;
constexpr std::size_t kNameLimit = 255;

// Zip64 extra field: its first value is the real uncompressed size when the record holds FFFFFFFFh.
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kSizeInZip64 = 0xFFFFFFFF;

// Free memory at or below which a loaded archive is skipped.
constexpr std::int64_t kZipSkipMemory = 5100;

enum class Loaded { No, Damaged, Yes };

struct ZipDirectory {
  platform::ByteSpan block;  // the central directory and the 20 bytes after it
  bool zip64 = false;        // reached through a Zip64 end record, which then follows the directory
};

bool SignatureAt(platform::ByteSpan data, std::size_t offset, const Signature& signature) {
  return platform::FieldInside(data, offset, signature.size()) &&
         std::equal(signature.begin(), signature.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Offset of the first occurrence of the signature. SearchBytes takes 16-bit lengths, so a longer
// tail is searched in pieces that overlap by the signature's length less one.
std::optional<std::size_t> FindSignature(platform::ByteSpan data, const Signature& signature) {
  constexpr std::size_t kPiece = 0xFFFF;
  for (std::size_t start = 0; start < data.size(); start += kPiece - (signature.size() - 1)) {
    const std::size_t length = std::min(kPiece, data.size() - start);
    const int found = shell::SearchBytes(data.data() + start, static_cast<std::uint16_t>(length), signature.data(),
                                         static_cast<std::uint16_t>(signature.size()));
    if (found >= 0) return start + static_cast<std::size_t>(found);
    if (start + length == data.size()) break;
  }
  return std::nullopt;
}

struct DirectoryPlace {
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  bool zip64 = false;
  std::uint64_t endPosition = 0;  // where the end record that should follow the directory stands
  bool multiDisk = false;

  // The directory ends where its end record begins.
  bool Consistent() const { return !multiDisk && offset <= endPosition && size == endPosition - offset; }
};

// An occurrence of the end-record signature in the tail, with the 20 bytes from it on.
struct EndCandidate {
  std::uint64_t position = 0;
  std::array<std::uint8_t, kEndUsedBytes> bytes{};
};

std::vector<EndCandidate> FindEndCandidates(platform::ByteSpan tail, std::uint64_t tailStart) {
  std::vector<EndCandidate> candidates;
  for (std::size_t from = 0; const std::optional<std::size_t> found = FindSignature(tail.subspan(from), kEndSignature);) {
    const std::size_t offset = from + *found;
    if (!platform::FieldInside(tail, offset, kEndUsedBytes)) break;
    EndCandidate candidate{tailStart + offset};
    std::copy_n(tail.begin() + static_cast<std::ptrdiff_t>(offset), kEndUsedBytes, candidate.bytes.begin());
    candidates.push_back(candidate);
    from = offset + 1;
  }
  return candidates;
}

// The Zip64 end record at the position, when one stands there.
std::optional<platform::ByteSpan> Zip64RecordAt(ArchiveFile& file, std::uint64_t position) {
  const platform::ByteSpan record = file.Fetch(position, kZip64RecordBytes);
  if (record.size() < kZip64RecordBytes || !SignatureAt(record, 0, kZip64EndSignature)) return std::nullopt;
  return record;
}

// The directory that an end record names, through the Zip64 end record when a Zip64 locator
// stands directly before it. A Zip64 record missing where the locator says may stand right
// before the locator, moved with the rest of the archive by bytes put in front of it.
DirectoryPlace PlaceOf(ArchiveFile& file, const EndCandidate& candidate) {
  const platform::ByteSpan end(candidate.bytes);
  DirectoryPlace place{*platform::Load32(end, kEndDirectorySize), *platform::Load32(end, kEndDirectoryOffset), false,
                       candidate.position, *platform::Load16(end, kEndDisk) != 0};
  if (candidate.position < kLocatorBytes) return place;
  const std::uint64_t locatorPosition = candidate.position - kLocatorBytes;
  const platform::ByteSpan locator = file.Fetch(locatorPosition, kLocatorBytes);
  if (!SignatureAt(locator, 0, kZip64LocatorSignature)) return place;
  std::uint64_t recordPosition = *platform::Load64(locator, kLocatorRecordOffset);
  std::optional<platform::ByteSpan> record = Zip64RecordAt(file, recordPosition);
  if (!record && locatorPosition >= kZip64RecordBytes) {
    recordPosition = locatorPosition - kZip64RecordBytes;
    record = Zip64RecordAt(file, recordPosition);
  }
  if (!record) return place;
  return {*platform::Load64(*record, kZip64DirectorySize), *platform::Load64(*record, kZip64DirectoryOffset), true,
          recordPosition, *platform::Load32(*record, kZip64Disk) != 0};
}

// Bytes put in front of an archive (the code of a self-extracting one, padding) move it
// without changing the offsets it stores. A directory that ends right before its end record,
// where its first record stands, is taken from there, every stored offset corrected by the
// same amount; false when it does not.
bool Relocate(ArchiveFile& file, DirectoryPlace& place) {
  if (place.multiDisk || place.size > place.endPosition) return false;
  const std::uint64_t start = place.endPosition - place.size;
  if (place.size != 0 && !SignatureAt(file.Fetch(start, kCentralSignature.size()), 0, kCentralSignature)) return false;
  place.offset = start;
  return true;
}

// Finds the end record in the tail of the archive and loads the central directory with the 20
// bytes that follow it. Damaged: a read failed, or the directory runs past the end of the file.
Loaded LoadZipDirectory(ArchiveFile& file, ZipDirectory& directory) {
  const std::uint64_t size = file.Size();
  const std::uint64_t tailStart = size - std::min<std::uint64_t>(size, kTailBytes);
  const std::vector<EndCandidate> candidates = FindEndCandidates(file.Fetch(tailStart, kTailBytes), tailStart);
  if (file.Failed()) return Loaded::Damaged;
  if (candidates.empty()) return Loaded::No;
  // The first occurrence, unless a later one is the record that really ends the directory: the
  // signature may also stand in a member's data, such as a ZIP stored inside the ZIP. Failing
  // that, the first whose directory ends before it when moved.
  DirectoryPlace place = PlaceOf(file, candidates.front());
  for (std::size_t i = 1; i < candidates.size() && !place.Consistent(); ++i) {
    const DirectoryPlace later = PlaceOf(file, candidates[i]);
    if (later.Consistent()) place = later;
  }
  for (std::size_t i = 0; i < candidates.size() && !place.Consistent(); ++i) {
    DirectoryPlace moved = PlaceOf(file, candidates[i]);
    if (Relocate(file, moved)) place = moved;
  }
  if (file.Failed()) return Loaded::Damaged;
  if (place.multiDisk) return Loaded::No;
  if (place.offset > size || place.size > size - place.offset || kEndUsedBytes > size - place.offset - place.size)
    return Loaded::Damaged;
  const std::uint64_t blockBytes = place.size + kEndUsedBytes;
  // A block that free memory cannot hold would leave too little of it anyway.
  if (static_cast<std::int64_t>(blockBytes) >= platform::FreeMemory()) return Loaded::No;
  directory.block = file.Load(place.offset, static_cast<std::size_t>(blockBytes));
  directory.zip64 = place.zip64;
  return directory.block.size() == blockBytes ? Loaded::Yes : Loaded::Damaged;
}

double UncompressedSize(platform::ByteSpan record) {
  const std::uint32_t size = *platform::Load32(record, kUncompressedSize);
  if (size != kSizeInZip64) return size;
  const std::size_t nameLength = *platform::Load16(record, kNameLength);
  const platform::ByteSpan extra = record.subspan(kFixedBytes + nameLength, *platform::Load16(record, kExtraLength));
  for (std::size_t at = 0; platform::FieldInside(extra, at, 4);) {
    const std::uint16_t id = *platform::Load16(extra, at);
    const std::uint16_t length = *platform::Load16(extra, at + 2);
    if (id == kZip64ExtraId && length >= 8 && platform::FieldInside(extra, at + 4, 8))
      return static_cast<double>(*platform::Load64(extra, at + 4));
    at += 4 + std::size_t{length};
  }
  return size;
}

// The record at the position, when it lies whole inside the block and carries the signature.
std::optional<platform::ByteSpan> RecordAt(platform::ByteSpan block, std::size_t position) {
  if (!platform::FieldInside(block, position, kFixedBytes) || !SignatureAt(block, position, kCentralSignature))
    return std::nullopt;
  const std::size_t length = kFixedBytes + *platform::Load16(block, position + kNameLength) +
                             *platform::Load16(block, position + kExtraLength) +
                             *platform::Load16(block, position + kCommentLength);
  if (!platform::FieldInside(block, position, length)) return std::nullopt;
  return block.subspan(position, length);
}

enum class Walk { Complete, Broken, OutOfMemory };

Walk WalkZipDirectory(const ZipDirectory& directory, MemberList& members) {
  std::size_t position = 0;
  while (const std::optional<platform::ByteSpan> record = RecordAt(directory.block, position)) {
    if (MemberMemoryShort()) return Walk::OutOfMemory;
    members.Add(ZipMemberName(directory.block, position),
                static_cast<std::uint8_t>(*platform::Load32(*record, kExternalAttributes) & 0xFF),
                UncompressedSize(*record), *platform::Load16(*record, kDate));
    position += record->size();
  }
  const bool ended = SignatureAt(directory.block, position, kEndSignature) ||
                     (directory.zip64 && SignatureAt(directory.block, position, kZip64EndSignature));
  return ended ? Walk::Complete : Walk::Broken;
}

}  // namespace

std::string_view ZipMemberName(platform::ByteSpan block, std::size_t position) {
  const std::optional<std::uint16_t> length = platform::Load16(block, position + kNameLength);
  if (!length || !platform::FieldInside(block, position + kFixedBytes, *length)) return {};
  const auto* name = reinterpret_cast<const char*>(block.data() + position + kFixedBytes);
  return {name, std::min<std::size_t>(*length, kNameLimit)};
}

void ReadZipMembers(catalog::CatalogNode* volume, std::string_view path, catalog::CatalogNode* entry) {
  ArchiveFile file(*entry);
  if (!file.IsOpen()) return;
  ZipDirectory directory;
  const Loaded loaded = LoadZipDirectory(file, directory);
  if (loaded == Loaded::Damaged) NoteDamage(entry, kCorruptedArchive);
  if (loaded != Loaded::Yes || platform::FreeMemory() <= kZipSkipMemory) return;
  MemberList members(AddArchiveDirectory(volume, path, *entry));
  if (WalkZipDirectory(directory, members) == Walk::Broken) NoteDamage(entry, kCorruptedArchive);
}

}  // namespace reader
