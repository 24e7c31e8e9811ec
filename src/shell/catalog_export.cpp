#include "shell/catalog_export.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/dos.hpp"
#include "platform/dos_date.hpp"

using catalog::CatalogNode;

namespace shell {
namespace {

bool IsDirectoryEntry(const CatalogNode* entry) { return (entry->attributes & platform::kDirectory) != 0; }

// A size as a whole number, as the catalog file writes it.
void PutNumber(Output& out, double value) {
  char text[400];
  const double rounded = std::round(value);
  char* end = std::fabs(rounded) < 9e18 ? std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(rounded)).ptr
                                        : std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 0).ptr;
  out.Put(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void PutDate(Output& out, std::uint16_t date) {
  if (date == 0) return;
  const platform::DosDate d = platform::UnpackDosDate(date);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  out.Put(text);
}

void PutAttributes(Output& out, std::uint8_t attributes) {
  constexpr char kLetters[] = "RHSVDA";
  for (int bit = 0; bit < 6; ++bit) out.Put((attributes >> bit) & 1 ? kLetters[bit] : '-');
}

// The directories of one volume as a tree of names, made from the paths that its directory
// nodes and archive directory nodes carry below the volume's part. A subdirectory entry
// stands for the directory of its path; a directory node whose path no subdirectory entry
// names is an archive's.
class VolumeTree {
 public:
  struct Directory {
    std::string name;
    std::vector<std::size_t> subdirectories;
    std::vector<const CatalogNode*> nodes;  // the directory nodes whose path this is
    bool archive = false;
  };

  explicit VolumeTree(const CatalogNode* volume) {
    directories_.emplace_back();
    byPath_.emplace("", 0);
    for (const CatalogNode* node = volume->firstChild; node != nullptr; node = node->nextSibling) {
      const std::size_t index = Make(Below(node->comment.view()), true);
      directories_[index].nodes.push_back(node);
      ofNode_.emplace(node, index);
    }
    for (const CatalogNode* node = volume->firstChild; node != nullptr; node = node->nextSibling)
      for (const CatalogNode* entry = node->firstChild; entry != nullptr; entry = entry->nextSibling)
        if (IsDirectoryEntry(entry)) Make(Below(PathOf(node, entry)), false);
  }

  const Directory& operator[](std::size_t index) const { return directories_[index]; }
  // The directory that the directory node's path names.
  std::size_t OfNode(const CatalogNode* node) const { return ofNode_.at(node); }

 private:
  // The path that an entry of the directory node opens, cut as the scanner cuts paths.
  static std::string PathOf(const CatalogNode* node, const CatalogNode* entry) {
    std::string path(node->comment.view());
    path += '\\';
    path += entry->name.view();
    path.resize(std::min(path.size(), catalog::kCommentLength));
    return path;
  }
  static std::string Below(std::string_view path) { return std::string(path.substr(catalog::VolumePart(path).size())); }

  // The directory of the path below the volume, made with its parents when it is new. An
  // empty name (a doubled or a trailing backslash) is its parent.
  std::size_t Make(const std::string& path, bool archiveLeaf) {
    if (const auto found = byPath_.find(path); found != byPath_.end()) {
      if (!archiveLeaf) directories_[found->second].archive = false;
      return found->second;
    }
    const std::size_t slash = path.rfind('\\');
    const std::size_t parent = Make(slash == std::string::npos ? std::string() : path.substr(0, slash), false);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return parent;
    const std::size_t index = directories_.size();
    directories_.push_back(Directory{std::move(name), {}, {}, archiveLeaf});
    directories_[parent].subdirectories.push_back(index);
    byPath_.emplace(path, index);
    return index;
  }

  std::vector<Directory> directories_;
  std::unordered_map<std::string, std::size_t> byPath_;
  std::unordered_map<const CatalogNode*, std::size_t> ofNode_;
};

// --- CSV ---------------------------------------------------------------------------------

// One field: quoted, with its quotes doubled, when it holds a comma, a quote or a line end.
void PutCsvField(Output& out, std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return out.Put(utf8);
  out.Put('"');
  for (char c : utf8) {
    if (c == '"') out.Put('"');
    out.Put(c);
  }
  out.Put('"');
}

void PutCsvText(Output& out, std::string_view cp437) { PutCsvField(out, platform::Cp437ToUtf8(cp437)); }

void PutCsvRow(Output& out, const CatalogNode* volume, const CatalogNode* node, std::string_view kind) {
  const bool isVolume = node == volume;
  PutCsvText(out, VolumeLabel(volume));
  out.Put(',');
  if (!isVolume) PutCsvText(out, node->parent->comment.view());
  out.Put(',');
  PutCsvText(out, node->name);
  out.Put(',');
  out.Put(kind);
  out.Put(',');
  if (isVolume || !IsDirectoryEntry(node)) PutNumber(out, node->size);
  out.Put(',');
  PutDate(out, node->date);
  out.Put(',');
  PutAttributes(out, node->attributes);
  out.Put(',');
  PutCsvText(out, node->comment.view());
  out.Put("\r\n");
}

// --- ncdu --------------------------------------------------------------------------------

// Nearly every name is plain ASCII, which goes out as it stands.
bool IsPlainJson(std::string_view cp437) {
  return std::all_of(cp437.begin(), cp437.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

void PutJsonString(Output& out, std::string_view cp437) {
  out.Put('"');
  if (IsPlainJson(cp437)) {
    out.Put(cp437);
    return out.Put('"');
  }
  // Every code, control codes included, becomes its glyph: only quotes and backslashes remain
  // to be escaped.
  for (const char c : platform::Cp437ToUtf8(cp437)) {
    if (c == '"' || c == '\\') out.Put('\\');
    out.Put(c);
  }
  out.Put('"');
}

// A name for ncdu, which reads an empty one as none at all and then refuses the whole file:
// an empty name becomes "_", as characters that a name may not hold do on the host.
void PutJsonName(Output& out, std::string_view cp437) {
  out.Put("\"name\":");
  PutJsonString(out, cp437.empty() ? "_" : cp437);
}

// Seconds since 1970 of the day's midnight (UTC), for a date that names a real month and day.
std::optional<std::int64_t> UnixDay(std::uint16_t date) {
  const platform::DosDate d = platform::UnpackDosDate(date);
  if (d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
  // Days from civil date, with March as the first month of the year.
  const int y = d.year - (d.month <= 2 ? 1 : 0);
  const int era = y / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return (static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468) * 86400;
}

void PutNcduFile(Output& out, const CatalogNode* entry) {
  // ncdu takes sizes as unsigned 64-bit numbers.
  const double size = std::clamp(std::round(entry->size), 0.0, 9e18);
  out.Put(",\n{");
  PutJsonName(out, entry->name);
  out.Put(",\"asize\":");
  PutNumber(out, size);
  out.Put(",\"dsize\":");
  PutNumber(out, size);
  if (const std::optional<std::int64_t> mtime = UnixDay(entry->date)) {
    out.Put(",\"mtime\":");
    PutNumber(out, static_cast<double>(*mtime));
  }
  out.Put('}');
}

// A directory: its information object, its files, then its subdirectories. A file for which
// an archive directory stands is left out: its members are counted instead.
void PutNcduDirectory(Output& out, const VolumeTree& tree, std::size_t index, std::string_view name) {
  const VolumeTree::Directory& directory = tree[index];
  std::vector<std::string_view> archives;
  for (const std::size_t sub : directory.subdirectories)
    if (tree[sub].archive) archives.push_back(tree[sub].name);
  std::sort(archives.begin(), archives.end());
  out.Put("[{");
  PutJsonName(out, name);
  out.Put('}');
  for (const CatalogNode* node : directory.nodes)
    for (const CatalogNode* entry = node->firstChild; entry != nullptr; entry = entry->nextSibling)
      if (!IsDirectoryEntry(entry) && !std::binary_search(archives.begin(), archives.end(), entry->name.view()))
        PutNcduFile(out, entry);
  for (const std::size_t sub : directory.subdirectories) {
    out.Put(",\n");
    PutNcduDirectory(out, tree, sub, tree[sub].name);
  }
  out.Put(']');
}

}  // namespace

void Output::PutText(std::string_view cp437) {
  for (const char c : cp437) platform::AppendGlyphUtf8(buffer_, static_cast<unsigned char>(c));
  if (buffer_.size() >= kPiece) Flush();
}

bool Output::Flush() {
  if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
  buffer_.clear();
  return std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
}

std::string_view VolumeLabel(const CatalogNode* volume) {
  std::string_view name = volume->name;
  if (name.ends_with(':')) name.remove_suffix(1);
  return name;
}

void PutFindLine(Output& out, const CatalogNode* entry) {
  const CatalogNode* directory = entry->parent;
  if (directory->parent != nullptr) out.PutText(VolumeLabel(directory->parent));
  out.Put('\t');
  out.PutText(directory->comment.view());
  out.Put('\t');
  out.PutText(entry->name);
  out.Put('\t');
  if (IsDirectoryEntry(entry)) out.Put("<DIR>");
  else PutNumber(out, entry->size);
  out.Put('\t');
  PutDate(out, entry->date);
  out.Put('\t');
  PutAttributes(out, entry->attributes);
  out.Put('\t');
  out.PutText(entry->comment.view());
  out.Put('\n');
}

void WriteCatalogCsv(Output& out) {
  out.Put("volume,path,name,kind,size,date,attributes,comment\r\n");
  for (const CatalogNode* volume = catalog::CatalogRoot->firstChild; volume != nullptr; volume = volume->nextSibling) {
    PutCsvRow(out, volume, volume, "volume");
    const VolumeTree tree(volume);
    for (const CatalogNode* node = volume->firstChild; node != nullptr; node = node->nextSibling) {
      const std::string_view fileKind = tree[tree.OfNode(node)].archive ? "member" : "file";
      for (const CatalogNode* entry = node->firstChild; entry != nullptr; entry = entry->nextSibling)
        PutCsvRow(out, volume, entry, IsDirectoryEntry(entry) ? "directory" : fileKind);
    }
  }
}

void WriteNcduExport(Output& out, const CatalogNode* volume, std::string_view rootName) {
  out.Put("[1,2,{\"progname\":\"volix\",\"progver\":\"1.0.0\",\"timestamp\":");
  PutNumber(out, static_cast<double>(std::time(nullptr)));
  out.Put("},\n");
  if (volume != nullptr) {
    PutNcduDirectory(out, VolumeTree(volume), 0, VolumeLabel(volume));
  } else {
    out.Put("[{");
    PutJsonName(out, rootName);
    out.Put('}');
    for (const CatalogNode* each = catalog::CatalogRoot->firstChild; each != nullptr; each = each->nextSibling) {
      out.Put(",\n");
      PutNcduDirectory(out, VolumeTree(each), 0, VolumeLabel(each));
    }
    out.Put(']');
  }
  out.Put("]\n");
}

}  // namespace shell
