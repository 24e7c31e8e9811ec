// Disk reading speed: path-mode reads through the read-disks code, against `find` listing the
// same trees with sizes and times, warm cache; and a re-read that carries comments over.
//
//   read_bench [RUNS]
//
// Generates (a) one directory of 100,000 files and (b) 200,000 files in 2,000 directories in a
// temporary directory, prints the median of RUNS runs (default 5) of each, and removes the data.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/tree.hpp"
#include "generators.hpp"
#include "platform/dos.hpp"
#include "platform/headless_backend.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "reader/read_disks_screen.hpp"
#include "shell/main_program.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One path-mode read on the read-disks code, the keys typed at its prompts.
void ReadPath(const std::string& keys) {
  std::string error;
  auto script = platform::ParseKeyScript(keys, error);
  platform::HeadlessBackend backend(std::move(*script), false, [](const std::string&) {},
                                    [] {
                                      std::fprintf(stderr, "the read asked for more keys\n");
                                      std::exit(1);
                                    });
  platform::SetBackend(&backend);
  reader::ReadDisk("*");
  platform::SetBackend(nullptr);
}

std::size_t CountEntries(const catalog::CatalogNode* volume) {
  std::size_t count = 0;
  for (const catalog::CatalogNode* d = volume->firstChild; d != nullptr; d = d->nextSibling)
    for (const catalog::CatalogNode* e = d->firstChild; e != nullptr; e = e->nextSibling) ++count;
  return count;
}

void CommentEveryTenth(catalog::CatalogNode* volume) {
  std::size_t index = 0;
  for (catalog::CatalogNode* d = volume->firstChild; d != nullptr; d = d->nextSibling)
    for (catalog::CatalogNode* e = d->firstChild; e != nullptr; e = e->nextSibling)
      if (index++ % 10 == 0) e->comment.assign("comment " + std::to_string(index));
}

std::size_t CountComments(const catalog::CatalogNode* volume) {
  std::size_t count = 0;
  for (const catalog::CatalogNode* d = volume->firstChild; d != nullptr; d = d->nextSibling)
    for (const catalog::CatalogNode* e = d->firstChild; e != nullptr; e = e->nextSibling) count += e->comment ? 1 : 0;
  return count;
}

struct Row {
  const char* what;
  double volix, peer;
  const char* peerName;
  double target;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char pattern[] = "/tmp/volix-read-bench-XXXXXX";
  const std::string data = mkdtemp(pattern);
  std::printf("generating in %s ...\n", data.c_str());
  bench::MakeTree(data + "/FLAT", 100000, 1);
  bench::MakeTree(data + "/TREE", 200000, 2000);

  shell::SetStartUpValues();
  platform::SetBudgetFromSystem();
  std::string error;
  if (!platform::ConfigureDrives({{'D', data}}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  catalog::NewCatalog();

  const auto find = [&](const char* tree) {
    const std::string command = "find " + data + "/" + tree + " -printf '%s %T@ %m %p\\n' > /dev/null";
    return Seconds([&] {
      if (std::system(command.c_str()) != 0) std::exit(1);
    });
  };
  const auto read = [&](const char* keys) {
    const double seconds = Seconds([&] { ReadPath(keys); });
    return seconds;
  };

  std::vector<Row> rows;
  for (const auto& [name, keys, files] : {std::tuple{"FLAT", "d:\\flat<Enter>", 100000u},
                                          std::tuple{"TREE", "d:\\tree<Enter>", 200000u}}) {
    find(name);
    ReadPath(keys);  // warm the cache on both sides
    catalog::NewCatalog();
    std::vector<double> volixTimes, findTimes;
    for (int run = 0; run < runs; ++run) {
      findTimes.push_back(find(name));
      volixTimes.push_back(read(keys));
      const std::size_t entries = CountEntries(catalog::CatalogRoot->firstChild);
      const std::size_t expected = files + (std::string(name) == "TREE" ? 1999 : 0);
      if (entries != expected) {
        std::fprintf(stderr, "%s: %zu entries read, %zu expected\n", name, entries, expected);
        return 1;
      }
      catalog::NewCatalog();
    }
    rows.push_back({std::string(name) == "FLAT" ? "path read, 100,000 files in one directory"
                                                : "path read, 200,000 files in 2,000 directories",
                    Median(volixTimes), Median(findTimes), "find -printf", 1.5});
  }

  // The re-read of (b) with a comment on every tenth entry, through the Update key of the
  // clash prompt, against the plain read of the same run.
  ReadPath("d:\\tree<Enter>");
  CommentEveryTenth(catalog::CatalogRoot->firstChild);
  const std::size_t comments = CountComments(catalog::CatalogRoot->firstChild);
  std::vector<double> updateTimes, plainTimes;
  for (int run = 0; run < runs; ++run) {
    updateTimes.push_back(read("d:\\tree<Enter>U"));
    if (CountComments(catalog::CatalogRoot->firstChild) != comments) {
      std::fprintf(stderr, "the update lost comments\n");
      return 1;
    }
    // The plain read of the same tree as a volume of another name.
    plainTimes.push_back(read("d:\\tree<Enter>Lcopy<Enter>N"));
    catalog::FreeSubtree(catalog::FindChild("COPY:", catalog::CatalogRoot));
  }
  rows.push_back({"re-read of (b), comments on every tenth entry, Update", Median(updateTimes), Median(plainTimes),
                  "plain read", 2.0});

  std::printf("\n%-56s %9s %9s %-14s %6s %6s\n", "measured (median of runs)", "volix s", "peer s", "peer", "ratio",
              "target");
  for (const Row& row : rows)
    std::printf("%-56s %9.3f %9.3f %-14s %6.2f %6.2f\n", row.what, row.volix, row.peer, row.peerName,
                row.volix / row.peer, row.target);
  std::filesystem::remove_all(data);
  return 0;
}
