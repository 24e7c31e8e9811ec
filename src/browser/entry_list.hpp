#pragma once
// A counted list of references to catalog nodes, numbered from 1: what the browser shows,
// sorts, searches, erases in and prints. The list never owns its nodes.

#include <cstdint>
#include <vector>

#include "catalog/tree.hpp"

namespace browser {

struct EntryList {
  std::vector<catalog::CatalogNode*> entries;  // entries[0] is entry 1

  std::int64_t count() const { return static_cast<std::int64_t>(entries.size()); }
  catalog::CatalogNode* operator[](std::int64_t index) const { return entries[static_cast<std::size_t>(index - 1)]; }
};

}  // namespace browser
