// Reads and writes a generated catalog of about 1,000,000 nodes through the program's own
// catalog file code, and times `wc -l` and `cp` on the same file in the same run.
//   catalog_file_bench [DIRECTORY]   (default: the system's temporary directory)
//   catalog_file_bench --read FILE   reads one catalog in a fresh process and prints the
//                                    resident and heap bytes per node it took

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "shell/main_program.hpp"

using namespace catalog;

namespace {

constexpr int kVolumes = 250;
constexpr int kDirectories = 8;
constexpr int kEntries = 499;

CatalogNode* Attach(CatalogNode* parent, CatalogNode*& last) {
  CatalogNode* node = NewNode();
  node->parent = parent;
  if (last == nullptr) parent->firstChild = node;
  else last->nextSibling = node;
  last = node;
  return node;
}

// A few hundred volumes, directories of a few hundred entries, a comment on one node in
// ten when `comments` is set. Answers the number of nodes.
long Generate(bool comments) {
  NewCatalog();
  long count = 0;
  CatalogNode* lastVolume = nullptr;
  for (int v = 0; v < kVolumes; ++v) {
    CatalogNode* volume = Attach(CatalogRoot, lastVolume);
    const std::string volumeName = "DISK" + std::to_string(v) + ":";
    volume->name = volumeName;
    volume->attributes = 0x18;
    volume->size = 362496 + v;
    ++count;
    CatalogNode* lastDirectory = nullptr;
    for (int d = 0; d < kDirectories; ++d) {
      CatalogNode* directory = Attach(volume, lastDirectory);
      directory->comment.assign(volumeName + "\\SUB" + std::to_string(d));
      ++count;
      CatalogNode* lastEntry = nullptr;
      for (int e = 0; e < kEntries; ++e) {
        CatalogNode* entry = Attach(directory, lastEntry);
        entry->name = "FILE" + std::to_string(e) + ".EXE";
        entry->attributes = 0x20;
        entry->size = static_cast<double>((e * 7919L + v * 104729L) % 2000000);
        entry->date = static_cast<std::uint16_t>(0x1400 + e % 400);
        if (comments && count % 10 == 0) entry->comment.assign("A comment of a typical length for this entry");
        ++count;
      }
    }
  }
  return count;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of three runs.
double Best(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) best = std::min(best, Seconds(work));
  return best;
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Writes the catalog; answers the seconds that closing took (the flush to disk and the
// rename of the complete file over the old one).
double WriteCatalog(const std::string& name) {
  platform::TextFile file;
  file.Create(name);
  WriteCatalogChain(CatalogRoot, file);
  return Seconds([&] { file.Close(); });
}

// Reads the file into the catalog, which must be empty.
void ReadCatalog(const std::string& name) {
  platform::TextFile file;
  file.OpenRead(name);
  ReadCatalogChain(CatalogRoot, file);
  file.Close();
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

}  // namespace

// Reads the file into an empty tree; prints nodes, resident bytes and heap bytes per node.
int ReadOnly(const std::string& name) {
  shell::SetStartUpValues();
  platform::SetFreeMemory(std::int64_t{1} << 40);
  NewCatalog();
  const long residentBefore = ResidentBytes();
  const std::size_t heapBefore = platform::HeapBytesInUse();
  ReadCatalog(name);
  long nodes = 0;
  for (const CatalogNode* volume = CatalogRoot->firstChild; volume != nullptr; volume = volume->nextSibling, ++nodes)
    for (const CatalogNode* directory = volume->firstChild; directory != nullptr; directory = directory->nextSibling, ++nodes)
      for (const CatalogNode* entry = directory->firstChild; entry != nullptr; entry = entry->nextSibling) ++nodes;
  std::printf("%ld %.1f %.1f\n", nodes, static_cast<double>(ResidentBytes() - residentBefore) / nodes,
              static_cast<double>(platform::HeapBytesInUse() - heapBefore) / nodes);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read") return ReadOnly(argv[2]);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::filesystem::path directory = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  std::filesystem::current_path(directory);
  shell::SetStartUpValues();
  platform::SetFreeMemory(std::int64_t{1} << 40);
  const std::string name = "BENCH.CAT", copy = "BENCHCPY.CAT", plain = "PLAIN.CAT";

  const long nodes = Generate(true);
  double close = 0;
  const double write = Best([&] { close = WriteCatalog(name); });
  // The time to free the catalog read before is not counted.
  double read = 1e9;
  for (int i = 0; i < 3; ++i) {
    NewCatalog();
    read = std::min(read, Seconds([&] { ReadCatalog(name); }));
  }
  const bool whole = !CatalogIOError && !CatalogOutOfMemory;
  const double wc = Best([&] { Run("wc -l " + name + " > /dev/null"); });
  const double cp = Best([&] { Run("cp " + name + " " + copy); });
  Generate(false);
  WriteCatalog(plain);

  // Memory per node without a comment, measured in a fresh process.
  long readNodes = 0;
  double resident = 0, heap = 0;
  const std::string command = "'" + self + "' --read " + plain;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%ld %lf %lf", &readNodes, &resident, &heap) != 3) std::fprintf(stderr, "no memory figures\n");
    pclose(pipe);
  }

  std::printf("catalog of %ld nodes, %ld bytes, read whole: %s\n", nodes,
              static_cast<long>(std::filesystem::file_size(name)), whole ? "yes" : "NO");
  std::printf("read   %8.1f ms   wc -l %6.1f ms   ratio %5.2f (target <= 8)\n", read * 1e3, wc * 1e3, read / wc);
  std::printf("write  %8.1f ms   cp    %6.1f ms   ratio %5.2f (target <= 8), of which closing %.1f ms\n", write * 1e3,
              cp * 1e3, write / cp, close * 1e3);
  std::printf("memory per node without comment (%ld nodes): %.1f bytes resident, %.1f bytes heap (target <= 64)\n",
              readNodes, resident, heap);
  for (const std::string& file : {name, copy, plain}) std::filesystem::remove(file);
  return 0;
}
