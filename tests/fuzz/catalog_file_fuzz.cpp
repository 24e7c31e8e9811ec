// Feeds arbitrary bytes to the catalog reader as a catalog file, under a small memory budget
// for every other input so that the low-memory path is reached too. The file is read alone
// and with its records parsed ahead in chunks of a few bytes, cut as the input says: both must
// give the same tree, free memory and results. When the reading succeeds, writes the tree it
// built and reads that back: whatever a file holds, a tree that the reader accepts must
// survive a save.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "catalog/catalog_file.hpp"
#include "catalog/record_chunks.hpp"
#include "catalog/tree.hpp"
#include "fuzz_support.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"
#include "support/catalog_read_outcome.hpp"

namespace {

// Reads the input into a new catalog with the chunk layout, under the budget.
testing_support::CatalogReadOutcome ReadInput(const catalog::ChunkLayout& layout, std::int64_t budget) {
  catalog::RecordChunkLayout = layout;
  catalog::NewCatalog();
  catalog::CatalogIOError = false;
  catalog::CatalogOutOfMemory = false;
  platform::TextFile file;
  file.OpenRead("FUZZ.CAT");
  platform::SetFreeMemory(budget);
  catalog::ReadCatalogChain(catalog::CatalogRoot, file);
  file.Close();
  testing_support::CatalogReadOutcome outcome = testing_support::TakeReadOutcome();
  platform::SetFreeMemory(std::int64_t{1} << 30);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::StartInput([] {
    settings::ResetSettings();
    catalog::ResetCatalogState();
  });
  fuzz_support::WriteInput("FUZZ.CAT", data, size);
  const std::int64_t budget = size % 2 ? 200000 : 4000;
  const catalog::ChunkLayout alone{.smallestFile = ~std::uint64_t{0}};
  catalog::ChunkLayout chunked{.first = 1, .largest = 1, .smallestFile = 0, .workers = 1};
  if (size > 0) {
    chunked.first = 1 + data[0] % 48;
    chunked.largest = chunked.first + data[size / 2] % 160;
    chunked.workers = 1 + data[size - 1] % 3;
  }
  const auto inChunks = ReadInput(chunked, budget);
  const auto byItself = ReadInput(alone, budget);
  if (!(inChunks == byItself)) {
    std::fprintf(stderr, "read in chunks of %llu to %llu: %s, free %lld, error %d, out of memory %d, result %d\n"
                 "read alone: %s, free %lld, error %d, out of memory %d, result %d\n",
                 static_cast<unsigned long long>(chunked.first), static_cast<unsigned long long>(chunked.largest),
                 inChunks.tree == byItself.tree ? "the same tree" : "another tree", static_cast<long long>(inChunks.freeMemory),
                 inChunks.ioError, inChunks.outOfMemory, inChunks.result, byItself.tree.c_str(),
                 static_cast<long long>(byItself.freeMemory), byItself.ioError, byItself.outOfMemory, byItself.result);
    std::abort();
  }
  catalog::RecordChunkLayout = {};
  // The Read dialog drops a tree whose reading failed or ran out of memory.
  if (!catalog::CatalogIOError && !catalog::CatalogOutOfMemory) fuzz_support::CheckCatalogRoundTrip(catalog::CatalogRoot);
  catalog::FreeSubtree(catalog::CatalogRoot);
  catalog::CatalogRoot = nullptr;
  return 0;
}
