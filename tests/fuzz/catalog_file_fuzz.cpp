// Feeds arbitrary bytes to the catalog reader as a catalog file, under a small memory budget
// so that the low-memory path is reached too, then writes what was read.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "fuzz_support.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "shell/main_program.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::AnsweringBackend backend;
  platform::SetBackend(&backend);
  shell::SetStartUpValues();
  fuzz_support::EnterFolder("catalog_file_fuzz", "IN.CAT", "OUT.CAT");
  std::ofstream("IN.CAT", std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  catalog::NewCatalog();
  platform::SetFreeMemory(size % 2 ? 200000 : 4000);
  {
    platform::TextFile file;
    file.OpenRead("IN.CAT");
    catalog::ReadCatalogChain(catalog::CatalogRoot, file);
  }
  platform::SetFreeMemory(std::int64_t{1} << 30);
  {
    platform::TextFile file;
    file.Create("OUT.CAT");
    catalog::WriteCatalogChain(catalog::CatalogRoot, file);
  }
  catalog::FreeSubtree(catalog::CatalogRoot);
  platform::TakeIOResult();
  return 0;
}
