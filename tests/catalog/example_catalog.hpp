#pragma once
// The small example catalog that the catalog tests share, and helpers to build and show trees.

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/tree.hpp"

namespace catalog_testing {

// The small catalog of one volume with a comment, three directories and five entries.
extern const std::string kExample;

void WriteFileBytes(const std::string& path, const std::string& bytes);
// Appends a node at the end of the parent's chain.
catalog::CatalogNode* Append(catalog::CatalogNode* parent, std::string_view name, std::uint8_t attributes, double size,
                             std::uint16_t date, const char* comment = nullptr);
// Builds the tree of kExample below the root.
void BuildExample(catalog::CatalogNode* root);
// Every node below the root, one a line, indented by level: fields, the name in brackets, the comment.
std::string Dump(const catalog::CatalogNode* parent, int level = 0);

}  // namespace catalog_testing
