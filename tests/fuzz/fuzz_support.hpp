#pragma once
// What the fuzz targets of the file readers share: a headless screen whose every key wait
// is answered with Esc, a temporary directory of their own as the current one, and a check
// that a catalog tree survives being written and read back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "catalog/tree.hpp"

namespace fuzz_support {

// Once per process: the backend and the temporary directory (removed at exit). Before every
// input: a fresh screen, nothing pending, a large memory budget, and the start-up values of
// the modules the target links, set by `resetModules`.
void StartInput(void (*resetModules)());
// Writes the input to the named file in the temporary directory.
void WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);
// Every node below `parent`, one a line: level, fields, name and comment. Sizes are shown in
// whole bytes, as the catalog file holds them.
std::string DumpTree(const catalog::CatalogNode* parent);
// Writes the tree below `root` as a catalog file, reads it back into a new tree and aborts
// when the two differ, or when the write or the read fails.
void CheckCatalogRoundTrip(const catalog::CatalogNode* root);

}  // namespace fuzz_support
