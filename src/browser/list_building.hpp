#pragma once
// Flat lists of catalog entries: the listed children of one node, and the catalog list of
// every entry and member of every volume; and the View command that browses the latter.

#include <cstdint>
#include <optional>

#include "browser/entry_list.hpp"
#include "catalog/tree.hpp"

namespace browser {

// Bytes that a list of `count` entries takes: its count and one reference per entry.
std::int64_t ListBytes(std::int64_t count);
// True when a node goes into a list: a volume node always, any other node when its name gets
// through the masks in force.
bool IsListed(const catalog::CatalogNode* node);

// The number of listed children of the node; 0 for none.
std::int64_t CountChildEntries(const catalog::CatalogNode* node);
// The listed children in chain order, `count` as CountChildEntries gave it; none, after the
// low-memory message, when free memory does not exceed the list's size.
std::optional<EntryList> BuildChildList(const catalog::CatalogNode* node, std::int64_t count);
// The number of listed entry and member nodes of every directory of every volume.
std::int64_t CountCatalogEntries();
// Those nodes, volume by volume, directory by directory, in chain order; none, after the
// low-memory message, when free memory does not exceed the list's size.
std::optional<EntryList> BuildCatalogList(std::int64_t count);
// The View command: builds the catalog list, sorts it when auto-sort is on, browses it, and
// then removes the entries erased meanwhile from the tree.
void ViewCatalog();

}  // namespace browser
