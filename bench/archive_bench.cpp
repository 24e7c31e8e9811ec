// Reads a generated ZIP of 100,000 members and a generated LZH of 20,000 members through the
// program's own member readers, and times `unzip -Z1` and `lhasa l` on the same files in the
// same run.
//   archive_bench [DIRECTORY]   (default: the system's temporary directory)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalog/tree.hpp"
#include "generators.hpp"
#include "platform/memory.hpp"
#include "reader/archives/lzh_reader.hpp"
#include "reader/archives/zip_reader.hpp"
#include "shell/main_program.hpp"

namespace {

// Above 65,535, so WriteZip takes its Zip64 branch and the reader meets those end records.
constexpr int kZipMembers = 100000;
constexpr int kLzhMembers = 20000;

template <typename Work>
double BestSeconds(Work work) {
  // Starts far above a real run, so the first round replaces it; the minimum is kept because other
  // load on the machine only lengthens a run.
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
  // Each round starts from a new catalog, so the count covers one reading; this setup, the
  // counting walk and the deletion below are all inside the timed call.
  catalog::NewCatalog();
  catalog::CatalogNode* volume = catalog::NewNode();
  catalog::InsertChildSorted(volume, catalog::CatalogRoot);
  catalog::CatalogNode* entry = catalog::NewNode();
  entry->name = name;
  reader(volume, "", entry);
  long members = 0;
  // Counts only the children of the volume's first child, and gives 0 if the volume has no child.
  for (const catalog::CatalogNode* m = volume->firstChild ? volume->firstChild->firstChild : nullptr; m; m = m->nextSibling)
    ++members;
  if (entry->comment) std::fprintf(stderr, "%s: %s\n", name, std::string(entry->comment.view()).c_str());
  // Unlike the volume, the entry was not inserted into the tree here, so it is deleted on its own.
  catalog::DeleteNode(entry);
  return members;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The generators, readers and shell commands below share bare file names, so the working
  // directory must be set first.
  std::filesystem::current_path(argc > 1 ? argv[1] : std::filesystem::temp_directory_path());
  shell::SetStartUpValues();
  // The cast widens the 1 before the shift, because 2^40 does not fit a 32-bit int.
  platform::SetFreeMemory(std::int64_t{1} << 40);
  bench::WriteZip("BENCH.ZIP", kZipMembers);
  bench::WriteLzh("BENCH.LZH", kLzhMembers);

  long zipMembers = 0, lzhMembers = 0;
  const double zip = BestSeconds([&] { zipMembers = ReadMembers(reader::ReadZipMembers, "BENCH.ZIP"); });
  const double unzip = BestSeconds([] { Shell("unzip -Z1 BENCH.ZIP > /dev/null"); });
  const double lzh = BestSeconds([&] { lzhMembers = ReadMembers(reader::ReadLzhMembers, "BENCH.LZH"); });
  const double lhasa = BestSeconds([] { Shell("lhasa l BENCH.LZH > /dev/null"); });

  // Times are seconds scaled to milliseconds: 0.050 s against 0.040 s prints 50.0, 40.0 and ratio
  // 1.25.
  std::printf("ZIP of %ld members: %7.1f ms   unzip -Z1 %7.1f ms   ratio %5.2f (target <= 2)\n", zipMembers, zip * 1e3,
              unzip * 1e3, zip / unzip);
  std::printf("LZH of %ld members: %7.1f ms   lhasa l   %7.1f ms   ratio %5.2f (target <= 2)\n", lzhMembers, lzh * 1e3,
              lhasa * 1e3, lzh / lhasa);
  std::filesystem::remove("BENCH.ZIP");
  std::filesystem::remove("BENCH.LZH");
  return 0;
}
