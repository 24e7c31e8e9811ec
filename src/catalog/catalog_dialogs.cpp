#include "catalog/catalog_dialogs.hpp"

#include <span>
#include <string>
#include <string_view>

#include "catalog/catalog_file.hpp"
#include "catalog/tree.hpp"
#include "platform/cp437.hpp"
#include "platform/files.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/io_errors.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;
using settings::Settings;

namespace catalog {
namespace {

void ShowOutOfMemory() { shell::ShowMessage(" NOT ENOUGH MEMORY TO READ THIS CATALOG "); }

std::uint8_t WindowAttribute() { return settings::ColourAttribute(settings::WindowBackground, settings::WindowText); }

std::uint8_t BlinkingWindowAttribute() { return static_cast<std::uint8_t>(WindowAttribute() + 128); }

// The message lines of the dialogs: blank, with the exit hint at the column.
void ShowDialogMenu(std::string_view hint, int column) {
  shell::ShowFreeMemory();
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(column, 24, hint);
}

// Draws the frame of a dialog, one line a row from the row down.
void DrawFrame(std::span<const std::string_view> lines, int column, int row) {
  shell::DrawAttribute = WindowAttribute();
  shell::WriteLines(lines, column, row, shell::DrawAttribute);
}

// The Read and Write dialogs: their message lines, and the frame with its title and the
// prompt, which ends in the catalog name in use fitted to 12 characters.
void DrawNameDialog(std::string_view title, std::string_view promptText, int column, int row) {
  ShowDialogMenu("<ESC> to exit", 33);
  std::string prompt(promptText);
  prompt += shell::FitText(CurrentCatalogName, 12);
  prompt += ") │"_cp;
  const std::string_view frame[] = {
      title,
      "│                                            │"_cp,
      prompt,
      "│ -->                                        │"_cp,
      "│                                            │"_cp,
      "│                                            │"_cp,
      "└────────────────────────────────────────────┘"_cp,
  };
  DrawFrame(frame, column, row);
}

// Runs the line editor on an empty text in the name field of a dialog.
std::string EditCatalogName(int column, int row) {
  platform::SetTextColour(Settings.colours[settings::WindowText]);
  platform::SetBackground(Settings.colours[settings::WindowBackground]);
  platform::SetCursorPos(column + 6, row + 3);
  std::string typed;
  shell::EditLine(typed, 39);
  return typed;
}

void WriteBlinking(std::string_view text, int column, int row) {
  platform::WriteAt(text, row, column, BlinkingWindowAttribute());
}

void ClearDialog(int column, int row) { shell::ClearArea(column, row, column + 45, row + 6, settings::ScreenBackground); }

}  // namespace

const FileReport kScreenReport{shell::ShowFreeMemory, shell::CheckIO, ShowOutOfMemory};

bool SaveChangesPrompt(int column, int row) {
  bool answer = true;
  if (CatalogChanged) {
    ShowDialogMenu("<ESC> to abort", 34);
    static constexpr std::string_view kFrame[] = {
        "┌────────────────────────────────────────────┐"_cp,
        "│                                            │"_cp,
        "│ Changes have been made to the current      │"_cp,
        "│ catalog-- do you wish to save it to disk   │"_cp,
        "│ before continuing? (Y/N)                   │"_cp,
        "│                                            │"_cp,
        "└────────────────────────────────────────────┘"_cp,
    };
    DrawFrame(kFrame, column, row);
    WriteBlinking("(Y/N)", column + 21, row + 4);
    char key;
    do key = shell::UpCaseChar(static_cast<char>(platform::GetKey()));
    while (key != platform::kKeyEsc && key != 'Y' && key != 'N');
    if (key == platform::kKeyEsc) {
      answer = false;
    } else if (key == 'Y') {
      // A save that failed or was left with Esc goes back, so that the changes are not lost
      // behind the user's back; N is the answer that lets them go.
      WriteCatalogCommand(column, row);
      answer = !CatalogChanged;
    }
  }
  ClearDialog(column, row);
  return answer;
}

void WriteCatalogCommand(int column, int row) {
  DrawNameDialog("┌────────── Write Catalog to disk ───────────┐"_cp, "│ Enter catalog name (default= "_cp, column, row);
  const std::string typed = EditCatalogName(column, row);
  if (shell::LastEditKey != platform::kKeyEsc) {
    if (!typed.empty()) CurrentCatalogName = typed;
    platform::SetCursorPos(column + 6, row + 3);
    platform::WriteText(CurrentCatalogName);
    platform::TextFile file;
    // Another writer's catalog is not thrown away unasked; N keeps it and the save has failed.
    if (platform::ChangedSince(CatalogFileStamp, CurrentCatalogName) &&
        !shell::AskOnMessageLines("CATALOG FILE CHANGED ON DISK - OVERWRITE ? (Y/N)")) {
      CatalogIOError = true;
    } else {
      WriteBlinking("Writing catalog to disk...", column + 10, row + 5);
      file.Create(CurrentCatalogName);
      CatalogIOError = shell::CheckIO();
    }
    if (file.IsOpen()) {
      WriteCatalogChain(CatalogRoot, file, kScreenReport);
      // The old file is replaced only here, when the new one is complete: a failure of
      // that step is a failed save as much as a failed line.
      file.Close();
      if (CatalogIOError) platform::TakeIOResult();
      else CatalogIOError = shell::CheckIO();
      if (!CatalogIOError) {
        CatalogChanged = false;
        CatalogFileStamp = file.Stamp();
      }
    }
  }
  ClearDialog(column, row);
}

void StartNewCatalog() {
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(30, 23, "...one moment please...");
  NewCatalog();
}

void ReadCatalogCommand(int column, int row) {
  CatalogIOError = false;
  CatalogOutOfMemory = false;
  if (SaveChangesPrompt(column, row)) {
    StartNewCatalog();
    CatalogFileStamp = {};
    bool done = false;
    while (!done) {
      DrawNameDialog("┌────────── Read Catalog from disk ──────────┐"_cp, "│  Enter catalog name (default="_cp, column, row);
      const std::string typed = EditCatalogName(column, row);
      if (shell::LastEditKey == platform::kKeyEsc) break;
      if (!typed.empty() && typed != " ") CurrentCatalogName = typed;
      CurrentCatalogName = shell::UpperCaseText(CurrentCatalogName);
      platform::SetCursorPos(column + 6, row + 3);
      platform::WriteText(CurrentCatalogName);
      platform::SetTextColour(Settings.colours[settings::WindowText] + 128);
      platform::TextFile file;
      file.OpenRead(CurrentCatalogName);
      if (file.IsOpen()) {
        platform::SetCursorPos(column + 10, row + 5);
        platform::WriteText("Reading catalog from disk...");
        ReadCatalogChain(CatalogRoot, file, kScreenReport);
        CatalogFileStamp = file.Stamp();
        file.Close();
        done = true;
      } else {
        platform::TakeIOResult();  // a file that does not open is a new catalog, not an error
        platform::SetCursorPos(column + 15, row + 5);
        platform::WriteText("New File? (Y/N)");
        char key;
        do key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
        while (key != 'Y' && key != 'N');
        done = key == 'Y';
        // The new catalog's file is none yet: one that appears meanwhile is another writer's.
        if (done) CatalogFileStamp = platform::StampOf(CurrentCatalogName);
      }
    }
    if (CatalogIOError || CatalogOutOfMemory) {
      StartNewCatalog();
      CatalogFileStamp = {};
    }
    platform::TakeIOResult();
  }
  ClearDialog(column, row);
}

}  // namespace catalog
