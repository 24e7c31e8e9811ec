#pragma once
// Feeds arbitrary bytes to a member reader as an archive file in a folder of a volume being
// read, as the directory scan would, then checks that the volume, with its archive directory
// node and any damage note on the archive's entry, survives a save of the catalog.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "fuzz_support.hpp"
#include "reader/read_disks_screen.hpp"
#include "settings/settings.hpp"

namespace archive_fuzz {

using Reader = void (*)(catalog::CatalogNode*, std::string_view, catalog::CatalogNode*);

inline int ReadArchive(Reader reader, const std::uint8_t* data, std::size_t size) {
  fuzz_support::StartInput([] {
    settings::ResetSettings();
    catalog::ResetCatalogState();
    reader::ResetReaderState();
  });
  fuzz_support::WriteInput("FUZZ.DAT", data, size);
  catalog::NewCatalog();
  catalog::CatalogNode* volume = catalog::NewNode();
  volume->name = "FUZZ:";
  volume->attributes = 0x18;
  catalog::InsertChildSorted(volume, catalog::CatalogRoot);
  catalog::CatalogNode* folder = catalog::NewNode();
  folder->comment.assign("FUZZ:\\DIR");
  catalog::InsertChildSorted(folder, volume);
  catalog::CatalogNode* entry = catalog::NewNode();
  entry->name = "FUZZ.DAT";
  entry->attributes = 0x20;
  entry->size = static_cast<double>(size);
  catalog::InsertChildSorted(entry, folder);
  reader(volume, "\\DIR", entry);
  fuzz_support::CheckCatalogRoundTrip(catalog::CatalogRoot);
  catalog::FreeSubtree(catalog::CatalogRoot);
  catalog::CatalogRoot = nullptr;
  return 0;
}

}  // namespace archive_fuzz
