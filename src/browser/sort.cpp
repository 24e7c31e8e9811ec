#include "browser/sort.hpp"

#include <algorithm>
#include <bit>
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

constexpr std::size_t kInlineKeyLength = 20;  // a number of up to 8 bytes and a 12-character name

// An entry with its sort key held inline, so that no comparison walks to a node.
struct InlineKeyed {
  char key[kInlineKeyLength];
  std::uint8_t length;
  CatalogNode* node;
  std::string_view Key() const { return {key, length}; }
};

void Append(InlineKeyed& entry, std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), entry.key + entry.length);
  entry.length = static_cast<std::uint8_t>(entry.length + bytes.size());
}

// The key of Filename, Extension, Date or Size as one text whose byte order is the field's
// order: a number or an extension first, in a fixed width that keeps its order, then the name.
InlineKeyed InlineKey(CatalogNode* node, SortField field) {
  InlineKeyed entry{{}, 0, node};
  char bytes[8];
  switch (field) {
    case SortField::Extension: {
      // Padding with zero bytes and then the length keeps "a proper prefix sorts first".
      const std::string_view extension = ExtensionKey(node->name);
      std::fill(std::copy(extension.begin(), extension.end(), bytes), bytes + 4, '\0');
      bytes[4] = static_cast<char>(extension.size());
      Append(entry, {bytes, 5});
      break;
    }
    case SortField::Date: {
      const auto flipped = static_cast<std::uint16_t>(node->date ^ 0x8000u);  // signed order
      bytes[0] = static_cast<char>(flipped >> 8);
      bytes[1] = static_cast<char>(flipped & 0xFF);
      Append(entry, {bytes, 2});
      break;
    }
    case SortField::Size: {
      const double size = node->size == 0 ? 0.0 : node->size;  // -0 equals 0
      auto bits = std::bit_cast<std::uint64_t>(size);
      bits = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (56 - 8 * i));
      Append(entry, {bytes, 8});
      break;
    }
    case SortField::Filename:
    case SortField::Path: break;
  }
  Append(entry, node->name);
  return entry;
}

// An entry for the Path order: the text of its directory, shared with its neighbours in the
// directory, and its own name inline.
struct PathKeyed {
  const char* directory;
  std::uint8_t directoryLength;
  std::uint8_t nameLength;
  char name[catalog::kNameLength];
  CatalogNode* node;
  std::string_view Directory() const { return {directory, directoryLength}; }
  std::string_view Name() const { return {name, nameLength}; }
};

PathKeyed PathEntry(CatalogNode* node) {
  const std::string_view directory = node->parent != nullptr ? node->parent->comment.view() : std::string_view();
  PathKeyed entry{directory.data(), static_cast<std::uint8_t>(directory.size()),
                  static_cast<std::uint8_t>(node->name.size()), {}, node};
  std::copy(node->name.view().begin(), node->name.view().end(), entry.name);
  return entry;
}

// Compares directory a + name a with directory b + name b, without joining them.
int ComparePaths(const PathKeyed& a, const PathKeyed& b) {
  if (a.directory == b.directory && a.directoryLength == b.directoryLength) return a.Name().compare(b.Name());
  const std::string_view dirA = a.Directory(), dirB = b.Directory();
  const std::size_t common = std::min(dirA.size(), dirB.size());
  if (const int order = dirA.substr(0, common).compare(dirB.substr(0, common)); order != 0) return order;
  // One directory begins the other: the shorter one's name meets the rest of the longer one.
  const bool aShorter = dirA.size() <= dirB.size();
  const std::string_view shortName = aShorter ? a.Name() : b.Name();
  const std::string_view rest = aShorter ? dirB.substr(common) : dirA.substr(common);
  const std::string_view longName = aShorter ? b.Name() : a.Name();
  int order;
  const std::size_t overlap = std::min(shortName.size(), rest.size());
  if (const int head = shortName.substr(0, overlap).compare(rest.substr(0, overlap)); head != 0) order = head;
  else if (shortName.size() <= rest.size()) order = shortName.size() < rest.size() + longName.size() ? -1 : 0;
  else order = shortName.substr(overlap).compare(longName);
  return aShorter ? order : -order;
}

template <typename Keyed, typename Before>
void SortKeyed(std::vector<Keyed>& keyed, SortOrder order, Before before) {
  if (order == SortOrder::Ascending)
    std::stable_sort(keyed.begin(), keyed.end(), before);
  else
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) { return before(b, a); });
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
  // Keys are taken once per entry, so that comparisons never walk to a node or its parent.
  if (field == SortField::Path) {
    std::vector<PathKeyed> keyed;
    keyed.reserve(list.entries.size());
    for (CatalogNode* node : list.entries) keyed.push_back(PathEntry(node));
    SortKeyed(keyed, order, [](const PathKeyed& a, const PathKeyed& b) { return ComparePaths(a, b) < 0; });
    for (std::size_t i = 0; i < keyed.size(); ++i) list.entries[i] = keyed[i].node;
    return;
  }
  std::vector<InlineKeyed> keyed;
  keyed.reserve(list.entries.size());
  for (CatalogNode* node : list.entries) keyed.push_back(InlineKey(node, field));
  SortKeyed(keyed, order, [](const InlineKeyed& a, const InlineKeyed& b) { return a.Key() < b.Key(); });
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
