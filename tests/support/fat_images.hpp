#pragma once
// FAT images for tests, made and listed by the fixture tools (mkfs.fat, mtools, fsck.fat),
// which run with TZ=UTC so that DOS dates are UTC days.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace testing_support {

// Runs a shell command with the fixture tools' environment; answers its output (with errors)
// and sets `status` to its exit status.
std::string RunFixtureTool(const std::string& command, int* status = nullptr);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Makes `directory`/disk.img with mkfs.fat's options (naming disk.img) and fills it: the label
// (none when empty), DOCS over several clusters with DOCS\SUB\HID.TXT hidden, DOCS\BIG2.BIN and
// DOCS\ARCH.ZIP (members M1.TXT and M2.TXT),
// an empty EMPTY, README.TXT of 2001-02-03, BIG.BIN of 150,000 bytes from big.bin, a long
// name, a deleted file and SYS.BIN with the system bit. Answers the tools' output when they
// fail, else an empty text.
std::string MakeFilledImage(const std::string& directory, const std::string& mkfsOptions, const std::string& label);

// One entry as `mdir -/ -a` lists it.
struct MdirEntry {
  std::string name;  // upper case, with its dot ("README.TXT", "DOCS", "..")
  long long size;    // -1 for a directory
  std::uint16_t date;
  int hour, minute;
  bool operator==(const MdirEntry&) const = default;
};
// The listing of `mdir -/ -a` by directory ("" for the root, "DOCS/SUB"), and its free bytes.
std::map<std::string, std::vector<MdirEntry>> MdirListing(const std::string& image, std::string& freeBytes);

// A catalog file the program wrote: the volume's name and size (the free bytes), and the
// entries of each directory node by its path.
struct Catalog {
  using Entry = std::tuple<std::string, long long, int, int>;  // name, size, date, attributes
  std::string volume;
  long long freeBytes = 0;
  std::map<std::string, std::set<Entry>> directories;
};
// The catalog file of one volume.
Catalog ReadCatalog(const std::string& path);

}  // namespace testing_support
