#include "reader/directory_scan.hpp"

#include <chrono>

#include "catalog/catalog_file.hpp"
#include "platform/dos.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "reader/archives/arc_reader.hpp"
#include "reader/archives/lzh_reader.hpp"
#include "reader/archives/zip_reader.hpp"
#include "reader/masks.hpp"
#include "reader/read_disks_screen.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using catalog::CatalogNode;

namespace reader {
namespace {

constexpr std::size_t kLabelLength = 11;

// The entry node of one listed entry.
CatalogNode* NewEntryNode(const platform::SearchRecord& record, std::string_view name) {
  CatalogNode* entry = catalog::NewNode();
  entry->name = name;
  entry->attributes = record.attributes;
  entry->size = (record.attributes & platform::kDirectory) ? -1.0 : static_cast<double>(record.size);
  entry->date = record.date;
  return entry;
}

// Shows the screen as the walk has drawn it, a few times a second: the progress stays live on
// a terminal without costing the walk its speed.
void PresentProgress() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point lastShown;
  const Clock::time_point now = Clock::now();
  if (now - lastShown < std::chrono::milliseconds(100)) return;
  lastShown = now;
  platform::PresentScreen();
}

}  // namespace

bool FindLabel(std::string& name) {
  return QuietCall([&] { return platform::FindVolumeLabel(name); }) == 0;
}

double ReadFreeSpace() {
  const platform::Geometry geometry = platform::DriveGeometry();
  return static_cast<double>(geometry.sectorsPerCluster) * static_cast<double>(geometry.bytesPerSector) *
         static_cast<double>(platform::DriveFreeClusters());
}

void ReadVolumeIdentity(CatalogNode* volume) {
  if (PathMode) {
    volume->name = VolumePath + ":";
    volume->size = 0;
  } else {
    std::string label;
    if (FindLabel(label)) {
      label.resize(std::min(label.size(), kLabelLength));
      // Blanks and control characters pad the label field; blanks inside it stay.
      while (!label.empty() && static_cast<std::uint8_t>(label.back()) < 0x21) label.pop_back();
      label = catalog::LineSafeText(label);
    } else {
      label.clear();
    }
    volume->name = label + ":";
    volume->size = ReadFreeSpace();
  }
  volume->attributes = catalog::kVolumeAttributes;
  volume->date = 0;
}

Archive ArchiveKind(std::string_view name) {
  if (!settings::Settings.archiveRead) return Archive::None;
  // One look at what follows each point; of several kinds in one name, ARC wins, then ZIP.
  bool arc = false, zip = false, lzh = false;
  for (std::size_t at = name.find('.'); at != std::string_view::npos && name.size() - at > 3; at = name.find('.', at + 1)) {
    const std::string_view kind = name.substr(at + 1, 3);
    arc = arc || kind == "ARC";
    zip = zip || kind == "ZIP";
    lzh = lzh || kind == "LZH";
  }
  return arc ? Archive::Arc : zip ? Archive::Zip : lzh ? Archive::Lzh : Archive::None;
}

void ScanDirectory(CatalogNode* directory) {
  // The whole listing is taken first and then inserted in one pass: the same chain as one
  // sorted insertion per entry, without walking the chain for each.
  catalog::NodeBatch entries;
  platform::SearchRecord record;
  const bool pendingBefore = platform::PendingIOResult() != 0;
  int code = platform::FindFirstEntry(ScanPattern, kScanAttributes, record);
  // The memory line is drawn once, after the listing: nothing shows the screen while it is
  // taken, so the line shows the figure after the last entry as when drawn after each.
  std::int64_t freeAfterLast = 0;
  bool added = false;
  while (code == 0 && platform::FreeMemory() > kScanMemoryReserve) {
    std::string_view name = record.name;
    name = name.substr(0, std::min(name.find('\0'), catalog::kNameLength));
    const bool accepted = (record.attributes & platform::kDirectory) || PassesMasks(name);
    if (accepted && !name.starts_with('.')) {
      entries.Add(NewEntryNode(record, name));
      freeAfterLast = platform::FreeMemory();
      added = true;
    }
    code = platform::FindNextEntry(record);
  }
  if (added) shell::ShowFreeMemory(freeAfterLast);
  // The end of the listing, or a directory that cannot be read, is no error of the read.
  if (!pendingBefore) platform::TakeIOResult();
  catalog::InsertChildrenSorted(entries, directory);
  // A listing cut short at the reserve leaves the directory incomplete, so the reserve itself
  // already counts as short of memory.
  if (platform::FreeMemory() <= kScanMemoryReserve) catalog::CatalogOutOfMemory = true;
}

void ScanTree(CatalogNode* volume, const std::string& path) {
  const platform::TreeWalk walk;
  CatalogNode* directory = catalog::NewNode();
  directory->comment.assign(path);
  platform::WriteAt(shell::FitText(path, 43), 15, 24,
                    settings::ColourAttribute(settings::WindowBackground, settings::WindowText));
  catalog::InsertChildSorted(directory, volume);
  shell::ShowFreeMemory();
  PresentProgress();
  ScanDirectory(directory);
  for (CatalogNode* entry = directory->firstChild; entry != nullptr; entry = entry->nextSibling) {
    const std::string_view name = entry->name;
    if (entry->attributes & platform::kDirectory) {
      // A subdirectory that cannot be entered is left out: the walk neither lists the wrong
      // directory nor climbs with ".." from a place it never went down to.
      if (QuietCall([&] { return platform::ChangeDirectory(name); }) != 0) continue;
      ScanTree(volume, path + "\\" + std::string(name));
      platform::ChangeDirectory("..");
      continue;
    }
    switch (ArchiveKind(name)) {
      case Archive::Arc: ReadArcMembers(volume, path, entry); break;
      case Archive::Zip: ReadZipMembers(volume, path, entry); break;
      case Archive::Lzh: ReadLzhMembers(volume, path, entry); break;
      case Archive::None: break;
    }
  }
}

}  // namespace reader
