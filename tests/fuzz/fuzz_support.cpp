/*
 * Gives each fuzz target a private scratch folder, a clean program state per input, and a check
 * that a catalog tree survives being written and read back. StartInput has to come first, since it
 * makes the folder that WriteInput writes to and that the round trip uses as its current
 * directory. The round trip compares two text dumps of the tree, one taken before the save and one
 * after the reading. A failed step or a difference aborts, which the fuzzer reports as a crash.
 */
#include "fuzz_support.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>

#include "catalog/catalog_file.hpp"
#include "platform/files.hpp"
#include "platform/headless_backend.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"

namespace fuzz_support {
namespace {

// Empty until Start has made the folder, which is how StartInput knows to run the setup just once
// per process.
std::string directory;

void Start() {
  // In memory where there is a tmpfs: every input is written to a file and saved again.
  for (std::string name : {"/dev/shm/volix_fuzz.XXXXXX", "/tmp/volix_fuzz.XXXXXX"})
    if (mkdtemp(name.data()) != nullptr) {
      // mkdtemp fills in the XXXXXX in place, so name now holds the real path.
      directory = name;
      break;
    }
  if (directory.empty()) std::abort();
  std::filesystem::current_path(directory);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });
  // No keys: every wait for a key gets Esc, which answers each prompt a reader can show.
  static platform::HeadlessBackend backend(platform::KeyScript{}, false, [](const std::string&) {}, [] {});
  platform::SetBackend(&backend);
}

}  // namespace

void StartInput(void (*resetModules)()) {
  if (directory.empty()) Start();
  platform::ResetScreen();
  resetModules();
  platform::TakeIOResult();
  platform::SetFreeMemory(std::int64_t{1} << 30);
}

void WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

// Walks depth first without recursion, so a deep tree cannot exhaust the stack. The parent's own
// fields are left out; its children are level 0.
std::string DumpTree(const catalog::CatalogNode* parent) {
  std::string out;
  int level = 0;
  const catalog::CatalogNode* node = parent->firstChild;
  while (node != nullptr) {
    char fields[96];
    // Sizes as the file holds them: whole numbers, and a fraction just below zero is 0, not -0.
    std::snprintf(fields, sizeof fields, "%d %u %.17g %u [", level, unsigned{node->attributes},
                  std::round(node->size) + 0.0, unsigned{node->date});
    out += fields;
    out += node->name.view();
    out += "]";
    if (node->comment) out += "{" + std::string(node->comment.view()) + "}";
    out += "\n";
    if (node->firstChild != nullptr) {
      node = node->firstChild;
      ++level;
      continue;
    }
    // Climbs from a last sibling to the nearest ancestor that has a next one: from level 2, two
    // steps up give level 0. Reaching parent ends the walk.
    while (node != nullptr && node->nextSibling == nullptr && node != parent) {
      node = node->parent;
      --level;
    }
    if (node == nullptr || node == parent) break;
    node = node->nextSibling;
  }
  return out;
}

void CheckCatalogRoundTrip(const catalog::CatalogNode* root) {
  const std::string before = DumpTree(root);
  platform::TextFile out;
  out.Create("ROUND.CAT");
  catalog::WriteCatalogChain(root, out);
  out.Close();
  if (const int code = platform::TakeIOResult(); code != 0) {
    std::fprintf(stderr, "writing the catalog failed with %d\n", code);
    std::abort();
  }

  catalog::CatalogNode* again = catalog::NewNode();
  platform::TextFile in;
  in.OpenRead("ROUND.CAT");
  // These flags are shared with the caller's own reading, so they are cleared to make the check
  // below judge this one alone.
  catalog::CatalogIOError = false;
  catalog::CatalogOutOfMemory = false;
  catalog::ReadCatalogChain(again, in);
  in.Close();
  const int code = platform::TakeIOResult();
  const std::string after = DumpTree(again);
  catalog::FreeSubtree(again);
  if (catalog::CatalogIOError || catalog::CatalogOutOfMemory || code != 0 || before != after) {
    std::fprintf(stderr, "catalog round trip differs (error %d%s%s)\n--- written\n%s--- read back\n%s", code,
                 catalog::CatalogIOError ? ", read error" : "", catalog::CatalogOutOfMemory ? ", out of memory" : "",
                 before.c_str(), after.c_str());
    std::abort();
  }
}

}  // namespace fuzz_support
