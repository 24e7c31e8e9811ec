#include "browser/list_building.hpp"

#include "browser/browser_commands.hpp"
#include "browser/erase.hpp"
#include "browser/list_box.hpp"
#include "browser/sort.hpp"
#include "platform/memory.hpp"
#include "reader/masks.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"

using catalog::CatalogNode;

namespace browser {
namespace {

// Calls `visit` for every listed node of the catalog list, in its order.
template <typename Visit>
void ForEachCatalogEntry(Visit visit) {
  for (CatalogNode* volume = catalog::CatalogRoot->firstChild; volume != nullptr; volume = volume->nextSibling)
    for (CatalogNode* directory = volume->firstChild; directory != nullptr; directory = directory->nextSibling)
      for (CatalogNode* entry = directory->firstChild; entry != nullptr; entry = entry->nextSibling)
        if (IsListed(entry)) visit(entry);
}

// A list of `count` entries in one block, or none after the low-memory message.
std::optional<EntryList> NewList(std::int64_t count) {
  if (platform::FreeMemory() <= ListBytes(count)) {
    shell::ShowLowMemory();
    return std::nullopt;
  }
  EntryList list;
  list.entries.reserve(static_cast<std::size_t>(count));
  return list;
}

// Removes the erased entries of the list from the tree.
void RemoveErased(const EntryList& list) {
  for (std::int64_t i = 1; i <= list.count(); ++i)
    if (IsErased(list[i])) catalog::FreeSubtree(list[i]);
}

// Sorts the catalog list when auto-sort is on, browses it, and then removes the entries erased
// meanwhile.
void BrowseCatalogList(EntryList& list) {
  if (settings::Settings.autoSort) {
    shell::WriteMenuText(46, 24, "SORTING FILES.");
    SortEntries(list, SortField::Filename, SortOrder::Ascending);
  } else {
    shell::WriteMenuText(23, 23, " BUILDING LIST OF FILES ");
  }
  BrowseList(list, 1, 1);
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(30, 23, "...deleting files...");
  shell::WriteMenuText(1, 24, "");
  if (ErasePending) {
    RemoveErased(list);
    ErasePending = false;
    catalog::CatalogChanged = true;
  }
}

}  // namespace

std::int64_t ListBytes(std::int64_t count) {
  return 2 + static_cast<std::int64_t>(sizeof(CatalogNode*)) * count;
}

bool IsListed(const CatalogNode* node) {
  return node->attributes == catalog::kVolumeAttributes || reader::PassesMasks(node->name);
}

std::int64_t CountChildEntries(const CatalogNode* node) {
  std::int64_t count = 0;
  if (node == nullptr) return count;
  for (const CatalogNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
    if (IsListed(child)) ++count;
  return count;
}

std::optional<EntryList> BuildChildList(const CatalogNode* node, std::int64_t count) {
  std::optional<EntryList> list = NewList(count);
  if (!list || node == nullptr) return list;
  for (CatalogNode* child = node->firstChild; child != nullptr && list->count() < count; child = child->nextSibling)
    if (IsListed(child)) list->entries.push_back(child);
  return list;
}

std::int64_t CountCatalogEntries() {
  std::int64_t count = 0;
  ForEachCatalogEntry([&](CatalogNode*) { ++count; });
  return count;
}

std::optional<EntryList> BuildCatalogList(std::int64_t count) {
  std::optional<EntryList> list = NewList(count);
  if (!list) return list;
  ForEachCatalogEntry([&](CatalogNode* entry) {
    if (list->count() < count) list->entries.push_back(entry);
  });
  return list;
}

void ViewCatalog() {
  const settings::SettingsRecord& s = settings::Settings;
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  if (s.includeActive || s.excludeActive) {
    shell::WriteMenuText(23, 23, "THIS WILL TAKE A MOMENT DUE TO MASKS.");
    shell::WriteMenuText(23, 24, "  BUILDING LIST ...          ");
    if (s.autoSort) shell::WriteMenuText(41, 24, "and,");
  }
  const std::int64_t count = CountCatalogEntries();
  // Short of memory for the whole list, View ends at once and the main menu takes over.
  if (platform::FreeMemory() <= ListBytes(count) + 1) return;
  if (std::optional<EntryList> list = BuildCatalogList(count)) BrowseCatalogList(*list);
  InfoShown = false;
}

}  // namespace browser
