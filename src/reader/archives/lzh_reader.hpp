#pragma once
// The LZH member reader: walks the member headers from the front of the archive, jumping over
// each member's packed data. Header levels 0 to 3 are read by their own layouts.

#include <string_view>

#include "catalog/tree.hpp"
#include "reader/archives/archive_common.hpp"

namespace reader {

// Catalogues the members of the LZH archive named by `entry` (in the current directory) under a
// new archive directory node of `volume`, or records why not. `path` is the relative path of
// the directory being scanned.
void ReadLzhMembers(catalog::CatalogNode* volume, std::string_view path, catalog::CatalogNode* entry);

}  // namespace reader
