#include "generators.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {
namespace {

// A small linear congruential generator: the same data on every machine.
struct Random {
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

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

std::string Number(long value, int width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') + text;
}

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

// The JSON text of a name for the import file (names here need no escapes).
std::string JsonName(const std::string& name) { return "{\"name\":\"" + name + "\""; }

}  // namespace

void MakeTree(const std::string& root, long files, long directories) {
  std::filesystem::create_directories(root);
  const long top = directories >= 40 ? 40 : 1;
  const long perTop = directories / top;
  const long perDirectory = files / directories;
  long made = 0;
  for (long t = 0; t < top; ++t) {
    const std::string topPath = top == 1 ? root : root + "/T" + Number(t, 3);
    std::filesystem::create_directories(topPath);
    for (long d = 0; d < perTop; ++d) {
      const std::string directory = perTop == 1 && top == 1 ? root : topPath + "/D" + Number(d, 4);
      std::filesystem::create_directories(directory);
      for (long f = 0; f < perDirectory; ++f, ++made)
        TouchFile(directory + "/F" + Number(made, 7) + ".TXT", (made * 7919) % 100000, 946684800 + made * 60);
    }
  }
}

void WriteCatalog(const std::string& path, const CatalogShape& shape) {
  std::ofstream catalog(path, std::ios::binary), names(path + ".names", std::ios::binary),
      paths(path + ".paths", std::ios::binary), json(path + ".json", std::ios::binary);
  Random random{12345};
  long node = 0;
  const auto commented = [&] { return shape.commentEvery > 0 && ++node % shape.commentEvery == 0; };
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
    catalog << record(0x18, 362496 + v, 0, volumeComment, v + 1 < shape.volumes, true, volume);
    if (volumeComment) catalog << "Volume comment " << v << "\r\n";
    json << ",\n[" << JsonName(volume) << "}";
    for (long d = 0; d < shape.directories; ++d) {
      const std::string directoryPath = volume + (d == 0 ? "" : "\\SUB" + Number(d, 2));
      ++node;
      catalog << record(0, 0, 0, true, d + 1 < shape.directories, true, "") << directoryPath << "\r\n";
      json << ",\n[" << JsonName("SUB" + Number(d, 2)) << "}";
      for (long e = 0; e < shape.entries; ++e) {
        const std::string name = RandomName(random);
        const long size = random.Next() % 2000000;
        const long date = 4129 + static_cast<long>(random.Next() % 12000);
        const bool entryComment = commented();
        catalog << record(0x20, size, date, entryComment, e + 1 < shape.entries, false, name);
        if (entryComment) catalog << "Comment of entry " << e << " on " << volume << "\r\n";
        names << name << "\n";
        paths << directoryPath << name << "\n";
        json << "," << JsonName(name) << ",\"asize\":" << size << ",\"dsize\":" << ((size + 4095) / 4096) * 4096 << "}";
      }
      json << "]";
    }
    json << "]";
  }
  json << "]]\n";
}

}  // namespace bench
