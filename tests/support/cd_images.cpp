/*
 * Builds CD images for tests and offers helpers to find and patch bytes in them. MakeIsoImage
 * makes a plain image of 2048-byte sectors with genisoimage; RawSectors wraps such sectors into
 * raw ones of 2352 bytes, and NeroImage puts a track of either kind into a Nero container.
 * RootSector, FindRecord and StoreBoth32 work on the plain image, so patches must be made before
 * it is wrapped.
 */
#include "support/cd_images.hpp"

#include <algorithm>
#include <cstring>

#include "support/fat_images.hpp"

namespace testing_support {

std::string MakeIsoImage(const std::string& directory, const std::string& image, const std::string& options) {
  int status = 0;
  // The steps are joined by &&, so the first failure stops the chain and sets the status. Fixed
  // file times let tests compare dates, and BIG.BIN with 5000 bytes needs three sectors. Any old
  // tree in the directory is deleted first.
  const std::string output = RunFixtureTool(
      "cd '" + directory + "' && rm -rf tree && mkdir -p tree/SUB/DEEP tree/longdirectoryname && cd tree" +
          " && printf hello > README.TXT && touch -d '2001-02-03 04:05:06' README.TXT" +
          " && printf long > longfilename.text && printf n > NOEXT && printf s > SECRET.TXT" +
          " && printf 'first member' > M1.TXT && printf two > M2.TXT && zip -q -X SUB/ARCH.ZIP M1.TXT M2.TXT && rm M1.TXT M2.TXT" +
          " && head -c 5000 /dev/urandom > SUB/BIG.BIN && printf deep > SUB/DEEP/D.TXT && touch -d '1999-12-31 23:59:58' SUB/DEEP/D.TXT && printf e > longdirectoryname/E.TXT" +
          " && cd .. && genisoimage -quiet " + options + " -hidden SECRET.TXT -V LONGVOLUMENAME1 -o '" + image + "' tree",
      &status);
  // Empty means success; otherwise the caller gets the tools' output to show.
  return status == 0 ? "" : output;
}

std::vector<std::uint8_t> RawSectors(const std::vector<std::uint8_t>& iso, int mode) {
  constexpr std::size_t kData = 2048, kRaw = 2352;
  // Packs two decimal digits into a byte: 74 becomes 0x74. Values above 99 do not fit.
  const auto bcd = [](unsigned value) { return static_cast<std::uint8_t>(value / 10 * 16 + value % 10); };
  std::vector<std::uint8_t> raw;
  // A last piece shorter than 2048 bytes is left out.
  for (std::size_t sector = 0; sector < iso.size() / kData; ++sector) {
    const std::size_t start = raw.size();
    raw.resize(start + kRaw, 0);
    // Taken anew for each sector, as the resize may have moved the buffer.
    std::uint8_t* out = raw.data() + start;
    // The sync pattern is ten 0xFF bytes between two zeros, which the resize has already set.
    std::memset(out + 1, 0xFF, 10);
    const unsigned address = static_cast<unsigned>(sector) + 150;  // two seconds of lead-in
    // Minute, second and frame, 75 frames a second: sector 0 is 150 and gives 00:02:00, sector
    // 4350 is 4500 and gives 01:00:00.
    out[12] = bcd(address / (75 * 60));
    out[13] = bcd(address / 75 % 60);
    out[14] = bcd(address % 75);
    out[15] = static_cast<std::uint8_t>(mode);
    // The data follows 12 sync bytes, 3 address bytes and the mode; mode 2 has 8 subheader bytes
    // more. The bytes behind the data stay zero, so no checksum is filled in.
    std::size_t data = 16;
    if (mode == 2) {
      out[18] = out[22] = 0x08;  // the subheader's submode, twice: data
      data = 24;
    }
    std::memcpy(out + data, iso.data() + sector * kData, kData);
  }
  return raw;
}

namespace {

void PutBig(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
  // Highest byte first: 150 in four bytes is 00 00 00 96.
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutId(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

}  // namespace

std::vector<std::uint8_t> NeroImage(const std::vector<std::uint8_t>& track, std::size_t sectorSize, bool dao) {
  // The track follows a blank pregap of 150 sectors, so with 2048-byte sectors it starts at
  // 307200.
  const std::uint64_t start = 150 * sectorSize, end = start + track.size();
  std::vector<std::uint8_t> image(start, 0);
  image.insert(image.end(), track.begin(), track.end());
  const std::uint64_t footer = image.size();
  if (dao) {
    PutId(image, "DAOX");
    // The chunk length leaves out the id and itself: 20 + 2 bytes of header, then 12 + 2 + 1 + 3 +
    // 24 = 42 for the one track.
    PutBig(image, 22 + 42, 4);
    image.resize(image.size() + 20, 0);  // size, catalog number, table of contents type
    image.push_back(1);                  // first and last track
    image.push_back(1);
    image.resize(image.size() + 12, 0);  // ISRC
    PutBig(image, sectorSize, 2);
    image.push_back(sectorSize == 2048 ? 0 : 3);  // mode
    image.resize(image.size() + 3, 0);
    PutBig(image, 0, 8);      // index 0: the pregap
    PutBig(image, start, 8);  // index 1: the track's first sector
    PutBig(image, end, 8);
  } else {
    PutId(image, "ETN2");
    // One track entry: 8 + 8 + 4 + 4 + 8 = 32 bytes.
    PutBig(image, 32, 4);
    PutBig(image, start, 8);
    PutBig(image, track.size(), 8);
    PutBig(image, 0, 4);  // mode 1
    PutBig(image, 150, 4);
    PutBig(image, 0, 8);
  }
  PutId(image, "END!");
  PutBig(image, 0, 4);
  PutId(image, "NER5");
  // The last 12 bytes are the id and the offset of the first chunk, so a reader starts from the
  // end of the file.
  PutBig(image, footer, 8);
  return image;
}

std::uint32_t RootSector(const std::vector<std::uint8_t>& iso) {
  // The primary volume descriptor is in sector 16, its root directory record at byte 156, and the
  // record's start sector at byte 2, low byte first.
  const std::size_t at = 16 * 2048 + 156 + 2;
  return static_cast<std::uint32_t>(iso[at] | iso[at + 1] << 8 | iso[at + 2] << 16 | iso[at + 3] << 24);
}

std::size_t FindRecord(const std::vector<std::uint8_t>& iso, std::uint32_t sector, const std::string& identifier) {
  const std::size_t start = std::size_t{sector} * 2048;
  // A record starts with its own length, which leads to the next; a zero length ends the search.
  // Only this one sector is looked through.
  for (std::size_t at = start; at + 33 < iso.size() && at < start + 2048 && iso[at] != 0; at += iso[at])
    if (iso[at + 32] == identifier.size() && std::equal(identifier.begin(), identifier.end(), iso.begin() + static_cast<long>(at) + 33))
      return at;
  // 0 means not found.
  return 0;
}

void StoreBoth32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  // ISO 9660 stores such numbers twice, low byte first and then high byte first: 0x12345678
  // becomes 78 56 34 12 12 34 56 78. Eight bytes from the offset must exist.
  for (int i = 0; i < 4; ++i) {
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    bytes[offset + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace testing_support
