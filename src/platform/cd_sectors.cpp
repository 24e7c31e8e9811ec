#include "platform/cd_sectors.hpp"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/bytes.hpp"
#include "platform/dos.hpp"

namespace platform {
namespace {

constexpr std::uint32_t kFirstDescriptor = 16;  // the sector of the first volume descriptor
constexpr std::string_view kStandardId = "CD001";  // at byte 1 of every volume descriptor
constexpr std::size_t kRawSectorSize = 2352;
// A raw sector: 12 sync bytes, a 4-byte header whose last byte is the mode, then mode 1's
// data, or mode 2's 8-byte subheader and form 1's data.
constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kRawMode = 15;
constexpr std::size_t kMode1Data = 16;
constexpr std::size_t kMode2Data = 24;
constexpr std::size_t kMaxCueSheet = 64 * 1024;
constexpr int kMaxTracks = 99;

int ReadFully(int fd, std::uint64_t offset, void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t got = pread(fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == ENOMEDIUM || errno == ENXIO ? kDriveNotReady : kDiskReadError;
    if (got == 0) return kSectorNotFound;  // the image is shorter than it was
    out += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return 0;
}

// Where the user data of an image's sectors lie: sector n's at start + n × stride + data,
// for the sectors before `end`.
struct Layout {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::size_t stride = kCdSectorSize;
  std::size_t data = 0;
};

// The layout of a track from `start` to `end` whose sector 16 holds a volume descriptor: in
// 2048-byte sectors, in 2336-byte sectors of mode 2 (subheader and data), or in raw sectors.
std::optional<Layout> LayoutAt(int fd, std::uint64_t start, std::uint64_t end) {
  constexpr std::size_t kMode2Size = 2336;
  for (const std::size_t stride : {kCdSectorSize, kMode2Size, kRawSectorSize}) {
    const std::uint64_t descriptor = start + kFirstDescriptor * std::uint64_t{stride};
    std::uint8_t probe[kMode2Data + 6];
    if (end < start || (end - start) / stride <= kFirstDescriptor || ReadFully(fd, descriptor, probe, sizeof probe) != 0) continue;
    std::size_t data = stride == kCdSectorSize ? 0 : 8;
    if (stride == kRawSectorSize) {
      if (std::memcmp(probe, kSync, sizeof kSync) != 0) continue;
      data = probe[kRawMode] == 1 ? kMode1Data : probe[kRawMode] == 2 ? kMode2Data : 0;
      if (data == 0) continue;
    }
    if (std::string_view(reinterpret_cast<const char*>(probe) + data + 1, 5) == kStandardId) return Layout{start, end, stride, data};
  }
  return std::nullopt;
}

std::uint64_t LoadBig(ByteSpan bytes, std::size_t offset, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[offset + i];
  return value;
}

// A Nero image ends with "NERO" and the 32-bit offset of its chunks, or with "NER5" and a
// 64-bit one. The chunks (a 4-byte id, a 4-byte big-endian length, the data) describe the
// tracks: ETNF and ETN2 entries give a track's start and length in bytes, DAOI and DAOX
// entries its sector size, start and end. The first track whose content is a data track wins.
std::optional<Layout> NeroLayout(int fd, std::uint64_t size) {
  constexpr std::size_t kMaxFooter = 64 * 1024;
  std::uint8_t tail[12];
  if (size < sizeof tail || ReadFully(fd, size - sizeof tail, tail, sizeof tail) != 0) return std::nullopt;
  std::uint64_t footer = 0, footerEnd = 0;
  if (std::memcmp(tail + 4, "NERO", 4) == 0) {
    footer = LoadBig(tail, 8, 4);
    footerEnd = size - 8;
  } else if (std::memcmp(tail, "NER5", 4) == 0) {
    footer = LoadBig(tail, 4, 8);
    footerEnd = size - 12;
  } else {
    return std::nullopt;
  }
  if (footer >= footerEnd || footerEnd - footer > kMaxFooter) return std::nullopt;
  std::vector<std::uint8_t> chunks(static_cast<std::size_t>(footerEnd - footer));
  if (ReadFully(fd, footer, chunks.data(), chunks.size()) != 0) return std::nullopt;
  const ByteSpan bytes(chunks);
  // Entry sizes, and where start and end lie in an entry, with their widths.
  struct Table {
    const char* id;
    std::size_t header, entry, start, startSize, end, endSize;
    bool endIsLength;
  };
  constexpr Table kTables[] = {
      {"ETNF", 0, 20, 0, 4, 4, 4, true}, {"ETN2", 0, 32, 0, 8, 8, 8, true},
      {"DAOI", 22, 30, 22, 4, 26, 4, false}, {"DAOX", 22, 42, 26, 8, 34, 8, false},
  };
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const std::uint64_t length = LoadBig(bytes, at + 4, 4);
    if (length > bytes.size() - at - 8) return std::nullopt;
    const ByteSpan chunk = bytes.subspan(at + 8, static_cast<std::size_t>(length));
    for (const Table& table : kTables) {
      if (std::memcmp(bytes.data() + at, table.id, 4) != 0) continue;
      for (std::size_t entry = table.header; entry + table.entry <= chunk.size(); entry += table.entry) {
        const std::uint64_t start = LoadBig(chunk, entry + table.start, table.startSize);
        std::uint64_t end = LoadBig(chunk, entry + table.end, table.endSize);
        if (table.endIsLength) end = start + end < start ? 0 : start + end;
        if (start < footer && end <= footer)
          if (const std::optional<Layout> layout = LayoutAt(fd, start, end)) return layout;
      }
    }
    if (std::memcmp(bytes.data() + at, "END!", 4) == 0) break;
    at += 8 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

// A cue sheet: a short text of the sheet's commands with a FILE line and a TRACK line, whose
// files are regular files beside it (or where their paths say). Only such a sheet is handed
// to libcdio, which then reads the files it names.
bool IsCueSheet(int fd, std::uint64_t size, const std::string& path) {
  constexpr std::string_view kCommands[] = {"FILE", "TRACK", "INDEX", "PREGAP", "POSTGAP", "REM", "TITLE",
                                            "PERFORMER", "SONGWRITER", "CATALOG", "ISRC", "FLAGS", "CDTEXTFILE"};
  if (size == 0 || size > kMaxCueSheet) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (ReadFully(fd, 0, text.data(), text.size()) != 0) return false;
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  int files = 0, tracks = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') return false;
    line.remove_prefix(std::min(line.find_first_not_of(" \t\r"), line.size()));
    if (line.empty()) continue;
    std::string word(line.substr(0, line.find_first_of(" \t\r")));
    for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (std::find(std::begin(kCommands), std::end(kCommands), word) == std::end(kCommands)) return false;
    if (word == "TRACK" && ++tracks > kMaxTracks) return false;
    if (word != "FILE") continue;
    ++files;
    std::string_view name = line.substr(4);
    name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
    if (name.starts_with('"')) {
      name.remove_prefix(1);
      name = name.substr(0, name.find('"'));
    } else {
      name = name.substr(0, name.find_first_of(" \t\r"));
    }
    const std::string file = name.starts_with('/') ? std::string(name) : folder + std::string(name);
    struct stat status {};
    if (name.empty() || stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  }
  return files > 0 && tracks > 0;
}

bool IsCdDevice(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool drive = ioctl(fd, CDROM_GET_CAPABILITY, 0) >= 0;
  close(fd);
  return drive;
}

// An image file's sectors, read directly.
class FileTrack : public CdSectors {
 public:
  FileTrack(int fd, Layout layout)
      : fd_(fd), layout_(layout), count_(static_cast<std::uint32_t>(std::min<std::uint64_t>((layout.end - layout.start) / layout.stride, UINT32_MAX))) {}
  ~FileTrack() override { close(fd_); }
  FileTrack(const FileTrack&) = delete;
  FileTrack& operator=(const FileTrack&) = delete;

  std::uint32_t Count() const override { return count_; }
  int Read(std::uint64_t offset, void* buffer, std::size_t count) override {
    const std::uint64_t end = std::uint64_t{count_} * kCdSectorSize;
    if (offset > end || count > end - offset) return kSectorNotFound;
    if (layout_.stride == kCdSectorSize) return ReadFully(fd_, layout_.start + offset, buffer, count);
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
      const std::uint64_t within = offset % kCdSectorSize;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kCdSectorSize - within));
      const std::uint64_t at = layout_.start + offset / kCdSectorSize * layout_.stride + layout_.data + within;
      if (const int code = ReadFully(fd_, at, out, piece); code != 0) return code;
      out += piece;
      offset += piece;
      count -= piece;
    }
    return 0;
  }

 private:
  int fd_;
  Layout layout_;
  std::uint32_t count_;
};

// The first data track of a disc that libcdio reads: a cue sheet's or a drive's.
class CdioTrack : public CdSectors {
 public:
  CdioTrack(CdIo_t* cdio, lsn_t first, std::uint32_t count, bool drive) : cdio_(cdio), first_(first), count_(count), drive_(drive) {}
  ~CdioTrack() override { cdio_destroy(cdio_); }
  CdioTrack(const CdioTrack&) = delete;
  CdioTrack& operator=(const CdioTrack&) = delete;

  std::uint32_t Count() const override { return count_; }
  int Read(std::uint64_t offset, void* buffer, std::size_t count) override {
    const std::uint64_t end = std::uint64_t{count_} * kCdSectorSize;
    if (offset > end || count > end - offset) return kSectorNotFound;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint8_t sector[kCdSectorSize];
    while (count > 0) {
      const auto lsn = static_cast<lsn_t>(first_ + static_cast<lsn_t>(offset / kCdSectorSize));
      const std::uint64_t within = offset % kCdSectorSize;
      // Whole sectors go straight to the caller, a few at a time; a part goes through one sector.
      const std::uint32_t whole = within == 0 ? static_cast<std::uint32_t>(std::min<std::size_t>(count / kCdSectorSize, 32)) : 0;
      const std::size_t piece = whole > 0 ? whole * kCdSectorSize : std::min<std::size_t>(count, kCdSectorSize - within);
      std::uint8_t* target = whole > 0 ? out : sector;
      if (cdio_read_data_sectors(cdio_, target, lsn, kCdSectorSize, whole > 0 ? whole : 1) != DRIVER_OP_SUCCESS)
        return drive_ ? kDiskReadError : kSectorNotFound;
      if (whole == 0) std::memcpy(out, sector + within, piece);
      out += piece;
      offset += piece;
      count -= piece;
    }
    return 0;
  }
  bool MediumChanged() override { return drive_ && cdio_get_media_changed(cdio_) == 1; }

 private:
  CdIo_t* cdio_;
  lsn_t first_;
  std::uint32_t count_;
  bool drive_;
};

// libcdio's messages would write over the screen.
void Silent(cdio_log_level_t, const char*) {}

std::unique_ptr<CdSectors> OpenCdio(const std::string& path, driver_id_t driver, bool drive, int& code) {
  cdio_log_set_handler(Silent);
  code = drive ? kDriveNotReady : kUnknownMedia;
  CdIo_t* cdio = cdio_open(path.c_str(), driver);
  if (cdio == nullptr) return nullptr;
  const track_t first = cdio_get_first_track_num(cdio);
  const track_t tracks = cdio_get_num_tracks(cdio);
  if (first != CDIO_INVALID_TRACK && tracks != CDIO_INVALID_TRACK) {
    for (int track = first; track < first + std::min<int>(tracks, kMaxTracks); ++track) {
      const track_format_t format = cdio_get_track_format(cdio, static_cast<track_t>(track));
      if (format != TRACK_FORMAT_DATA && format != TRACK_FORMAT_XA) continue;
      const lsn_t start = cdio_get_track_lsn(cdio, static_cast<track_t>(track));
      const lsn_t last = cdio_get_track_last_lsn(cdio, static_cast<track_t>(track));
      if (start == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || start < 0 || last < start) break;
      code = 0;
      return std::make_unique<CdioTrack>(cdio, start, static_cast<std::uint32_t>(last - start + 1), drive);
    }
    code = kUnknownMedia;
  }
  cdio_destroy(cdio);
  return nullptr;
}

CdImageKind KindOfImage(int fd, std::uint64_t size, const std::string& path, Layout& layout) {
  if (const std::optional<Layout> found = LayoutAt(fd, 0, size)) {
    layout = *found;
    return CdImageKind::Sectors;
  }
  if (const std::optional<Layout> found = NeroLayout(fd, size)) {
    layout = *found;
    return CdImageKind::Nero;
  }
  return IsCueSheet(fd, size, path) ? CdImageKind::CueSheet : CdImageKind::None;
}

}  // namespace

CdImageKind KindOfCdImage(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return CdImageKind::None;
  if (S_ISBLK(status.st_mode)) return IsCdDevice(path) ? CdImageKind::Drive : CdImageKind::None;
  if (!S_ISREG(status.st_mode)) return CdImageKind::None;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CdImageKind::None;
  Layout layout;
  const CdImageKind kind = KindOfImage(fd, static_cast<std::uint64_t>(status.st_size), path, layout);
  close(fd);
  return kind;
}

std::unique_ptr<CdSectors> OpenCdSectors(const std::string& path, int& code) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    code = errno == EIO ? kDiskReadError : kDriveNotReady;
    return nullptr;
  }
  if (S_ISBLK(status.st_mode)) {
    if (IsCdDevice(path)) return OpenCdio(path, DRIVER_LINUX, true, code);
    code = kUnknownMedia;
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    code = errno == EIO ? kDiskReadError : kDriveNotReady;
    return nullptr;
  }
  const off_t end = lseek(fd, 0, SEEK_END);
  const std::uint64_t size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  Layout layout;
  const CdImageKind kind = KindOfImage(fd, size, path, layout);
  if (kind == CdImageKind::Sectors || kind == CdImageKind::Nero) {
    code = 0;
    return std::make_unique<FileTrack>(fd, layout);
  }
  close(fd);
  if (kind == CdImageKind::CueSheet) return OpenCdio(path, DRIVER_BINCUE, false, code);
  code = kUnknownMedia;
  return nullptr;
}

}  // namespace platform
