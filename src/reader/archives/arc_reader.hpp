#pragma once
// The ARC member reader: walks the member headers from the front of the archive.

#include <string_view>

#include "catalog/tree.hpp"

namespace reader {

// Catalogues the members of the ARC archive named by `entry` (in the current directory) under a
// new archive directory node of `volume`, or records why not. `path` is the relative path of
// the directory being scanned.
void ReadArcMembers(catalog::CatalogNode* volume, std::string_view path, catalog::CatalogNode* entry);

}  // namespace reader
