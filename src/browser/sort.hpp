#pragma once
// Ordering a list by one of five keys, ascending or descending; the tree itself is never
// reordered, so a sort lasts as long as the list.

#include "browser/entry_list.hpp"
#include "catalog/tree.hpp"

namespace browser {

enum class SortField { Filename, Extension, Path, Date, Size };
enum class SortOrder { Ascending, Descending };

// True when entry a belongs after entry b. Extension, Date and Size break ties by name;
// descending order is the exact mirror of ascending, tie-breaks included.
bool EntryAfter(const catalog::CatalogNode* a, const catalog::CatalogNode* b, SortField field, SortOrder order);
// Sorts the list in place in the order EntryAfter defines; entries that compare equal keep
// their order.
void SortEntries(EntryList& list, SortField field, SortOrder order);
// The Sort command: asks for the field and the order in a box at (39, 15), then sorts.
void SortDialog(EntryList& list);

}  // namespace browser
