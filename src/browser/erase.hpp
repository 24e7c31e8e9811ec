#pragma once
// Taking things out of the catalog: erasing one entry in the browser (it keeps its place,
// renamed, until View ends) and deleting whole volumes from the main menu.

#include <string_view>

#include "catalog/tree.hpp"
#include "platform/cp437.hpp"

namespace browser {

namespace erased_mark {
using namespace platform::literals;
// The name that marks an erased entry: nine characters and no dot, so no 8.3 name equals it.
inline constexpr std::string_view kErasedName = "»DELETED«"_cp;
}  // namespace erased_mark
using erased_mark::kErasedName;

// Set by EraseEntry, cleared when View has removed the erased entries.
inline bool ErasePending = false;

// True when the entry carries the erased mark as its whole name.
inline bool IsErased(const catalog::CatalogNode* node) { return node->name.view() == kErasedName; }

// Asks to confirm, then marks a non-directory entry as erased (name, size 0, date 0).
void EraseEntry(catalog::CatalogNode* node);
// The Delete-volumes command: a list box of the volumes at (28, 4); D deletes one after a
// confirmation.
void DeleteVolumes();

}  // namespace browser
