/*
 * Runs one level of the catalog browser as a loop: draw the menu, let NavigateList move the
 * selection and answer a key, then act on that key until Esc. Commands on the whole list are
 * handled in BrowseList itself, while those on one entry pass through EntryCommand, which needs a
 * positive selection. Opening a directory or the volume list calls BrowseList again through
 * OpenNested, so each open level is a live call with its own list and selection. The comment
 * buffer, the find state and the info box flag are globals shared by these levels.
 */
#include "browser/browser_commands.hpp"

#include <optional>
#include <string>

#include "browser/dos_shell.hpp"
#include "browser/erase.hpp"
#include "browser/find.hpp"
#include "browser/list_box.hpp"
#include "browser/list_building.hpp"
#include "browser/sort.hpp"
#include "catalog/catalog_dialogs.hpp"
#include "platform/dos.hpp"
#include "platform/keys.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "print/print_command.hpp"
#include "settings/settings.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"

using catalog::CatalogNode;

namespace browser {
namespace {

// Compared with the box's column x, which grows by one per level: a box at column 6 may still open
// one at 7, but a box at 7 opens no further.
constexpr int kDeepestLevel = 7;
// Free memory that a new comment block needs.
constexpr std::int64_t kCommentBlockBytes = 81;
// Keys without a character are coded as 128 plus their scan code, so one switch can hold them
// beside the letters.
constexpr int kLeft = 128 + platform::kScanLeft;
constexpr int kRight = 128 + platform::kScanRight;
constexpr int kF9 = 128 + platform::kScanF9;
constexpr int kF10 = 128 + platform::kScanF10;

bool MayTakeCommentBlock(const CatalogNode* node) {
  // An entry that already has a comment passes whatever memory is free; a new comment needs more
  // than 81 bytes, so 81 free is refused and 82 is enough.
  return node->comment.has_value() || platform::FreeMemory() > kCommentBlockBytes;
}

void DrawMenu() {
  shell::WriteMenuText(1, 23, "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry");
  shell::WriteMenuText(1, 24, "  Sort  Write     Volume-list  Next-find    buffer \x1b\x1a comments");
  shell::WriteMenuText(67, 24, "<ESC> to exit");
}

// Stores an edited comment: an empty text removes it; a new block needs free memory.
void StoreComment(CatalogNode* node, const std::string& text) {
  if (text.empty()) {
    node->comment.reset();
    return;
  }
  shell::ShowFreeMemory();
  if (!MayTakeCommentBlock(node)) shell::ShowLowMemory();
  else node->comment.assign(text);
}

// Edits the selected entry's comment; PgUp and PgDn store it and go on with the neighbour.
void EditComments(const EntryList& list, int x, int y, std::int64_t& selection) {
  // Checks the first entry only; neighbours reached by paging are checked in StoreComment when
  // their text is stored.
  if (!MayTakeCommentBlock(list[selection])) {
    shell::ShowLowMemory();
    return;
  }
  do {
    CatalogNode* node = list[selection];
    platform::SetTextAttribute(SelectColours());
    DrawListLine(list, x, y, selection);
    catalog::CatalogChanged = true;
    if (!InfoShown) {
      DrawInfoFrame();
      FillInfoBox(list, selection);
    }
    // Editing works on a copy, so leaving with Esc keeps the node's old comment.
    std::string text(node->comment.view());
    platform::SetTextAttribute(WindowColours());
    platform::SetCursorPos(35, 11);
    shell::EditLine(text, 90);
    if (shell::LastEditKey != platform::kKeyEsc) StoreComment(node, text);
    platform::SetWindow(1, 1, 80, 24);
    if (shell::LastEditKey == platform::kKeyCtrlA || shell::LastEditKey == platform::kKeyCtrlB) {
      // The key that ended the edit is passed on as the navigation key, so the selection moves
      // without another key press, and the loop then edits the entry it lands on.
      NavigateList(list, x, y, shell::LastEditKey, selection);
      ShowSelection(x, y, list, selection);
    }
  } while (shell::LastEditKey != platform::kKeyEnter && shell::LastEditKey != platform::kKeyEsc && selection > 0);
}

// Browses the listed children of the node one level further in, memory permitting.
void OpenNested(const CatalogNode* node, int x, int y, std::int64_t& selection) {
  const std::int64_t count = CountChildEntries(node);
  // Memory is checked before the list is built, so a level that does not fit is refused while the
  // current one stays as it was.
  if (platform::FreeMemory() <= ListBytes(count) + 1) {
    shell::ShowLowMemory();
    return;
  }
  std::optional<EntryList> nested = BuildChildList(node, count);
  if (!nested) return;
  // The nested list belongs to this call and lives until the inner BrowseList returns.
  BrowseList(*nested, x + 1, y + 1);
  // Keeps the entry number but turns its sign, as 5 to -5, the same form as the -1 BrowseList
  // starts with; the next NavigateList call receives it.
  selection = -selection;
}

bool IsArchiveName(std::string_view name) {
  return name.find(".ARC") != std::string_view::npos || name.find(".ZIP") != std::string_view::npos ||
         name.find(".LZH") != std::string_view::npos;
}

// Opens a subdirectory entry, an archive entry or a volume as a nested list.
void DisplayDirectory(const EntryList& list, int x, int y, std::int64_t& selection) {
  const CatalogNode* entry = list[selection];
  if (((entry->attributes & platform::kDirectory) == 0 && !IsArchiveName(entry->name)) || x >= kDeepestLevel) return;
  std::string path(entry->name.view());
  if ((entry->attributes & platform::kVolumeLabel) == 0) {
    const std::string_view location = entry->parent != nullptr ? entry->parent->comment.view() : std::string_view();
    // A directory node keeps its path in its comment field, so a parent with "GAMES:\OLD" and an
    // entry "CHESS" give "GAMES:\OLD\CHESS". A volume label entry is looked up by its name alone.
    path = std::string(location) + "\\" + path;
  }
  const CatalogNode* directory = catalog::FindDirectory(path);
  if (directory == nullptr) shell::ShowMessage("NO FILES CATALOGED HERE");
  else OpenNested(directory, x, y, selection);
}

void PasteComment(CatalogNode* node) {
  // Pasting an empty buffer removes the entry's comment. The catalog is marked as changed only
  // when a comment was written or removed, not after a refusal or when there was nothing to
  // remove.
  if (!CommentBuffer.empty()) {
    if (!MayTakeCommentBlock(node)) {
      shell::ShowLowMemory();
      return;
    }
    node->comment.assign(CommentBuffer);
    catalog::CatalogChanged = true;
  } else if (node->comment.has_value()) {
    node->comment.reset();
    catalog::CatalogChanged = true;
  }
}

// Carries out the commands that need a selected entry.
void EntryCommand(int key, EntryList& list, int x, int y, std::int64_t& selection) {
  CatalogNode* node = list[selection];
  switch (key) {
    case 'C': EditComments(list, x, y, selection); break;
    case 'D': DisplayDirectory(list, x, y, selection); break;
    case 'E':
      // EraseEntry renames the node in place, so the list stays valid and only this line needs
      // drawing again.
      EraseEntry(node);
      platform::SetTextAttribute(WindowColours());
      DrawListLine(list, x, y, selection);
      break;
    case ',': case '<': case kLeft: case kF9: CommentBuffer = std::string(node->comment.view()); break;
    case '.': case '>': case kRight: case kF10: PasteComment(node); break;
    default: break;
  }
}

}  // namespace

// BrowseList does not call this, so a copied comment and the find text carry over between nested
// levels.
void ResetBrowserState() {
  InfoShown = false;
  LastDrawnSelection = 0;
  PageComplete = true;
  ErasePending = false;
  CommentBuffer.clear();
  FindMode = FindNone;
  FindText.clear();
  FreeSpaceText.clear();
  FreeSpaceRequired = 0;
}

void BrowseList(EntryList& list, int x, int y) {
  std::int64_t selection = -1;
  int key;
  do {
    // Drawn on every pass because commands write their prompts over rows 23 and 24, as EraseEntry
    // does.
    DrawMenu();
    key = NavigateList(list, x, y, ' ', selection);
    switch (key) {
      case 'I':
        if (InfoShown) HideInfoBox();
        else DrawInfoFrame();
        break;
      case 'F': selection = FindDialog(list, selection); break;
      case 'O': DosShell(); break;
      case 'P':
        // A print is not started while further keys are waiting.
        if (!platform::KeyWaiting()) print::PrintCatalog(list, 40, 15);
        break;
      case 'S':
        SortDialog(list);
        // Sorting puts other entries under the same numbers, so the last drawn selection is set to
        // a value outside the entry numbers, which start at 1.
        LastDrawnSelection = -kPageLines;
        break;
      case 'W': catalog::WriteCatalogCommand(32, 15); break;
      case 'V':
        if (x < kDeepestLevel) OpenNested(catalog::CatalogRoot, x, y, selection);
        break;
      case 'N': selection = FindNext(list, selection, FindMode); break;
      default:
        // Entries are numbered from 1, so zero or a negative selection would index outside the
        // list.
        if (selection > 0) EntryCommand(key, list, x, y, selection);
        break;
    }
  } while (key != platform::kKeyEsc);
  shell::ClearArea(x, y + 1, x + 22, y + 15, settings::ScreenBackground);
}

}  // namespace browser
