#include "reader/volume_identity.hpp"

#include <unordered_map>

#include "platform/dos.hpp"
#include "platform/files.hpp"
#include "platform/screen.hpp"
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

// The catalogued directories and entries that FindDirectory and FindChild would find, looked
// up through hash indexes built once: an update costs a walk of both volumes, not a walk of
// the old volume for every directory and entry of the new one. First matches win, as there.
class CatalogIndex {
 public:
  CatalogNode* FindDirectory(std::string_view path) {
    path = path.substr(0, catalog::kCommentLength);
    const std::string_view volumePart = catalog::VolumePart(path);
    if (!built_ || volumePart != volumeName_) Build(volumePart);
    const auto found = directories_.find(path);
    return found == directories_.end() ? nullptr : found->second;
  }

  CatalogNode* FindChild(std::string_view name, CatalogNode* directory) {
    auto [index, fresh] = children_.try_emplace(directory);
    if (fresh)
      for (CatalogNode* child = directory->firstChild; child != nullptr; child = child->nextSibling)
        index->second.try_emplace(child->name.view(), child);
    const auto found = index->second.find(name);
    return found == index->second.end() ? nullptr : found->second;
  }

 private:
  void Build(std::string_view volumePart) {
    built_ = true;
    volumeName_ = volumePart;
    directories_.clear();
    const CatalogNode* volume = catalog::FindChild(volumePart, catalog::CatalogRoot);
    if (volume == nullptr) return;
    for (CatalogNode* child = volume->firstChild; child != nullptr; child = child->nextSibling)
      if (child->comment) directories_.try_emplace(child->comment.view(), child);
  }

  bool built_ = false;
  std::string volumeName_;
  // Keys are views of the old nodes' own paths and names, which stay put during the update.
  std::unordered_map<std::string_view, CatalogNode*> directories_;
  std::unordered_map<const CatalogNode*, std::unordered_map<std::string_view, CatalogNode*>> children_;
};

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
  if (shell::LastEditKey == 27) return false;
  std::string label = shell::UpperCaseText(typed + ":");
  if (label == ":") label = FirstFreeSerialLabel();
  platform::WriteAt(label, 14, 41, attribute);
  platform::WriteAt("Write label to disk? (Y/N)", 16, 19, attribute);
  char key;
  do key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
  while (key != 'Y' && key != 'N' && key != 27);
  if (key == 27) return false;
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
  CatalogIndex index;
  for (CatalogNode* directory = volume->firstChild; directory != nullptr; directory = directory->nextSibling) {
    CatalogNode* oldDirectory = index.FindDirectory(volumeName + std::string(directory->comment.view()));
    if (oldDirectory == nullptr) continue;
    for (CatalogNode* entry = directory->firstChild; entry != nullptr; entry = entry->nextSibling)
      if (CatalogNode* oldEntry = index.FindChild(entry->name, oldDirectory))
        entry->comment = std::move(oldEntry->comment);  // also no comment: a fresh reader's note goes
  }
  if (CatalogNode* old = catalog::FindChild(volumeName, catalog::CatalogRoot)) catalog::FreeSubtree(old);
}

void PrefixVolumePaths(CatalogNode* volume) {
  const std::string volumeName(volume->name.view());
  for (CatalogNode* directory = volume->firstChild; directory != nullptr; directory = directory->nextSibling)
    directory->comment.assign(volumeName + std::string(directory->comment.view()));
}

}  // namespace reader
