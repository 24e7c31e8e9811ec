/*
 * Runs the screen as a loop that redraws the choices, takes one key and then picks a source, opens
 * the label dialog or reads a disk. ReadDisk builds each volume in a node outside the catalog, has
 * it named, settles name clashes, and only then completes its paths and inserts it. PathMode and
 * VolumePath tell the reading code how to treat the source, while LastVolumeRead and
 * ReadStartDirectory outlive a single read. Reading changes the current directory, so the one
 * saved at the start is restored at the end.
 */
#include "reader/read_disks_screen.hpp"

#include "catalog/tree.hpp"
#include "platform/box_volume.hpp"
#include "platform/cp437.hpp"
#include "platform/dos.hpp"
#include "platform/dos_names.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "reader/directory_scan.hpp"
#include "reader/volume_identity.hpp"
#include "settings/settings.hpp"
#include "shell/io_errors.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;
using catalog::CatalogNode;
using settings::Settings;

namespace reader {
namespace {


std::uint8_t WindowAttribute() { return settings::ColourAttribute(settings::WindowBackground, settings::WindowText); }

// Takes the column before the row, the reverse of platform::WriteAt.
void Write(std::string_view text, int column, int row) { platform::WriteAt(text, row, column, WindowAttribute()); }

// Drawn once per visit, with the values left blank; DrawChoices fills them in from column 29 on
// every round.
void DrawFrame() {
  Write("┌─────────────────────────────────────────────────────────┐"_cp, 10, 4);
  Write("│                 Read disks into catalog                 │"_cp, 10, 5);
  Write("│                                                         │"_cp, 10, 6);
  Write("│  Catalog file  :                                        │"_cp, 10, 7);
  Write("│  Last Vol. Read:                                        │"_cp, 10, 8);
  Write("│  Source drive  :                                        │"_cp, 10, 9);
  Write("├─────────────────────────────────────────────────────────┤"_cp, 10, 10);
  for (int row = 11; row <= 19; ++row) Write("│                                                         │"_cp, 10, row);
  Write("└─────────────────────────────────────────────────────────┘"_cp, 10, 20);
}

// The box drive that the source names, if any: 0 is A:.
int BoxDrive(const std::string& source) {
  // Rejects an empty source before its first character is used, and "*", which names no drive. "B"
  // gives 1 if that drive is a box, otherwise -1.
  if (source.size() != 1 || source == "*" || !platform::DriveBox(source[0] - 'A')) return -1;
  return source[0] - 'A';
}

// Row 11: the image in the source drive when that drive is a box of images, blank otherwise.
void DrawBoxLine(const std::string& source) {
  constexpr std::size_t kWidth = 55;  // columns 12 to 66, inside the frame
  std::string line;
  if (const int drive = BoxDrive(source); drive >= 0) {
    const platform::BoxContents box = *platform::DriveBox(drive);
    line = "In drive: ";
    if (box.imageName.empty()) {
      line += "<empty>";
    } else {
      const std::string place = " (" + std::to_string(box.position) + " of " + std::to_string(box.count) + ")";
      // The image name gives way so that the position stays visible: with " (3 of 12)" it gets 55
      // - 10 - 10 = 35 characters. The comparison comes first because the unsigned subtraction
      // would wrap around.
      const std::size_t room = kWidth > line.size() + place.size() ? kWidth - line.size() - place.size() : 0;
      line += platform::HostNameToCp437(box.imageName).substr(0, room) + place;
    }
  }
  Write(shell::FitText(line, static_cast<int>(kWidth)), 12, 11);
}

void DrawChoices(const std::string& source) {
  Write(catalog::CurrentCatalogName, 29, 7);
  Write(shell::FitText(LastVolumeRead, 12), 29, 8);
  Write(source, 29, 9);
  DrawBoxLine(source);
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(65, 24, "<ESC> to exit");
  shell::ClearArea(13, 12, 66, 19, settings::WindowBackground);
  Write("Press A-D to select source drive │ '#' to Change Label"_cp, 12, 13);
  Write("Press <ENTER> to begin reading source diskette", 12, 15);
  Write("      Exclude mask:         ", 20, 17);
  Write("      Include mask:         ", 20, 18);
  Write("      Archive read:         ", 20, 19);
  // Both texts are nine characters wide, so either one fully covers the other.
  const auto state = [](bool on) { return on ? " Active  " : " Inactive"; };
  Write(state(Settings.excludeActive), 39, 17);
  Write(state(Settings.includeActive), 39, 18);
  Write(state(Settings.archiveRead), 39, 19);
}

// "#": the label dialog on the disk in the source drive. Only a label written with Y remains.
void ChangeLabel(const std::string& source) {
  const int drive = platform::CurrentDrive();
  // The label calls work on the disk in the current drive, so the source has to become current
  // first. On failure nothing has been allocated yet.
  platform::ChangeDirectory(source + ":\\");
  if (shell::CheckIO()) return;
  // A scratch node that only carries the name into and out of the dialog. It never enters the
  // catalog, so it is freed here whatever the dialog returned.
  CatalogNode* volume = catalog::NewNode();
  ReadVolumeIdentity(volume);
  LabelDialog(volume);
  catalog::FreeSubtree(volume);
  Write(" ", 29, 9);
  // Goes back by drive letter alone, 2 giving "C:"; the full start directory is restored when
  // ReadDisksScreen ends.
  platform::ChangeDirectory(std::string(1, static_cast<char>('A' + drive)) + ":");
}

// The path to read as a volume, typed at the path prompt. A path that names a drive, or
// starts with a letter, is upper-cased.
std::string AskVolumePath() {
  Write("Enter COMPLETE PATH to be assigned as VOLUME", 18, 13);
  Write(" -> ", 13, 15);
  shell::DrawAttribute = WindowAttribute();
  platform::SetCursorPos(17, 15);
  std::string path;
  shell::EditLine(path, kVolumePathLength);
  const bool letterFirst = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // "b:\games" becomes "B:\GAMES", while "\games" stays as typed.
  if ((path.size() > 1 && path[1] == ':') || letterFirst) path = shell::UpperCaseText(path);
  return path;
}

// One round of the prompt for a volume whose name is already in the catalog; false on Esc.
bool SettleClash(CatalogNode* volume, const std::string& source) {
  platform::SetTextColour(Settings.colours[settings::WindowText]);
  shell::ClearArea(13, 12, 66, 19, settings::WindowBackground);
  const std::string name(volume->name.view());
  Write("Volume " + name + " already exists.", 13, 12);
  Write("U: Update " + name + " in " + catalog::CurrentCatalogName, 13, 14);
  Write("L: Label diskette in drive " + source, 13, 15);
  // True means that ReadDisk looks the name up again. After L the new name may clash too, or the
  // dialog may have been left with Esc; after U the old volume is gone from the catalog, and other
  // keys simply bring the prompt back.
  switch (shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()))) {
    case 'L': LabelDialog(volume); return true;
    case 'U': UpdateVolume(volume); return true;
    case platform::kKeyEsc: return false;
    default: return true;
  }
}

}  // namespace

// The source is a copy, so the typed path can replace "*" here while the screen keeps "*" and asks
// for a path again on the next Enter.
std::optional<std::string> ReadDisk(std::string source) {
  PathMode = false;
  shell::ClearArea(12, 12, 67, 19, settings::WindowBackground);
  if (source == "*") {
    PathMode = true;
    VolumePath = AskVolumePath();
    // ReadVolume changes to this path as it stands because PathMode is set. If it is empty, the
    // current directory is read.
    source = VolumePath;
  }
  shell::ClearArea(13, 12, 66, 19, settings::WindowBackground);
  Write("Reading Volume in drive " + source.substr(0, 1) + ":", 26, 13);
  Write("Volume   : ", 13, 16);
  Write("Directory: ", 13, 15);
  CatalogNode* volume = catalog::NewNode();
  std::optional<std::string> result;
  if (ReadVolume(volume, source)) {
    shell::ShowFreeMemory();
    // A name of just ":" means the disk has no label. Leaving the dialog with Esc makes ok false,
    // which also skips the clash check.
    bool ok = volume->name.view() != ":" || LabelDialog(volume);
    while (ok && catalog::FindChild(volume->name, catalog::CatalogRoot) != nullptr) ok = SettleClash(volume, source);
    // Taken after the dialogs, so a new name is the one reported, and set even if the user then
    // gave up and the volume is discarded.
    result = volume->name.view() == ":" ? std::string("<no label>") : std::string(volume->name.view());
    if (ok && volume->name.view() != ":" && !catalog::CatalogOutOfMemory) {
      // Must follow SettleClash, since UpdateVolume pairs directories by paths that are still
      // relative and adds the volume name itself.
      PrefixVolumePaths(volume);
      catalog::InsertChildSorted(volume, catalog::CatalogRoot);
      catalog::CatalogChanged = true;
      // The catalog owns the node now; clearing the pointer keeps the FreeSubtree below for
      // volumes that were not inserted.
      volume = nullptr;
    }
  }
  if (volume != nullptr) catalog::FreeSubtree(volume);
  PathMode = false;
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  return result;
}

// ScanPattern and LastVolumeRead are empty strings until this runs, so it has to come before the
// first read.
void ResetReaderState() {
  ScanPattern = "*.*";
  LastVolumeRead = "<none>";
  PathMode = false;
  ReadStartDirectory.clear();
}

void ReadDisksScreen() {
  shell::ShowFreeMemory();
  const std::string startDirectory = platform::CurrentDirectory();
  ReadStartDirectory = startDirectory;
  std::string source;
  DrawFrame();
  int key;
  // Esc ends the loop only if no further key is waiting.
  do {
    shell::ShowFreeMemory();
    platform::SetTextAttribute(WindowAttribute());
    DrawChoices(source);
    key = static_cast<unsigned char>(shell::UpCaseChar(static_cast<char>(shell::GetFreshKey())));
    // Any letter is accepted, not just the A to D of the prompt; a drive that cannot be entered
    // shows up when it is read or relabelled.
    if ((key >= 'A' && key <= 'Z') || key == '*') {
      source = std::string(1, static_cast<char>(key));
    } else if (key == '#' && !source.empty() && source != "*") {
      ChangeLabel(source);
      key = 0;
    } else if (key == platform::kKeyEnter && !source.empty()) {
      // A failed read returns nothing and leaves the last volume shown. Otherwise the closing
      // colon is cut, "GAMES:" becoming "GAMES", except from "<no label>", which has none.
      if (const std::optional<std::string> read = ReadDisk(source))
        LastVolumeRead = *read == "<no label>" ? *read : read->substr(0, read->size() - 1);
      // However the read ended, the next image of a box goes in, as the user swaps diskettes.
      if (const int drive = BoxDrive(source); drive >= 0) platform::NextDiskette(drive);
    }
  } while (key != platform::kKeyEsc || platform::KeyWaiting());
  ReadStartDirectory.clear();
  platform::ChangeDirectory(startDirectory);
  // A start directory that has gone meanwhile is told here, not by the next file operation.
  shell::CheckIO();
  shell::ClearArea(10, 4, 70, 20, settings::ScreenBackground);
}

}  // namespace reader
