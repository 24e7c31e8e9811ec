#pragma once
// What a read of a catalog file gave, exactly, so that two ways of reading the same file can
// be compared: the tests and the fuzz target of the catalog file share it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"

namespace testing_support {

struct CatalogReadOutcome {
  std::string tree;  // every node below the root, depth first, with its exact fields
  std::int64_t freeMemory = 0;
  bool ioError = false, outOfMemory = false;
  int result = 0;  // the I/O result left pending
  bool operator==(const CatalogReadOutcome&) const = default;
};

// The tree below the root, one node a line: its depth, fields (the size's bits), name and
// comment. Without recursion, as a hostile file nests without end.
inline std::string TreeSnapshot(const catalog::CatalogNode* root) {
  std::string out;
  std::vector<std::pair<const catalog::CatalogNode*, int>> pending;
  if (root->firstChild != nullptr) pending.emplace_back(root->firstChild, 0);
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    const double size = node->size;
    std::uint64_t bits;
    std::memcpy(&bits, &size, sizeof bits);
    char fields[96];
    std::snprintf(fields, sizeof fields, "%d %u %016llx %u %s[", depth, unsigned{node->attributes},
                  static_cast<unsigned long long>(bits), unsigned{node->date}, node->parent != nullptr ? "" : "orphan ");
    out.append(fields).append(node->name.view()).append("]");
    if (node->comment) out.append(" {").append(node->comment.view()).append("}");
    out += '\n';
    if (node->nextSibling != nullptr) pending.emplace_back(node->nextSibling, depth);
    if (node->firstChild != nullptr) pending.emplace_back(node->firstChild, depth + 1);
  }
  return out;
}

// The outcome of the read just made into CatalogRoot; takes the pending result.
inline CatalogReadOutcome TakeReadOutcome() {
  CatalogReadOutcome outcome;
  outcome.freeMemory = platform::FreeMemory();
  outcome.tree = TreeSnapshot(catalog::CatalogRoot);
  outcome.ioError = catalog::CatalogIOError;
  outcome.outOfMemory = catalog::CatalogOutOfMemory;
  outcome.result = platform::TakeIOResult();
  return outcome;
}

}  // namespace testing_support
