// Reads a generated ZIP of 100,000 members and a generated LZH of 20,000 members through the
// program's own member readers, and times `unzip -Z1` and `lhasa l` on the same files in the
// same run.
//   archive_bench [DIRECTORY]   (default: the system's temporary directory)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/tree.hpp"
#include "platform/memory.hpp"
#include "reader/archives/lzh_reader.hpp"
#include "reader/archives/zip_reader.hpp"
#include "shell/main_program.hpp"

namespace {

constexpr int kZipMembers = 100000;
constexpr int kLzhMembers = 20000;

void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string MemberName(int i) { return "DIR" + std::to_string(i % 97) + "/FILE" + std::to_string(i) + ".TXT"; }

// Stored members of a few bytes each; more than 65,535 members need the Zip64 end records.
void WriteZip(const std::string& path) {
  std::string body, directory;
  const std::string data = "member data\n";
  for (int i = 0; i < kZipMembers; ++i) {
    const std::string name = MemberName(i);
    const std::uint64_t offset = body.size();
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
  const std::uint64_t recordAt = body.size() + directory.size();
  std::string end = "PK\x06\x06";
  Put(end, 44, 8), Put(end, 45, 2), Put(end, 45, 2), Put(end, 0, 4), Put(end, 0, 4);
  Put(end, kZipMembers, 8), Put(end, kZipMembers, 8), Put(end, directory.size(), 8), Put(end, body.size(), 8);
  end += "PK\x06\x07";
  Put(end, 0, 4), Put(end, recordAt, 8), Put(end, 1, 4);
  end += "PK\x05\x06";
  Put(end, 0, 4), Put(end, 0xFFFF, 2), Put(end, 0xFFFF, 2), Put(end, 0xFFFFFFFF, 4), Put(end, 0xFFFFFFFF, 4), Put(end, 0, 2);
  std::ofstream(path, std::ios::binary) << body << directory << end;
}

// Level-2 headers with the file name in an extended header and 200 stored bytes each.
void WriteLzh(const std::string& path) {
  std::string archive;
  const std::string data(200, 'd');
  for (int i = 0; i < kLzhMembers; ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".TXT";
    std::string header;
    const std::size_t total = 24 + 2 + 1 + name.size() + 2 + 2;  // the padding byte keeps the low byte nonzero
    Put(header, total, 2);
    header += "-lh0-";
    Put(header, data.size(), 4), Put(header, data.size(), 4), Put(header, 1262347200, 4);
    header += '\x20';
    header += '\x02';
    Put(header, 0, 2);
    header += 'U';
    Put(header, 1 + name.size() + 2, 2);
    header += '\x01' + name;
    Put(header, 0, 2);
    header.resize(total, '\0');
    archive += header + data;
  }
  archive += '\0';
  std::ofstream(path, std::ios::binary) << archive;
}

template <typename Work>
double BestSeconds(Work work) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Catalogues the archive as the directory scan would; answers the members read.
long ReadMembers(void (*reader)(catalog::CatalogNode*, std::string_view, catalog::CatalogNode*), const char* name) {
  catalog::NewCatalog();
  catalog::CatalogNode* volume = catalog::NewNode();
  catalog::InsertChildSorted(volume, catalog::CatalogRoot);
  catalog::CatalogNode* entry = catalog::NewNode();
  entry->name = name;
  reader(volume, "", entry);
  long members = 0;
  for (const catalog::CatalogNode* m = volume->firstChild ? volume->firstChild->firstChild : nullptr; m; m = m->nextSibling)
    ++members;
  if (entry->comment) std::fprintf(stderr, "%s: %s\n", name, std::string(entry->comment.view()).c_str());
  catalog::DeleteNode(entry);
  return members;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::current_path(argc > 1 ? argv[1] : std::filesystem::temp_directory_path());
  shell::SetStartUpValues();
  platform::SetFreeMemory(std::int64_t{1} << 40);
  WriteZip("BENCH.ZIP");
  WriteLzh("BENCH.LZH");

  long zipMembers = 0, lzhMembers = 0;
  const double zip = BestSeconds([&] { zipMembers = ReadMembers(reader::ReadZipMembers, "BENCH.ZIP"); });
  const double unzip = BestSeconds([] { Shell("unzip -Z1 BENCH.ZIP > /dev/null"); });
  const double lzh = BestSeconds([&] { lzhMembers = ReadMembers(reader::ReadLzhMembers, "BENCH.LZH"); });
  const double lhasa = BestSeconds([] { Shell("lhasa l BENCH.LZH > /dev/null"); });

  std::printf("ZIP of %ld members: %7.1f ms   unzip -Z1 %7.1f ms   ratio %5.2f (target <= 2)\n", zipMembers, zip * 1e3,
              unzip * 1e3, zip / unzip);
  std::printf("LZH of %ld members: %7.1f ms   lhasa l   %7.1f ms   ratio %5.2f (target <= 2)\n", lzhMembers, lzh * 1e3,
              lhasa * 1e3, lzh / lhasa);
  std::filesystem::remove("BENCH.ZIP");
  std::filesystem::remove("BENCH.LZH");
  return 0;
}
