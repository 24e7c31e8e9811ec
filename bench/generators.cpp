/*
 * Builds benchmark input whose names, sizes and dates come from counters or a fixed seed, so equal
 * arguments give equal data. The archives are assembled byte by byte in memory through one
 * little-endian writer and reach the disk in a single write at the end. The FAT image instead goes
 * through a temporary folder tree that external tools copy in. The catalog is streamed to four
 * files in one walk, so their entries stay in the same order.
 */
#include "generators.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {
namespace {

// A small linear congruential generator: the same data on every machine.
struct Random {
  // Steps modulo 2^64 by unsigned overflow; the shift by 33 keeps the top 31 bits, since the low
  // bits of such a generator repeat with short periods.
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// Gives 1 to 8 characters plus an extension, with no dot when the extension is empty. Names can
// repeat, even within one directory.
std::string RandomName(Random& random) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  static constexpr const char* kExtensions[] = {"EXE", "COM", "TXT", "DOC", "ZIP", "BAT", "C", "H", "DAT", ""};
  std::string name;
  const int length = 1 + static_cast<int>(random.Next() % 8);
  for (int i = 0; i < length; ++i) name += kLetters[random.Next() % 37];
  const char* extension = kExtensions[random.Next() % 10];
  if (*extension != '\0') name += std::string(".") + extension;
  return name;
}

// Pads with leading zeros but never cuts: Number(7, 3) is "007" and Number(1234, 3) is "1234".
std::string Number(long value, int width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') + text;
}

// Errors are printed and generation goes on. The times are set after the size because ftruncate
// changes the modification time.
void TouchFile(const std::string& path, off_t size, std::time_t when) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return;
  }
  if (size > 0 && ftruncate(fd, size) != 0) std::perror(path.c_str());
  const timespec times[2] = {{when, 0}, {when, 0}};
  futimens(fd, times);
  close(fd);
}

// Writes the lowest byte first and drops what lies above the given width: 0x031E in 2 bytes
// becomes 1E 03.
void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The JSON text of a name for the import file (names here need no escapes).
std::string JsonName(const std::string& name) { return "{\"name\":\"" + name + "\""; }

}  // namespace

// The directory count must be at least 1, because the files are divided by it.
void MakeTree(const std::string& root, long files, long directories) {
  // The root, then directory k of the others: top folder k / 50 itself, or its subfolder k % 50.
  std::vector<std::string> folders{root};
  // The root takes one place in the count. k = 0 gives T000, k = 1 to 49 give T000/S01 to
  // T000/S49, and k = 50 starts T001.
  for (long k = 0; k + 1 < directories; ++k) {
    const std::string top = root + "/T" + Number(k / 50, 3);
    folders.push_back(k % 50 == 0 ? top : top + "/S" + Number(k % 50, 2));
  }
  long made = 0;
  for (std::size_t d = 0; d < folders.size(); ++d) {
    std::filesystem::create_directories(folders[d]);
    // The first folders take the remainder: 10 files in 3 directories are split 4, 3, 3.
    const long count = files / directories + (static_cast<long>(d) < files % directories ? 1 : 0);
    // The counter runs on across folders, so file names are unique in the whole tree; file 13 gets
    // size 102947 % 100000 = 2947.
    for (long f = 0; f < count; ++f, ++made)
      TouchFile(folders[d] + "/F" + Number(made, 7) + ".TXT", (made * 7919) % 100000, 946684800 + made * 60);
  }
}

void WriteZip(const std::string& path, long members) {
  std::string body, directory;
  const std::string data = "member data\n";
  for (long i = 0; i < members; ++i) {
    const std::string name = "DIR" + std::to_string(i % 97) + "/FILE" + std::to_string(i) + ".TXT";
    // Taken before the local header is appended, because the central directory entry must point at
    // that header's first byte.
    const std::uint64_t offset = body.size();
    // These 24 bytes are the same in the local header and the central entry, so they are built
    // once and used in both.
    std::string fields;  // version needed, flags, method, time, date, CRC, sizes, name length
    Put(fields, 10, 2), Put(fields, 0, 2), Put(fields, 0, 2), Put(fields, 0x6000, 2), Put(fields, 0x2C21, 2);
    Put(fields, 0x12345678, 4), Put(fields, data.size(), 4), Put(fields, data.size(), 4), Put(fields, name.size(), 2);
    body += "PK\x03\x04" + fields;
    Put(body, 0, 2);
    body += name + data;
    directory += "PK\x01\x02";
    Put(directory, 0x031E, 2);
    directory += fields;
    Put(directory, 0, 2), Put(directory, 0, 2), Put(directory, 0, 2), Put(directory, 0, 2), Put(directory, 0x81A40000, 4);
    Put(directory, offset, 4);
    directory += name;
  }
  // The end records follow the directory directly, so this is where the Zip64 record starts; its
  // locator stores the value.
  const std::uint64_t recordAt = body.size() + directory.size();
  std::string end;
  if (members > 0xFFFF) {
    end += "PK\x06\x06";
    // 44 is the length of the record after this size field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8.
    Put(end, 44, 8), Put(end, 45, 2), Put(end, 45, 2), Put(end, 0, 4), Put(end, 0, 4);
    Put(end, members, 8), Put(end, members, 8), Put(end, directory.size(), 8), Put(end, body.size(), 8);
    end += "PK\x06\x07";
    Put(end, 0, 4), Put(end, recordAt, 8), Put(end, 1, 4);
  }
  // 65,535 members are still written as a plain count. Above that, the all-ones values here and in
  // the size and offset send a reader to the Zip64 record.
  const std::uint64_t count = members > 0xFFFF ? 0xFFFF : members;
  const bool zip64 = members > 0xFFFF;
  end += "PK\x05\x06";
  Put(end, 0, 4), Put(end, count, 2), Put(end, count, 2);
  Put(end, zip64 ? 0xFFFFFFFF : directory.size(), 4), Put(end, zip64 ? 0xFFFFFFFF : body.size(), 4), Put(end, 0, 2);
  std::ofstream(path, std::ios::binary) << body << directory << end;
}

void WriteLzh(const std::string& path, long members) {
  std::string archive;
  const std::string data(200, 'd');
  for (long i = 0; i < members; ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".TXT";
    std::string header;
    // Covers the 24 fixed bytes, the size of the first extended header, its type byte, the name,
    // the closing zero size and the padding; FILE0.TXT gives 40.
    const std::size_t total = 24 + 2 + 1 + name.size() + 2 + 2;  // the padding byte keeps the low byte nonzero
    Put(header, total, 2);
    header += "-lh0-";
    Put(header, data.size(), 4), Put(header, data.size(), 4), Put(header, 1262347200, 4);
    header += '\x20';
    header += '\x02';
    Put(header, 0, 2);
    header += 'U';
    // An extended header's size counts its type byte, the name and the following 2-byte size: 12
    // for FILE0.TXT.
    Put(header, 1 + name.size() + 2, 2);
    header += '\x01' + name;
    Put(header, 0, 2);
    // Fills up to the declared total, 38 to 40 bytes for FILE0.TXT, so that the data starts where
    // a reader expects it.
    header.resize(total, '\0');
    archive += header + data;
  }
  // A zero where the next header would begin marks the end of the archive.
  archive += '\0';
  std::ofstream(path, std::ios::binary) << archive;
}

bool MakeFatImage(const std::string& name, long directories, long filesPerDirectory, const std::string& label) {
  const std::string image = std::filesystem::absolute(name).string();  // mcopy runs inside the tree
  const std::string tree = image + ".tree";
  // Leftovers of an interrupted run would otherwise be copied into the image by the wildcard
  // below.
  std::filesystem::remove_all(tree);
  for (long d = 0; d < directories; ++d) {
    const std::string folder = tree + "/D" + Number(d, 3);
    std::filesystem::create_directories(folder);
    for (long f = 0; f < filesPerDirectory; ++f)
      std::ofstream(folder + "/F" + Number(f, 5) + ".TXT", std::ios::binary) << f;
  }
  // About 1.5 KB of clusters, directory entries and FAT per file, and a floor for FAT32.
  const long kilobytes = std::max(70000L, directories * filesPerDirectory * 2);
  // The steps are chained with &&, so the first failure ends the command. The old image goes first
  // because mkfs.fat -C will not overwrite a file, and the cd makes * match the top folders.
  const std::string command = "export TZ=UTC MTOOLS_SKIP_CHECK=1; rm -f '" + image + "' && mkfs.fat -F 32 -s 1 -n '" +
                              label + "' -C '" + image + "' " + std::to_string(kilobytes) + " >/dev/null && cd '" +
                              tree + "' && mcopy -s -i '" + image + "' * ::";
  const bool made = std::system(command.c_str()) == 0;
  if (!made) std::fprintf(stderr, "cannot make %s (mkfs.fat and mtools are needed)\n", image.c_str());
  std::filesystem::remove_all(tree);
  return made;
}

void WriteCatalog(const std::string& path, const CatalogShape& shape) {
  std::ofstream catalog(path, std::ios::binary), names(path + ".names", std::ios::binary),
      paths(path + ".paths", std::ios::binary), json(path + ".json", std::ios::binary);
  Random random{12345};
  long node = 0;
  // Counts volumes and entries; directories advance the counter separately because their comment
  // is their path. With 10, the first comment falls on entry 7: volume 1, directory 2, entries
  // from 3.
  const auto commented = [&] { return shape.commentEvery > 0 && ++node % shape.commentEvery == 0; };
  // The three flags tell whether a comment line follows, a sibling follows and children follow.
  // The first of several volumes gives "24   362496 0 FTTDISK0000:".
  const auto record = [](int attributes, long size, long date, bool comment, bool next, bool children,
                         const std::string& name) {
    const std::string digits = std::to_string(size);
    const std::string sizeText = std::string(digits.size() < 8 ? 8 - digits.size() : 0, ' ') + digits;
    return std::to_string(attributes) + " " + sizeText + " " + std::to_string(date) + " " + (comment ? "T" : "F") +
           (next ? "T" : "F") + (children ? "T" : "F") + name + "\r\n";
  };
  json << "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":0},\n[" << JsonName("/catalog") << "}";
  for (long v = 0; v < shape.volumes; ++v) {
    const std::string volume = "DISK" + Number(v, 4) + ":";
    const bool volumeComment = commented();
    // The children flag is fixed to true here and for directories, so a shape needs at least one
    // directory per volume and one entry per directory.
    catalog << record(0x18, 362496 + v, 0, volumeComment, v + 1 < shape.volumes, true, volume);
    if (volumeComment) catalog << "Volume comment " << v << "\r\n";
    json << ",\n[" << JsonName(volume) << "}";
    for (long d = 0; d < shape.directories; ++d) {
      // The first directory is the volume's root and has the bare volume name as its path.
      const std::string directoryPath = volume + (d == 0 ? "" : "\\SUB" + Number(d, 2));
      ++node;
      catalog << record(0, 0, 0, true, d + 1 < shape.directories, true, "") << directoryPath << "\r\n";
      json << ",\n[" << JsonName("SUB" + Number(d, 2)) << "}";
      for (long e = 0; e < shape.entries; ++e) {
        // Name, size and date are drawn in separate statements to fix their order; an added draw
        // would change all later entries.
        const std::string name = RandomName(random);
        const long size = random.Next() % 2000000;
        const long date = 4129 + static_cast<long>(random.Next() % 12000);
        const bool entryComment = commented();
        catalog << record(0x20, size, date, entryComment, e + 1 < shape.entries, false, name);
        if (entryComment) catalog << "Comment of entry " << e << " on " << volume << "\r\n";
        names << name << "\n";
        paths << directoryPath << name << "\n";
        // The disk size is rounded up to whole 4096-byte blocks: 4097 becomes 8192, and 0 stays 0.
        json << "," << JsonName(name) << ",\"asize\":" << size << ",\"dsize\":" << ((size + 4095) / 4096) * 4096 << "}";
      }
      json << "]";
    }
    json << "]";
  }
  // Closes the /catalog list and the outer array; directories and volumes have closed their own.
  json << "]]\n";
}

}  // namespace bench
