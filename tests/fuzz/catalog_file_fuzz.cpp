// Feeds arbitrary bytes to the catalog reader as a catalog file, under a small memory budget
// for every other input so that the low-memory path is reached too. When the reading
// succeeds, writes the tree it built and reads that back: whatever a file holds, a tree that
// the reader accepts must survive a save.

#include <cstddef>
#include <cstdint>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "fuzz_support.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::StartInput([] {
    settings::ResetSettings();
    catalog::ResetCatalogState();
  });
  fuzz_support::WriteInput("FUZZ.CAT", data, size);
  catalog::NewCatalog();
  catalog::CatalogIOError = false;
  catalog::CatalogOutOfMemory = false;
  platform::SetFreeMemory(size % 2 ? 200000 : 4000);
  {
    platform::TextFile file;
    file.OpenRead("FUZZ.CAT");
    catalog::ReadCatalogChain(catalog::CatalogRoot, file);
  }
  platform::SetFreeMemory(std::int64_t{1} << 30);
  // The Read dialog drops a tree whose reading failed or ran out of memory.
  if (!catalog::CatalogIOError && !catalog::CatalogOutOfMemory) fuzz_support::CheckCatalogRoundTrip(catalog::CatalogRoot);
  catalog::FreeSubtree(catalog::CatalogRoot);
  catalog::CatalogRoot = nullptr;
  platform::TakeIOResult();
  return 0;
}
