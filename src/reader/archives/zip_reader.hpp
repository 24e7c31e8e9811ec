#pragma once
// The ZIP member reader: finds the end record near the end of the archive, loads the central
// directory in one block and walks its records.

#include <cstddef>
#include <string>
#include <string_view>

#include "catalog/tree.hpp"
#include "platform/bytes.hpp"

namespace reader {

// Catalogues the members of the ZIP archive named by `entry` (in the current directory) under a
// new archive directory node of `volume`, or records why not. `path` is the relative path of
// the directory being scanned.
void ReadZipMembers(catalog::CatalogNode* volume, std::string_view path, catalog::CatalogNode* entry);

// The whole file name of the central directory record at `position` of the loaded block (up to
// 255 characters), as it lies in the block; the record must lie inside the block.
std::string_view ZipMemberName(platform::ByteSpan block, std::size_t position);

}  // namespace reader
