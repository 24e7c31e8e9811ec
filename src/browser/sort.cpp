#include "browser/sort.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "platform/cp437.hpp"
#include "platform/ending_signal.hpp"
#include "platform/keys.hpp"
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

// An entry for the Path order: the gap among the list's directory texts where its path falls
// (the number of those texts before it), the rank of its directory's text among them, its
// name as two numbers whose order is the name's byte order (the characters from the first,
// padded with zeros, and then the length), and its place in the list.
struct PathKeyed {
  std::uint64_t nameHigh;
  std::uint32_t nameLow;
  std::uint32_t gap;
  std::uint32_t rank;
  std::uint32_t index;
  std::uint8_t nameLength;
  std::uint64_t Group() const { return std::uint64_t{gap} << 32 | rank; }
  // A zero past the end of a name equals a zero in a longer one: the first bytes that differ
  // order the names, else the shorter one comes first.
  bool NameBefore(const PathKeyed& other) const {
    if (nameHigh != other.nameHigh) return nameHigh < other.nameHigh;
    if (nameLow != other.nameLow) return nameLow < other.nameLow;
    return nameLength < other.nameLength;
  }
};

std::string_view DirectoryText(const CatalogNode* node) {
  return node->parent != nullptr ? node->parent->comment.view() : std::string_view();
}

// Compares the directory text + name of node a with that of node b, without joining them.
int ComparePaths(const CatalogNode* a, const CatalogNode* b) {
  const std::string_view dirA = DirectoryText(a), dirB = DirectoryText(b);
  const std::size_t common = std::min(dirA.size(), dirB.size());
  if (const int order = dirA.substr(0, common).compare(dirB.substr(0, common)); order != 0) return order;
  // One directory begins the other: the shorter one's name meets the rest of the longer one.
  const bool aShorter = dirA.size() <= dirB.size();
  const std::string_view shortName = aShorter ? a->name.view() : b->name.view();
  const std::string_view rest = aShorter ? dirB.substr(common) : dirA.substr(common);
  const std::string_view longName = aShorter ? b->name.view() : a->name.view();
  int order;
  const std::size_t overlap = std::min(shortName.size(), rest.size());
  if (const int head = shortName.substr(0, overlap).compare(rest.substr(0, overlap)); head != 0) order = head;
  else if (shortName.size() <= rest.size()) order = shortName.size() < rest.size() + longName.size() ? -1 : 0;
  else order = shortName.substr(overlap).compare(longName);
  return aShorter ? order : -order;
}

// The Path keys of the entries, in their order. Paths in different gaps are in the order of
// their gaps, as a directory text lies between them; within a gap, those of one directory are
// in the order of their names, and only paths of different directories need to be compared.
std::vector<PathKeyed> PathKeys(const std::vector<CatalogNode*>& entries) {
  std::vector<std::string_view> texts;
  const CatalogNode* previous = nullptr;
  for (const CatalogNode* node : entries)
    if (node->parent != previous) {
      previous = node->parent;
      texts.push_back(DirectoryText(node));
    }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  // The texts that begin with that of each rank follow it: the last of them, by rank.
  std::vector<std::uint32_t> lastBelow(texts.size());
  std::vector<std::uint32_t> open;  // ranks whose texts begin the current one, innermost last
  for (std::uint32_t rank = 0; rank < texts.size(); ++rank) {
    while (!open.empty() && !texts[rank].starts_with(texts[open.back()])) {
      lastBelow[open.back()] = rank - 1;
      open.pop_back();
    }
    open.push_back(rank);
  }
  for (const std::uint32_t rank : open) lastBelow[rank] = static_cast<std::uint32_t>(texts.size() - 1);
  std::vector<PathKeyed> keyed;
  keyed.reserve(entries.size());
  previous = nullptr;
  std::uint32_t rank = 0;
  char path[catalog::kCommentLength + catalog::kNameLength];
  for (const CatalogNode* node : entries) {
    const std::string_view directory = DirectoryText(node);
    if (node->parent != previous) {
      previous = node->parent;
      rank = static_cast<std::uint32_t>(std::lower_bound(texts.begin(), texts.end(), directory) - texts.begin());
      std::copy(directory.begin(), directory.end(), path);
    }
    const std::string_view name = node->name;
    // The path is no less than its directory's text, and below every text after those that
    // begin with it.
    std::copy(name.begin(), name.end(), path + directory.size());
    const std::string_view joined(path, directory.size() + name.size());
    const auto first = texts.begin() + rank, end = texts.begin() + lastBelow[rank] + 1;
    const auto gap = static_cast<std::uint32_t>(std::lower_bound(first, end, joined) - texts.begin());
    unsigned char padded[catalog::kNameLength]{};
    std::copy(name.begin(), name.end(), padded);
    std::uint64_t high = 0;
    std::uint32_t low = 0;
    for (std::size_t i = 0; i < 8; ++i) high = high << 8 | padded[i];
    for (std::size_t i = 8; i < catalog::kNameLength; ++i) low = low << 8 | padded[i];
    keyed.push_back(PathKeyed{high, low, gap, rank, static_cast<std::uint32_t>(keyed.size()),
                              static_cast<std::uint8_t>(name.size())});
  }
  return keyed;
}

// Sorts the list by Path: the entries are dealt to groups of one directory in one gap, laid
// out in the order of the groups, and each group sorted by name; only the groups of a gap that
// holds several directories are then merged by their whole paths. Equal paths keep their order.
void SortByPath(EntryList& list, SortOrder order) {
  const bool ascending = order == SortOrder::Ascending;
  const std::vector<PathKeyed> keyed = PathKeys(list.entries);
  std::vector<std::uint64_t> groups;
  for (const PathKeyed& entry : keyed)
    if (groups.empty() || groups.back() != entry.Group()) groups.push_back(entry.Group());
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  if (!ascending) std::reverse(groups.begin(), groups.end());
  // Each entry's group, and where each group begins once they are laid out.
  std::vector<std::uint32_t> groupOf(keyed.size());
  std::vector<std::size_t> begins(groups.size() + 1, 0);
  std::uint64_t last = 0;
  std::size_t group = 0;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i == 0 || keyed[i].Group() != last) {
      last = keyed[i].Group();
      group = static_cast<std::size_t>(
          std::lower_bound(groups.begin(), groups.end(), last,
                           [&](std::uint64_t a, std::uint64_t b) { return ascending ? a < b : a > b; }) -
          groups.begin());
    }
    groupOf[i] = static_cast<std::uint32_t>(group);
    ++begins[group + 1];
  }
  for (std::size_t g = 1; g < begins.size(); ++g) begins[g] += begins[g - 1];
  std::vector<PathKeyed> laid(keyed.size());
  std::vector<std::size_t> next(begins.begin(), begins.end() - 1);
  for (std::size_t i = 0; i < keyed.size(); ++i) laid[next[groupOf[i]]++] = keyed[i];
  const auto at = [&](std::size_t g) { return laid.begin() + static_cast<std::ptrdiff_t>(begins[g]); };
  for (std::size_t g = 0; g < groups.size(); ++g)
    std::stable_sort(at(g), at(g + 1), [&](const PathKeyed& a, const PathKeyed& b) {
      return ascending ? a.NameBefore(b) : b.NameBefore(a);
    });
  const std::vector<CatalogNode*>& nodes = list.entries;
  const auto byPath = [&](const PathKeyed& a, const PathKeyed& b) {
    const int compared = ComparePaths(nodes[a.index], nodes[b.index]);
    return compared != 0 ? (ascending ? compared < 0 : compared > 0) : a.index < b.index;
  };
  // The groups of a gap, each in order already, are merged one by one.
  for (std::size_t g = 0, end; g < groups.size(); g = end)
    for (end = g + 1; end < groups.size() && groups[end] >> 32 == groups[g] >> 32; ++end)
      std::inplace_merge(at(g), at(end), at(end + 1), byPath);
  std::vector<CatalogNode*> sorted(laid.size());
  for (std::size_t i = 0; i < laid.size(); ++i) sorted[i] = nodes[laid[i].index];
  list.entries = std::move(sorted);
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
  // Keys are taken once per entry, so that comparisons seldom walk to a node or its parent.
  if (field == SortField::Path) return SortByPath(list, order);
  std::vector<InlineKeyed> keyed;
  keyed.reserve(list.entries.size());
  for (CatalogNode* node : list.entries) keyed.push_back(InlineKey(node, field));
  platform::PollEndingSignal();
  SortKeyed(keyed, order, [](const InlineKeyed& a, const InlineKeyed& b) { return a.Key() < b.Key(); });
  for (std::size_t i = 0; i < keyed.size(); ++i) list.entries[i] = keyed[i].node;
}

namespace {

// Reads keys until one of `accepted` (upper-cased) or Esc comes.
char ReadChoice(std::string_view accepted) {
  for (;;) {
    const char key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
    if (key == platform::kKeyEsc || (key != 0 && accepted.find(key) != std::string_view::npos)) return key;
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
  shell::WriteLines(kBox, 39, 15, window);
  shell::WriteMenuText(1, 23, "  Filename   Extension   Path   Date   Size");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(65, 24, "<ESC> to exit");
  const char fieldKey = ReadChoice("DEFPS");
  if (fieldKey != platform::kKeyEsc) {
    constexpr std::string_view kFieldKeys = "FEPDS";
    constexpr std::string_view kFieldNames[] = {"Filename ", "Extension", "Path     ", "Date     ", "Size     "};
    const std::size_t index = kFieldKeys.find(fieldKey);
    platform::WriteAt("Sort field: " + std::string(kFieldNames[index]), 17, 41, window);
    platform::WriteAt("Sort order? ", 18, 41, window);
    shell::WriteMenuText(1, 23, "  Ascending  Descending");
    const char orderKey = ReadChoice("AD");
    shell::WriteMenuText(1, 23, "");
    if (orderKey != platform::kKeyEsc) {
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
