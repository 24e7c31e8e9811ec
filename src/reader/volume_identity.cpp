#include "reader/volume_identity.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/dos.hpp"
#include "platform/files.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "reader/archives/archive_common.hpp"
#include "reader/directory_scan.hpp"
#include "reader/read_disks_screen.hpp"
#include "settings/settings.hpp"
#include "shell/io_errors.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using catalog::CatalogNode;
using settings::Settings;

namespace reader {
namespace {

std::uint8_t WindowAttribute() { return settings::ColourAttribute(settings::WindowBackground, settings::WindowText); }

std::uint8_t BlinkingAttribute() { return static_cast<std::uint8_t>(WindowAttribute() + 128); }

// autoDiskName, the number with at least three digits, and the colon.
std::string SerialLabel(int number) {
  std::string digits = std::to_string(number);
  if (number < 10) digits = "00" + digits;
  else if (number < 100) digits = "0" + digits;
  return Settings.autoDiskName + digits + ":";
}

// The first serial label that no volume of the catalog carries yet: gaps left by deleted
// volumes are filled again.
std::string FirstFreeSerialLabel() {
  int number = 0;
  std::string label;
  do label = SerialLabel(++number);
  while (catalog::FindChild(label, catalog::CatalogRoot) != nullptr);
  return label;
}

// Old nodes under their keys, handed out in chain order and each only once: the k-th node
// taken under a key is the k-th of the chain that carries it, so that names and paths that
// repeat (members cut to 12 characters, deep paths cut to 80) still pair up one to one. The
// keys are views of the old nodes' own names and paths, which stay put during the update. All
// nodes are added before the first is taken.
class NodesByKey {
 public:
  void Add(std::string_view key, CatalogNode* node) {
    const auto slot = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back({node, kNone});
    const auto [run, fresh] = runs_.try_emplace(key, Run{slot, slot});
    if (fresh) return;
    slots_[run->second.last].next = slot;
    run->second.last = slot;
  }
  CatalogNode* Take(std::string_view key) {
    const auto run = runs_.find(key);
    if (run == runs_.end() || run->second.first == kNone) return nullptr;
    const Slot& slot = slots_[run->second.first];
    run->second.first = slot.next;
    return slot.node;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Slot {
    CatalogNode* node;
    std::uint32_t next;  // the next slot of the same key
  };
  struct Run {
    std::uint32_t first, last;  // the next slot to hand out and the last one added
  };
  std::vector<Slot> slots_;
  std::unordered_map<std::string_view, Run> runs_;
};

// The old volume's directories by path, in the volume that FindDirectory would search: the
// volume part of the path given, which is the new volume's name unless that name holds more
// than one colon.
class OldDirectories {
 public:
  CatalogNode* Take(std::string_view path) {
    path = path.substr(0, catalog::kCommentLength);
    const std::string_view volumePart = catalog::VolumePart(path);
    if (!built_ || volumePart != volumeName_) Build(volumePart);
    return directories_.Take(path);
  }

 private:
  void Build(std::string_view volumePart) {
    built_ = true;
    volumeName_ = volumePart;
    directories_ = NodesByKey{};
    const CatalogNode* volume = catalog::FindChild(volumePart, catalog::CatalogRoot);
    if (volume == nullptr) return;
    for (CatalogNode* child = volume->firstChild; child != nullptr; child = child->nextSibling)
      if (child->comment) directories_.Add(child->comment.view(), child);
  }

  bool built_ = false;
  std::string volumeName_;
  NodesByKey directories_;
};

// Gives the new entry the old entry's comment. A damage note is a finding of the read, not
// the user's: where the old entry had no comment the fresh note stays, and an old note goes
// when the new read found the archive sound.
void CarryComment(CatalogNode* entry, CatalogNode* old) {
  if (!old->comment || IsDamageNote(old->comment.view())) return;
  entry->comment = std::move(old->comment);
}

bool InNameOrder(const CatalogNode* parent) {
  const CatalogNode* child = parent->firstChild;
  if (child == nullptr) return true;
  for (const CatalogNode* next = child->nextSibling; next != nullptr; child = next, next = next->nextSibling)
    if (catalog::NameLess(next->name, child->name)) return false;
  return true;
}

// Gives each entry of the directory the comment of the entry of the old directory that it
// pairs with: the k-th entry of a name takes the k-th old one of that name.
void CarryComments(CatalogNode* directory, CatalogNode* oldDirectory) {
  // The directory read just now is in name order, as every read inserts its entries sorted;
  // the old one may have been sorted otherwise in the browser.
  if (InNameOrder(oldDirectory)) {
    // Chains in name order, as the catalog keeps them, pair up in one walk of both.
    CatalogNode* old = oldDirectory->firstChild;
    // In a tree that did not change, the entry of the same name comes next in both.
    for (CatalogNode* entry = directory->firstChild; entry != nullptr && old != nullptr; entry = entry->nextSibling) {
      if (!catalog::NodeName::Same(old->name, entry->name)) {
        while (old != nullptr && catalog::NameLess(old->name, entry->name)) old = old->nextSibling;
        if (old == nullptr || !catalog::NodeName::Same(old->name, entry->name)) continue;
      }
      CarryComment(entry, old);
      old = old->nextSibling;
    }
    return;
  }
  // A map of its own for each directory: clearing one sized for a large directory would cost
  // its whole size again for every small one after it.
  NodesByKey oldEntries;
  for (CatalogNode* entry = oldDirectory->firstChild; entry != nullptr; entry = entry->nextSibling)
    oldEntries.Add(entry->name, entry);
  for (CatalogNode* entry = directory->firstChild; entry != nullptr; entry = entry->nextSibling)
    if (CatalogNode* oldEntry = oldEntries.Take(entry->name)) CarryComment(entry, oldEntry);
}

}  // namespace

bool ReadVolume(CatalogNode* volume, const std::string& source) {
  catalog::CatalogOutOfMemory = false;
  // A failure left pending by earlier work is reported on its own, so that it is neither
  // taken for a failure of this read nor kept from it.
  shell::CheckIO();
  if (!PathMode) platform::ChangeDirectory(source + ":\\");
  else if (!source.empty()) platform::ChangeDirectory(source);
  if (shell::CheckIO()) return false;
  ReadVolumeIdentity(volume);
  const std::string_view name = volume->name;
  platform::WriteAt(name == ":" ? std::string_view("<no volume label>") : name.substr(0, name.size() - 1), 16, 24,
                    WindowAttribute());
  ScanTree(volume, "");
  if (catalog::CatalogOutOfMemory) {
    shell::ShowLowMemory();
    return false;
  }
  return true;
}

bool LabelDialog(CatalogNode* volume) {
  const std::uint8_t attribute = WindowAttribute();
  shell::ClearArea(12, 12, 67, 19, settings::WindowBackground);
  const std::string_view name = volume->name;
  platform::WriteAt(name == ":" ? "This volume has no label" : "Current volume label is " + std::string(name), 12,
                    13, attribute);
  platform::WriteAt("Enter a new label name or press <ENTER>", 13, 13, attribute);
  platform::WriteAt("to generate a unique label: ", 14, 13, attribute);
  shell::DrawAttribute = attribute;
  platform::SetCursorPos(41, 14);
  std::string typed;
  shell::EditLine(typed, static_cast<int>(kVolumeLabelLength));
  if (shell::LastEditKey == platform::kKeyEsc) return false;
  std::string label = shell::UpperCaseText(typed + ":");
  if (label == ":") label = FirstFreeSerialLabel();
  platform::WriteAt(label, 14, 41, attribute);
  platform::WriteAt("Write label to disk? (Y/N)", 16, 19, attribute);
  char key;
  do key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
  while (key != 'Y' && key != 'N' && key != platform::kKeyEsc);
  if (key == platform::kKeyEsc) return false;
  if (key == 'Y') WriteVolumeLabel(label);
  volume->name = label;
  return true;
}

void WriteVolumeLabel(std::string_view text) {
  platform::WriteAt("   Writing label to disk   ", 16, 19, BlinkingAttribute());
  const std::string label = shell::FitText(text.substr(0, text.find(':')), static_cast<int>(kVolumeLabelLength));
  std::string existing;
  const int code = FindLabel(existing) ? platform::RenameVolumeLabel(label) : platform::CreateVolumeLabel(label);
  // A disk that refuses the label (write-protected, or a directory that has no label) is
  // told with the cause; the catalog name is set all the same.
  if (code != 0) platform::SetIOResult(code);
  shell::CheckIO();
}

void UpdateVolume(CatalogNode* volume) {
  platform::WriteAt("Updating volume...", 16, 31, BlinkingAttribute());
  const std::string volumeName(volume->name.view());
  if (CatalogNode* old = catalog::FindChild(volumeName, catalog::CatalogRoot)) volume->comment = std::move(old->comment);
  OldDirectories oldDirectories;
  for (CatalogNode* directory = volume->firstChild; directory != nullptr; directory = directory->nextSibling) {
    CatalogNode* oldDirectory = oldDirectories.Take(volumeName + std::string(directory->comment.view()));
    if (oldDirectory != nullptr) CarryComments(directory, oldDirectory);
  }
  if (CatalogNode* old = catalog::FindChild(volumeName, catalog::CatalogRoot)) catalog::FreeSubtree(old);
}

void PrefixVolumePaths(CatalogNode* volume) {
  const std::string volumeName(volume->name.view());
  for (CatalogNode* directory = volume->firstChild; directory != nullptr; directory = directory->nextSibling)
    directory->comment.assign(volumeName + std::string(directory->comment.view()));
}

}  // namespace reader
