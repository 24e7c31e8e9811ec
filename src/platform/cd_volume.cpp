#include "platform/cd_volume.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/bytes.hpp"
#include "platform/dos.hpp"
#include "platform/dos_names.hpp"
#include "platform/host_listing.hpp"

namespace platform {
namespace {

// Volume descriptors, from sector 16 on; offsets in bytes (sizes in the comments).
constexpr std::uint32_t kFirstDescriptor = 16;
constexpr std::uint32_t kMaxDescriptors = 64;   // a set longer than this is damage
constexpr std::size_t kDescriptorType = 0;      // 1
constexpr std::size_t kStandardId = 1;          // 5, "CD001"
constexpr std::size_t kDescriptorVersion = 6;   // 1
constexpr std::size_t kVolumeId = 40;           // 32
constexpr std::size_t kLogicalBlockSize = 128;  // 2, the little-endian half of a both-endian pair
constexpr std::size_t kRootRecord = 156;        // 34
constexpr std::uint8_t kPrimaryDescriptor = 1;
constexpr std::uint8_t kSetTerminator = 255;
constexpr std::size_t kRootRecordSize = 34;

// Directory records; numbers are the little-endian halves of both-endian pairs.
constexpr std::size_t kRecordLength = 0;    // 1
constexpr std::size_t kExtendedLength = 1;  // 1, sectors of extended attributes before the data
constexpr std::size_t kExtent = 2;          // 4
constexpr std::size_t kDataLength = 10;     // 4
constexpr std::size_t kRecorded = 18;       // 7: years since 1900, month, day, hour, minute, second, zone
constexpr std::size_t kFlags = 25;          // 1
constexpr std::size_t kNameLength = 32;     // 1
constexpr std::size_t kName = 33;
constexpr std::uint8_t kHiddenFlag = 0x01;
constexpr std::uint8_t kDirectoryFlag = 0x02;
constexpr std::uint8_t kAssociatedFlag = 0x04;  // a second fork of a file, which DOS never saw
constexpr std::uint8_t kMultiExtentFlag = 0x80;  // the file goes on in the next record

// Far beyond any mastered directory (50,000 names take some 2.5 MB); more is damage.
constexpr std::uint64_t kMaxDirectoryBytes = 32 * 1024 * 1024;
// DOS keeps the current directory in 64 bytes.
constexpr std::size_t kMaxPathLength = 63;
constexpr std::size_t kMaxListedEntries = 200000;
constexpr std::size_t kLabelSize = 11;

std::uint64_t SectorsOf(std::uint64_t bytes) { return (bytes + kCdSectorSize - 1) / kCdSectorSize; }

// One directory record's fields, each checked against the record.
struct Record {
  std::uint32_t sector;
  std::uint32_t bytes;
  std::uint8_t flags;
  std::string_view name;  // the identifier as stored
  std::uint16_t date, time;
};

// The DOS date and time of a recording time as the disc holds it (local time), or none
// when a field is out of range.
void RecordedDate(ByteSpan recorded, std::uint16_t& date, std::uint16_t& time) {
  date = time = 0;
  const int month = recorded[1], day = recorded[2], hour = recorded[3], minute = recorded[4], second = recorded[5];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return;
  LocalTimeToDos(1900L + recorded[0], month, day, hour, minute, second, date, time);
}

std::optional<Record> ParseRecord(ByteSpan record) {
  const std::size_t length = record.size();
  if (length < kName + 1 || *Load8(record, kRecordLength) != length) return std::nullopt;
  const std::size_t nameLength = *Load8(record, kNameLength);
  if (nameLength == 0 || kName + nameLength > length) return std::nullopt;
  const std::uint64_t sector = std::uint64_t{*Load32(record, kExtent)} + *Load8(record, kExtendedLength);
  if (sector > UINT32_MAX) return std::nullopt;
  Record parsed{static_cast<std::uint32_t>(sector), *Load32(record, kDataLength), *Load8(record, kFlags),
                std::string_view(reinterpret_cast<const char*>(record.data()) + kName, nameLength), 0, 0};
  RecordedDate(record.subspan(kRecorded, 7), parsed.date, parsed.time);
  return parsed;
}

// The name as DOS shows it before any alias: without its ";1" version and a trailing dot.
std::string_view DosView(std::string_view identifier) {
  identifier = identifier.substr(0, identifier.find(';'));
  if (!identifier.empty() && identifier.back() == '.') identifier.remove_suffix(1);
  return identifier;
}

}  // namespace

int CdVolume::ParseDirectory(ByteSpan data, bool root, Entries& entries) {
  std::vector<std::string_view> names;  // of the entries after "." and "..", in order
  std::size_t firstNamed = entries.size();
  bool continues = false;  // the last record's file goes on in the next record
  std::uint64_t extentBytes = 0;  // of the file's extents so far
  int code = 0;
  for (std::size_t start = 0; start < data.size() && code == 0; start += kCdSectorSize) {
    const ByteSpan sector = data.subspan(start, std::min(kCdSectorSize, data.size() - start));
    // Records never cross a sector: a length of 0 pads the rest of it.
    for (std::size_t at = 0; at < sector.size() && sector[at] != 0;) {
      const std::size_t length = sector[at];
      if (length > sector.size() - at) {
        code = kSectorNotFound;  // a record running past its sector
        break;
      }
      const std::optional<Record> record = ParseRecord(sector.subspan(at, length));
      at += length;
      if (!record) {
        code = kSectorNotFound;
        break;
      }
      const bool dots = record->name.size() == 1 && (record->name[0] == '\0' || record->name[0] == '\1');
      if (dots) {
        if (!root && entries.size() < 2 && names.empty()) {
          Entry entry;
          entry.listed = VolumeEntry{record->name[0] == '\0' ? "." : "..", kDirectory, record->time, record->date, 0};
          entries.push_back(std::move(entry));
          firstNamed = entries.size();
        }
        continue;
      }
      if (record->flags & kAssociatedFlag) continue;
      const std::string_view name = DosView(record->name);
      if (continues && !names.empty() && name == names.back()) {
        Entry& file = entries.back();
        // The extents so far fill whole sectors, and the next one follows them.
        if (extentBytes % kCdSectorSize != 0 || record->sector != file.sector + SectorsOf(extentBytes)) file.damaged = true;
        file.listed.size += record->bytes;
        extentBytes += record->bytes;
        continues = record->flags & kMultiExtentFlag;
        continue;
      }
      const bool directory = record->flags & kDirectoryFlag;
      Entry entry;
      entry.listed.attributes = static_cast<std::uint8_t>((directory ? kDirectory : kReadOnly) | (record->flags & kHiddenFlag ? kHidden : 0));
      entry.listed.date = record->date;
      entry.listed.time = record->time;
      entry.listed.size = directory ? 0 : record->bytes;
      entry.sector = record->sector;
      entry.bytes = record->bytes;
      entries.push_back(std::move(entry));
      names.push_back(name);
      continues = !directory && (record->flags & kMultiExtentFlag);
      extentBytes = record->bytes;
    }
  }
  const std::vector<std::string> shortNames = ShortNames(names);
  for (std::size_t i = 0; i < shortNames.size(); ++i) entries[firstNamed + i].listed.name = shortNames[i];
  return code;
}

CdVolume::CdVolume(std::string path) : path_(std::move(path)) {}

int CdVolume::Ready() {
  struct stat status {};
  if (stat(path_.c_str(), &status) != 0) {
    sectors_.reset();
    return errno == EIO ? kDiskReadError : kDriveNotReady;
  }
  const std::uint64_t identity[4] = {status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size),
                                     static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                                         static_cast<std::uint64_t>(status.st_mtim.tv_nsec)};
  if (sectors_ && std::equal(identity, identity + 4, imageIdentity_) && !sectors_->MediumChanged()) return 0;
  std::copy(identity, identity + 4, imageIdentity_);
  return Mount();
}

// Opens the disc again and reads its primary volume descriptor, forgetting everything read before.
int CdVolume::Mount() {
  sectors_.reset();
  listings_.clear();
  listedEntries_ = 0;
  directoryOwners_.clear();
  label_.clear();
  int code = 0;
  std::unique_ptr<CdSectors> opened = OpenCdSectors(path_, code);
  if (!opened) return code;
  SystemVector<std::uint8_t> descriptor(kCdSectorSize);
  bool primary = false;
  for (std::uint32_t i = 0; i < kMaxDescriptors && !primary; ++i) {
    if (opened->Read((kFirstDescriptor + i) * std::uint64_t{kCdSectorSize}, descriptor.data(), kCdSectorSize) != 0) return kUnknownMedia;
    const ByteSpan bytes(descriptor);
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()) + kStandardId, 5) != "CD001") return kUnknownMedia;
    if (bytes[kDescriptorType] == kSetTerminator) break;
    primary = bytes[kDescriptorType] == kPrimaryDescriptor;
  }
  const ByteSpan bytes(descriptor);
  if (!primary || bytes[kDescriptorVersion] != 1 || *Load16(bytes, kLogicalBlockSize) != kCdSectorSize) return kUnknownMedia;
  const std::optional<Record> root = ParseRecord(bytes.subspan(kRootRecord, kRootRecordSize));
  if (!root || !(root->flags & kDirectoryFlag) || root->bytes == 0) return kUnknownMedia;
  // A disc cut short before its root directory cannot be used at all, which the drive tells at once.
  std::uint8_t probe[kName + 1];
  if (root->bytes > kMaxDirectoryBytes) return kSectorNotFound;
  if (const int damage = opened->Read(root->sector * std::uint64_t{kCdSectorSize}, probe, sizeof probe); damage != 0) return damage;
  rootSector_ = root->sector;
  rootBytes_ = root->bytes;
  directoryOwners_.emplace(rootSector_, SystemString());
  // Blanks and zeros pad the identifier; control bytes would end a name early.
  const std::string_view id(reinterpret_cast<const char*>(bytes.data()) + kVolumeId, 32);
  label_.assign(id.substr(0, std::min(id.find_last_not_of(std::string_view(" \0", 2)) + 1, kLabelSize)));
  for (char& c : label_)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  sectors_ = std::shared_ptr<CdSectors>(opened.release(), std::default_delete<CdSectors>(), SystemAllocator<CdSectors>());
  return 0;
}

int CdVolume::CachedListing(std::uint32_t sector, std::uint64_t bytes, const Listing*& listing) {
  auto found = listings_.find(sector);
  if (found == listings_.end()) {
    Listing parsed;
    // An extent outside the disc, or larger than any directory, is damage.
    if (bytes > kMaxDirectoryBytes || sector + SectorsOf(bytes) > sectors_->Count()) {
      parsed.code = kSectorNotFound;
    } else {
      SystemVector<std::uint8_t> data(SectorsOf(bytes) * kCdSectorSize);
      parsed.code = sectors_->Read(sector * std::uint64_t{kCdSectorSize}, data.data(), data.size());
      if (parsed.code == 0) parsed.code = ParseDirectory(data, sector == rootSector_, parsed.entries);
    }
    if (listedEntries_ + parsed.entries.size() > kMaxListedEntries) {
      listings_.clear();
      listedEntries_ = 0;
    }
    listedEntries_ += parsed.entries.size();
    found = listings_.emplace(sector, std::move(parsed)).first;
  }
  listing = &found->second;
  return listing->code;
}

int CdVolume::FindPath(const VolumePath& path, Entries& found) {
  found.clear();
  if (!sectors_) return kDriveNotReady;
  const VolumePath names = NormalizedPath(path);
  std::size_t length = 0;
  for (const auto& name : names) length += name.size() + 1;
  if (length > kMaxPathLength + 1) return kPathNotFound;
  std::uint32_t sector = rootSector_;
  std::uint64_t bytes = rootBytes_;
  SystemString reached;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Listing* listing = nullptr;
    const int code = CachedListing(sector, bytes, listing);
    const auto entry = std::find_if(listing->entries.begin(), listing->entries.end(), [&](const Entry& e) {
      return e.listed.name != "." && e.listed.name != ".." && SameName(e.listed.name, names[i]);
    });
    const bool last = i + 1 == names.size();
    if (entry == listing->entries.end()) return code != 0 ? code : last ? kFileNotFound : kPathNotFound;
    const bool directory = entry->listed.attributes & kDirectory;
    if (!last && !directory) return kPathNotFound;
    found.push_back(*entry);
    if (!directory) continue;
    // A directory reached by a second path would make the tree loop or multiply.
    reached.append("\\").append(entry->listed.name);
    if (directoryOwners_.try_emplace(entry->sector, reached).first->second != reached) return kSectorNotFound;
    sector = entry->sector;
    bytes = entry->bytes;
  }
  return 0;
}

int CdVolume::FindDirectoryOf(const VolumePath& path, const Listing*& listing, Entries& found) {
  const int code = FindPath(path, found);
  if (code == kFileNotFound) return kPathNotFound;
  if (code != 0) return code;
  if (!found.empty() && !(found.back().listed.attributes & kDirectory)) return kPathNotFound;
  CachedListing(found.empty() ? rootSector_ : found.back().sector, found.empty() ? rootBytes_ : found.back().bytes, listing);
  return 0;
}

int CdVolume::ListDirectory(const VolumePath& path, std::vector<VolumeEntry>& entries) {
  entries.clear();
  const Listing* listing = nullptr;
  Entries found;
  if (const int code = FindDirectoryOf(path, listing, found); code != 0) return code;
  entries.reserve(listing->entries.size());
  for (const Entry& entry : listing->entries) entries.push_back(entry.listed);
  return listing->code;
}

int CdVolume::FindDirectory(const VolumePath& path, VolumePath& names) {
  const Listing* listing = nullptr;
  Entries found;
  if (const int code = FindDirectoryOf(path, listing, found); code != 0) return code;
  names.clear();
  for (const Entry& entry : found) names.push_back(entry.listed.name);
  return 0;
}

namespace {

// A file of a CD: its bytes lie one after another from its first sector on.
class CdFile : public VolumeFile {
 public:
  CdFile(std::shared_ptr<CdSectors> sectors, std::uint64_t offset, std::uint64_t size)
      : sectors_(std::move(sectors)), offset_(offset), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  int ReadAt(std::uint64_t position, void* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    if (position >= size_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - position));
    if (const int code = sectors_->Read(offset_ + position, buffer, count); code != 0) return code;
    got = count;
    return 0;
  }

 private:
  std::shared_ptr<CdSectors> sectors_;  // the disc it was opened on, also once another is in
  std::uint64_t offset_, size_;
};

}  // namespace

int CdVolume::OpenFile(const VolumePath& path, std::unique_ptr<VolumeFile>& file) {
  Entries found;
  if (const int code = FindPath(path, found); code != 0) return code;
  if (found.empty() || (found.back().listed.attributes & kDirectory)) return kAccessDenied;
  const Entry& entry = found.back();
  if (entry.damaged || entry.sector + SectorsOf(entry.listed.size) > sectors_->Count()) return kSectorNotFound;
  file = std::make_unique<CdFile>(sectors_, entry.sector * std::uint64_t{kCdSectorSize}, entry.listed.size);
  return 0;
}

int CdVolume::FindLabel(std::string& name) {
  if (const int code = Ready(); code != 0) return code;
  if (label_.empty()) return kNoMoreFiles;
  name.assign(label_);
  name.resize(kLabelSize, ' ');
  return 0;
}

int CdVolume::CreateLabel(std::string_view) {
  const int code = Ready();
  return code != 0 ? code : kWriteProtected;
}

int CdVolume::RenameLabel(std::string_view name) { return CreateLabel(name); }

int CdVolume::FreeClusters(std::uint64_t& clusters) {
  clusters = 0;
  return sectors_ ? 0 : kDriveNotReady;
}

int CdVolume::GetGeometry(Geometry& geometry) {
  if (!sectors_) return kDriveNotReady;
  geometry.sectorsPerCluster = 1;
  geometry.bytesPerSector = kCdSectorSize;
  return 0;
}

int CdVolume::HostPath(const VolumePath&, bool, std::string&) { return kWriteProtected; }

}  // namespace platform
