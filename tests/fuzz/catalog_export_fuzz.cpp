// Feeds arbitrary bytes to the catalog reader as a catalog file and prints the tree it built
// in every form of the command-line modes: the find line of every entry, CSV, and the ncdu
// export of the whole catalog and of each volume. Paths of any shape, cut or repeated, must
// give a bounded walk and a well-formed export.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "fuzz_support.hpp"
#include "platform/files.hpp"
#include "settings/settings.hpp"
#include "shell/catalog_export.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::StartInput([] {
    settings::ResetSettings();
    catalog::ResetCatalogState();
  });
  fuzz_support::WriteInput("FUZZ.CAT", data, size);
  catalog::NewCatalog();
  {
    platform::TextFile file;
    file.OpenRead("FUZZ.CAT");
    catalog::ReadCatalogChain(catalog::CatalogRoot, file);
  }
  static std::FILE* const nowhere = std::fopen("/dev/null", "w");
  {
    shell::Output out(nowhere);
    using catalog::CatalogNode;
    for (const CatalogNode* volume = catalog::CatalogRoot->firstChild; volume != nullptr; volume = volume->nextSibling) {
      for (const CatalogNode* node = volume->firstChild; node != nullptr; node = node->nextSibling)
        for (const CatalogNode* entry = node->firstChild; entry != nullptr; entry = entry->nextSibling)
          shell::PutFindLine(out, entry);
      shell::WriteNcduExport(out, volume, "");
    }
    shell::WriteCatalogCsv(out);
    shell::WriteNcduExport(out, nullptr, "FUZZ.CAT");
  }
  catalog::FreeSubtree(catalog::CatalogRoot);
  catalog::CatalogRoot = nullptr;
  platform::TakeIOResult();
  return 0;
}
