// Times the browser on a generated catalog of 1,000,000 entries through the program's own code,
// beside GNU sort and grep on the same names in the same run:
//   View building its list with auto-sort on (by name)  against  LC_ALL=C sort of the names
//   Sort by Path                                        against  LC_ALL=C sort of the path keys
//   a filename Find over the whole list                 against  grep -c on the names
//   one navigation key at 1,000,000 entries             against  one at 10,000 entries
//   browser_bench [DIRECTORY]   (default: the system's temporary directory)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "browser/find.hpp"
#include "browser/list_box.hpp"
#include "browser/list_building.hpp"
#include "browser/sort.hpp"
#include "catalog/tree.hpp"
#include "platform/headless_backend.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"
#include "shell/main_program.hpp"

using catalog::CatalogNode;

namespace {

constexpr int kVolumes = 250;
constexpr int kDirectories = 8;
constexpr int kEntries = 500;

struct ScriptEnded {};

// Runs `body` on the headless backend with the key script; the script's end stops it.
void WithKeys(const std::string& script, const std::function<void()>& body) {
  std::string error;
  auto keys = platform::ParseKeyScript(script, error);
  if (!keys) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  platform::HeadlessBackend backend(std::move(*keys), false, [](const std::string&) {}, [] { throw ScriptEnded{}; });
  platform::SetBackend(&backend);
  try {
    body();
  } catch (const ScriptEnded&) {
  }
  platform::SetBackend(nullptr);
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs, for the external tools whose start-up varies.
double BestOfThree(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) best = std::min(best, Seconds(work));
  return best;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Pseudo-random 8.3 names, so that neither the tree order nor the name order is already sorted.
std::string RandomName(unsigned& seed) {
  std::string name;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  const int length = 3 + static_cast<int>(next() % 6);
  for (int i = 0; i < length; ++i) name.push_back(static_cast<char>('A' + next() % 26));
  static const char* kExtensions[] = {".TXT", ".COM", ".EXE", ".DOC", ".ZIP", ""};
  return name + kExtensions[next() % 6];
}

// Volumes of directories of entries, `entries` in all; the names also to a file, in tree order.
void Generate(long entries, const std::string& namesFile) {
  catalog::NewCatalog();
  std::ofstream names(namesFile);
  unsigned seed = 7;
  long made = 0;
  for (int v = 0; v < kVolumes && made < entries; ++v) {
    CatalogNode* volume = catalog::NewNode();
    const std::string volumeName = "DISK" + std::to_string(v) + ":";
    volume->name = volumeName;
    volume->attributes = 0x18;
    catalog::InsertChildSorted(volume, catalog::CatalogRoot);
    for (int d = 0; d < kDirectories && made < entries; ++d) {
      CatalogNode* directory = catalog::NewNode();
      const std::string path = volumeName + "\\SUB" + std::to_string(d);
      directory->comment.assign(path);
      catalog::InsertChildSorted(directory, volume);
      catalog::NodeBatch nodes;
      for (int e = 0; e < kEntries && made < entries; ++e, ++made) {
        CatalogNode* entry = catalog::NewNode();
        entry->name = RandomName(seed);
        entry->size = made % 100000;
        entry->date = static_cast<std::uint16_t>(5228 + made % 3000);
        entry->attributes = 0x20;
        nodes.Add(entry);
        names << entry->name.view() << '\n';
      }
      catalog::InsertChildrenSorted(nodes, directory);
    }
  }
}

// The path keys of the list's entries, in its order, to a file.
void WritePathKeys(const browser::EntryList& list, const std::string& file) {
  std::ofstream out(file);
  for (std::int64_t i = 1; i <= list.count(); ++i)
    out << list[i]->parent->comment.view() << list[i]->name.view() << '\n';
}

// Seconds for `keys` Down keys in the list box of the list, from its top.
double DownKeys(const browser::EntryList& list, const std::string& script) {
  std::int64_t selection = -1;
  return Seconds([&] { WithKeys(script, [&] { browser::NavigateList(list, 1, 1, ' ', selection); }); });
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path directory = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string names = (directory / "browser_bench_names.txt").string();
  const std::string paths = (directory / "browser_bench_paths.txt").string();
  platform::SetBudgetFromSystem();
  shell::SetStartUpValues();

  Generate(1000000, names);
  const long count = browser::CountCatalogEntries();
  std::printf("catalog list: %ld entries\n", count);

  // View with auto-sort: build, sort by name, show the first page; Esc ends it.
  settings::Settings.autoSort = true;
  const double view = Seconds([] { WithKeys("<Esc>", [] { browser::ViewCatalog(); }); });
  const double sortNames = BestOfThree([&] { Shell("LC_ALL=C sort " + names + " > /dev/null"); });
  std::printf("View, auto-sort by name: %.3f s   sort of the names: %.3f s   ratio %.2f\n", view, sortNames,
              view / sortNames);

  auto list = browser::BuildCatalogList(count);
  browser::SortEntries(*list, browser::SortField::Filename, browser::SortOrder::Ascending);
  WritePathKeys(*list, paths);
  const double byPath = Seconds([&] { browser::SortEntries(*list, browser::SortField::Path, browser::SortOrder::Ascending); });
  const double sortPaths = BestOfThree([&] { Shell("LC_ALL=C sort " + paths + " > /dev/null"); });
  std::printf("Sort by Path: %.3f s   sort of the path keys: %.3f s   ratio %.2f\n", byPath, sortPaths,
              byPath / sortPaths);

  // A pattern that no name matches, so that the whole list is searched; Esc ends the not-found line.
  browser::FindText = "*.QQQ";
  browser::SortEntries(*list, browser::SortField::Filename, browser::SortOrder::Ascending);
  double find = 1e9;
  for (int run = 0; run < 3; ++run)
    find = std::min(find, Seconds([&] { WithKeys("<Esc>", [&] { browser::FindNext(*list, 0, browser::FindFilenames); }); }));
  auto treeOrder = browser::BuildCatalogList(count);
  double findTree = 1e9;
  for (int run = 0; run < 3; ++run)
    findTree = std::min(findTree, Seconds([&] { WithKeys("<Esc>", [&] { browser::FindNext(*treeOrder, 0, browser::FindFilenames); }); }));
  treeOrder.reset();
  const double grep = BestOfThree([&] { Shell("grep -c '\\.QQQ$' " + names + " > /dev/null; true"); });
  std::printf("Find *.QQQ over the list sorted by name: %.4f s   in tree order: %.4f s   grep -c: %.4f s   ratio %.2f\n",
              find, findTree, grep, find / grep);

  // The same keys on the whole list and on a list of its first 10,000 entries, taking turns.
  browser::EntryList small;
  small.entries.assign(list->entries.begin(), list->entries.begin() + 10000);
  constexpr int kKeys = 9000;
  std::string script;
  for (int i = 0; i < kKeys; ++i) script += "<Down>";
  double large = 1e9, little = 1e9;
  for (int run = 0; run < 7; ++run) {
    large = std::min(large, DownKeys(*list, script));
    little = std::min(little, DownKeys(small, script));
  }
  std::printf("navigation key: %.3f us at 1,000,000 entries   %.3f us at 10,000   ratio %.2f\n", large / kKeys * 1e6,
              little / kKeys * 1e6, large / little);

  std::filesystem::remove(names);
  std::filesystem::remove(paths);
  return 0;
}
