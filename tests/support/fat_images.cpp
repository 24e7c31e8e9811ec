/*
 * Fills FAT disk images by shell commands and reads volumes back in two forms: as mdir lists them
 * and as a catalog file describes them. RunFixtureTool runs the tools for both the filling and the
 * listing, so that they work in the same environment. Both readers go line by line, put entries
 * under the directory named last, and give dates as packed 16-bit numbers.
 */
#include "support/fat_images.hpp"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace testing_support {

std::string RunFixtureTool(const std::string& command, int* status) {
  // Exporting makes the variables hold for each command of a chain joined with &&, not just for
  // the first.
  const std::string full = "export TZ=UTC MTOOLS_SKIP_CHECK=1; " + command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int result = pclose(pipe);
  if (status) *status = WEXITSTATUS(result);
  return output;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  // Opening at the end makes tellg the file's size; the read must then seek back to 0.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string MakeFilledImage(const std::string& directory, const std::string& mkfsOptions, const std::string& label) {
  int status = 0;
  // The chain stops at the first step that fails. Order matters: touch comes before mcopy -m,
  // which keeps the set times, and GONE.TXT must be copied in before mdel can delete it. The 21
  // files F10.DAT to F30.DAT alone take 21 x 32 = 672 bytes of directory entries.
  const std::string output = RunFixtureTool(
      "cd '" + directory + "' && rm -f disk.img && mkfs.fat " + mkfsOptions + " >/dev/null" +
          " && printf hello > readme.txt && touch -d '2001-02-03 04:05:06' readme.txt" +
          " && head -c 150000 /dev/urandom > big.bin && touch -d '1999-12-31 23:59:58' big.bin" +
          " && printf x > 'Long File Name.text' && printf gone > gone.txt" +
          " && mkdir -p many && for i in $(seq 10 30); do printf $i > many/F$i.DAT; done" +
          " && mmd -i disk.img ::DOCS ::DOCS/SUB ::EMPTY && mcopy -m -i disk.img many/* ::DOCS" +
          " && mcopy -m -i disk.img readme.txt big.bin 'Long File Name.text' gone.txt ::" +
          " && mcopy -m -i disk.img readme.txt ::DOCS/SUB/HID.TXT && mcopy -m -i disk.img big.bin ::DOCS/BIG2.BIN" +
          " && printf 'first member' > m1.txt && printf two > m2.txt && rm -f arch.zip && zip -q -X arch.zip m1.txt m2.txt" +
          " && mcopy -m -i disk.img arch.zip ::DOCS/ARCH.ZIP" +
          " && mcopy -i disk.img readme.txt ::SYS.BIN && mdel -i disk.img ::GONE.TXT" +
          " && mattrib -i disk.img +h ::DOCS/SUB/HID.TXT && mattrib -i disk.img +s ::SYS.BIN" +
          (label.empty() ? "" : " && mlabel -i disk.img ::" + label),
      &status);
  return status == 0 ? "" : output;
}

namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::map<std::string, std::vector<MdirEntry>> MdirListing(const std::string& image, std::string& freeBytes) {
  std::istringstream out(RunFixtureTool("mdir -/ -a -i '" + image + "' ::"));
  std::map<std::string, std::vector<MdirEntry>> listing;
  std::string line, directory;
  while (std::getline(out, line)) {
    if (line.rfind("Directory for ::/", 0) == 0) {
      // 17 is the length of the prefix: "Directory for ::/DOCS/SUB" leaves DOCS/SUB, and the root
      // leaves an empty path.
      directory = line.substr(17);
      // Indexing alone makes the key, so a directory without entries is listed too.
      listing[directory];
      continue;
    }
    if (line.find("bytes free") != std::string::npos) {
      freeBytes.clear();
      for (char c : line)
        if (std::isdigit(static_cast<unsigned char>(c))) freeBytes += c;
      continue;
    }
    // "NAME     EXT       size 2001-02-03   4:05  long name"
    if (line.size() < 13 || line[8] != ' ' || line[12] != ' ') continue;
    std::istringstream fields(line.substr(13));
    std::string size, date, time;
    if (!(fields >> size >> date >> time) || date.size() != 10 || time.find(':') == std::string::npos) continue;
    const std::string base = Trimmed(line.substr(0, 8)), extension = Trimmed(line.substr(9, 3));
    MdirEntry entry;
    entry.name = extension.empty() ? base : base + "." + extension;
    entry.size = size == "<DIR>" ? -1 : std::stoll(size);
    // 2001-02-03 packs to 21 << 9 | 2 << 5 | 3 = 10819.
    entry.date = static_cast<std::uint16_t>(((std::stoi(date.substr(0, 4)) - 1980) << 9) | (std::stoi(date.substr(5, 2)) << 5) |
                                            std::stoi(date.substr(8, 2)));
    entry.hour = std::stoi(time.substr(0, time.find(':')));
    entry.minute = std::stoi(time.substr(time.find(':') + 1));
    listing[directory].push_back(entry);
  }
  return listing;
}

Catalog ReadCatalog(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A node line holds attributes, size, date, three T or F flags and, directly after them, the
  // name. The flags are matched but not kept. getline leaves the carriage return, which the
  // pattern demands.
  const std::regex node(R"(^(\d+) +(-?\d+) (-?\d+) ([TF]{3})(.*)\r$)");
  Catalog catalog;
  std::string line, directory;
  bool pathFollows = false;
  while (std::getline(file, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, node)) {
      // A path is taken only from the first non-node line after a nameless node; other such lines
      // are skipped.
      if (pathFollows) {
        directory = line.substr(0, line.size() - 1);
        catalog.directories[directory];
      }
      pathFollows = false;
      continue;
    }
    const int attributes = std::stoi(m[1]);
    const long long size = std::stoll(m[2]);
    // The cast turns a date written as a signed number into its 16 bits: -32735 becomes 32801,
    // which is 2044-01-01.
    const int date = static_cast<std::uint16_t>(std::stoi(m[3]));
    const std::string name = m[5];
    // Tested before the empty name, so that a nameless volume is not taken for a node whose path
    // follows.
    if (attributes == 24) {
      catalog.volume = name;
      catalog.freeBytes = size;
    } else if (name.empty()) {
      pathFollows = true;
    } else {
      catalog.directories[directory].insert({name, size, date, attributes});
    }
  }
  return catalog;
}

}  // namespace testing_support
