#pragma once
// Feeds arbitrary bytes to a member reader as an archive file in a directory of its own, and
// catalogues it under a fresh volume, as the directory scan would.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "catalog/tree.hpp"
#include "platform/memory.hpp"
#include "shell/main_program.hpp"

namespace archive_fuzz {

using Reader = void (*)(catalog::CatalogNode*, std::string_view, catalog::CatalogNode*);

inline int ReadArchive(Reader reader, const std::uint8_t* data, std::size_t size) {
  static const std::string directory = [] {
    std::string name = std::filesystem::temp_directory_path().string() + "/archive_fuzz.XXXXXX";
    if (mkdtemp(name.data()) == nullptr || chdir(name.c_str()) != 0) std::abort();
    shell::SetStartUpValues();
    platform::SetFreeMemory(std::int64_t{1} << 40);
    catalog::NewCatalog();
    return name;
  }();
  static const bool removedAtExit = std::atexit([] { std::filesystem::remove_all(directory); }) == 0;
  (void)removedAtExit;
  std::ofstream(directory + "/FUZZ.DAT", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  catalog::CatalogNode* volume = catalog::NewNode();
  catalog::InsertChildSorted(volume, catalog::CatalogRoot);
  catalog::CatalogNode* entry = catalog::NewNode();
  entry->name = "FUZZ.DAT";
  reader(volume, "\\DIR", entry);
  catalog::FreeSubtree(volume);
  catalog::DeleteNode(entry);
  return 0;
}

}  // namespace archive_fuzz
