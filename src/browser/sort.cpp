#include "browser/sort.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/cp437.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using catalog::CatalogNode;
using namespace platform::literals;

namespace browser {
namespace {

// The part of the name from its first dot on, at most four characters; empty without a dot.
std::string_view ExtensionKey(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot, 4);
}

// The directory that holds the entry, immediately followed by its name.
std::string PathKey(const CatalogNode* node) {
  std::string key(node->parent != nullptr ? node->parent->comment.view() : std::string_view());
  key += node->name.view();
  return key;
}

// The sort key of an entry as one text whose byte order is the order of the field: a number
// or an extension comes first in a fixed width that keeps its order, then the name.
void AppendKey(std::string& out, const CatalogNode* node, SortField field) {
  switch (field) {
    case SortField::Filename: break;
    case SortField::Extension: {
      // Padding with zero bytes and then the length keeps "a proper prefix sorts first".
      const std::string_view extension = ExtensionKey(node->name);
      out += extension;
      out.append(4 - extension.size(), '\0');
      out.push_back(static_cast<char>(extension.size()));
      break;
    }
    case SortField::Path:
      if (node->parent != nullptr) out += node->parent->comment.view();
      break;
    case SortField::Date: {
      const auto flipped = static_cast<std::uint16_t>(node->date ^ 0x8000u);  // signed order
      out.push_back(static_cast<char>(flipped >> 8));
      out.push_back(static_cast<char>(flipped & 0xFF));
      break;
    }
    case SortField::Size: {
      const double size = node->size == 0 ? 0.0 : node->size;  // -0 equals 0
      auto bits = std::bit_cast<std::uint64_t>(size);
      bits = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
      for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(bits >> shift));
      break;
    }
  }
  out += node->name.view();
}

struct KeyedEntry {
  std::uint64_t head;  // the first eight bytes of the key, big-endian, for quick comparisons
  std::size_t offset;
  std::uint32_t length;
  CatalogNode* node;
};

std::uint64_t KeyHead(std::string_view key) {
  unsigned char bytes[8]{};
  std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 8));
  std::uint64_t head = 0;
  for (unsigned char b : bytes) head = head << 8 | b;
  return head;
}

}  // namespace

bool EntryAfter(const CatalogNode* a, const CatalogNode* b, SortField field, SortOrder order) {
  if (order == SortOrder::Descending) std::swap(a, b);
  const std::string_view nameA = a->name, nameB = b->name;
  switch (field) {
    case SortField::Filename: return nameA > nameB;
    case SortField::Extension: {
      const std::string_view keyA = ExtensionKey(nameA), keyB = ExtensionKey(nameB);
      return keyA > keyB || (keyA == keyB && nameA > nameB);
    }
    case SortField::Path: return PathKey(a) > PathKey(b);
    case SortField::Date: {
      const auto dateA = static_cast<std::int16_t>(a->date), dateB = static_cast<std::int16_t>(b->date);
      return dateA > dateB || (dateA == dateB && nameA > nameB);
    }
    case SortField::Size: return a->size > b->size || (a->size == b->size && nameA > nameB);
  }
  return false;
}

void SortEntries(EntryList& list, SortField field, SortOrder order) {
  // The keys are built once, into one buffer, so that no comparison walks to a node or its parent.
  std::string keys;
  std::vector<KeyedEntry> keyed;
  keyed.reserve(list.entries.size());
  for (CatalogNode* node : list.entries) {
    const std::size_t offset = keys.size();
    AppendKey(keys, node, field);
    keyed.push_back({0, offset, static_cast<std::uint32_t>(keys.size() - offset), node});
  }
  for (KeyedEntry& entry : keyed) entry.head = KeyHead(std::string_view(keys).substr(entry.offset, entry.length));
  const auto before = [&keys](const KeyedEntry& a, const KeyedEntry& b) {
    if (a.head != b.head) return a.head < b.head;
    return std::string_view(keys.data() + a.offset, a.length) < std::string_view(keys.data() + b.offset, b.length);
  };
  if (order == SortOrder::Ascending)
    std::stable_sort(keyed.begin(), keyed.end(), before);
  else
    std::stable_sort(keyed.begin(), keyed.end(), [&](const KeyedEntry& a, const KeyedEntry& b) { return before(b, a); });
  for (std::size_t i = 0; i < keyed.size(); ++i) list.entries[i] = keyed[i].node;
}

namespace {

// Reads keys until one of `accepted` (upper-cased) or Esc comes.
char ReadChoice(std::string_view accepted) {
  for (;;) {
    const char key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
    if (key == 27 || (key != 0 && accepted.find(key) != std::string_view::npos)) return key;
  }
}

}  // namespace

void SortDialog(EntryList& list) {
  const std::uint8_t window = settings::ColourAttribute(settings::WindowBackground, settings::WindowText);
  constexpr std::string_view kBox[] = {
      "┌──────────── Sort ────────────┐"_cp, "│                              │"_cp, "│ Sort on which field?         │"_cp,
      "│                              │"_cp, "│                              │"_cp, "│                              │"_cp,
      "└──────────────────────────────┘"_cp,
  };
  for (int i = 0; i < 7; ++i) platform::WriteAt(kBox[i], 15 + i, 39, window);
  shell::WriteMenuText(1, 23, "  Filename   Extension   Path   Date   Size");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(65, 24, "<ESC> to exit");
  const char fieldKey = ReadChoice("DEFPS");
  if (fieldKey != 27) {
    constexpr std::string_view kFieldKeys = "FEPDS";
    constexpr std::string_view kFieldNames[] = {"Filename ", "Extension", "Path     ", "Date     ", "Size     "};
    const std::size_t index = kFieldKeys.find(fieldKey);
    platform::WriteAt("Sort field: " + std::string(kFieldNames[index]), 17, 41, window);
    platform::WriteAt("Sort order? ", 18, 41, window);
    shell::WriteMenuText(1, 23, "  Ascending  Descending");
    const char orderKey = ReadChoice("AD");
    shell::WriteMenuText(1, 23, "");
    if (orderKey != 27) {
      const SortOrder order = orderKey == 'A' ? SortOrder::Ascending : SortOrder::Descending;
      platform::WriteAt(order == SortOrder::Ascending ? "Sort order: Ascending" : "Sort order: Descending", 18, 41, window);
      shell::WriteMenuText(1, 23, "");
      shell::WriteMenuText(1, 24, "");
      const auto blinking = static_cast<std::uint8_t>(settings::Settings.colours[settings::WindowBackground] * 16 +
                                                      settings::Settings.colours[settings::WindowText] + 128);
      platform::WriteAt("Sorting...", 20, 50, blinking);
      platform::PresentScreen();
      SortEntries(list, static_cast<SortField>(index), order);
    }
  }
  shell::ClearArea(39, 15, 80, 21, settings::ScreenBackground);
}

}  // namespace browser
