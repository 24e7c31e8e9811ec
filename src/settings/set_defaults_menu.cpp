#include "settings/set_defaults_menu.hpp"

#include <string>
#include <string_view>

#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "print/print_settings_editor.hpp"
#include "settings/colour_editor.hpp"
#include "settings/def_file.hpp"
#include "settings/mask_editor.hpp"
#include "settings/settings.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

namespace settings {
namespace {

constexpr std::uint8_t kStatusAttribute = 0x0F;  // white on black, whatever the colours
constexpr int kMemoryLineColumn = 60;
constexpr int kNameLength = 40;
constexpr int kAutoDiskNameLength = 5;
// The rectangle that the mask and print-settings editors draw in.
constexpr int kEditorLeft = 45, kEditorTop = 3, kEditorRight = 79, kEditorBottom = 18;

std::string_view SwitchState(bool on) { return on ? "ON   " : "OFF   "; }

void WriteStatus(std::string_view text, int row, int column) {
  platform::WriteAt(text, row, column, kStatusAttribute);
}

// Each row is written wide enough to erase a longer earlier value; the default catalog stops
// short of the memory line, which keeps its place however long the name is.
void DrawStatusRows() {
  WriteStatus(shell::FitText("Default catalog: " + Settings.defaultCatalog, kMemoryLineColumn - 1), 2, 1);
  WriteStatus(shell::FitText("Active DEF-File: " + Settings.defFileName, platform::kScreenColumns), 3, 1);
  WriteStatus("AutoDisk# Name : " + shell::FitText(Settings.autoDiskName, kAutoDiskNameLength), 4, 1);
  WriteStatus(std::string("Archive-read: ").append(SwitchState(Settings.archiveRead)), 5, 1);
  WriteStatus(std::string("Title Screen: ").append(SwitchState(Settings.titleScreen)), 5, 20);
  WriteStatus(std::string("auto-Sort: ").append(SwitchState(Settings.autoSort)), 6, 1);
  WriteStatus("Colors:", 12, 1);
}

void DrawScreen() {
  shell::ShowFreeMemory();
  shell::WriteMenuText(1, 23, " Colors  cat-Filename  Def-file  Title-screen  Print-set  Mask-set  auto-Name");
  shell::WriteMenuText(1, 24, " Read-defaults  Write-defaults  auto-Sort  Archive-read ");
  shell::WriteMenuText(65, 24, "<ESC> to exit");
  DrawStatusRows();
  DrawColourPreview(9, 7);
}

// The command key: an extended key's second byte counts as a typed letter, so Down arrow is
// P, Right arrow M, Insert R and Delete S.
char ReadCommandKey() {
  char key = shell::UpCaseChar(static_cast<char>(platform::GetKey()));
  if (key == 0 && platform::KeyWaiting()) key = shell::UpCaseChar(static_cast<char>(platform::GetKey()));
  return key;
}

// Asks a name on the menu lines; an empty entry or Esc keeps the field as it is.
void EnterName(std::string_view prompt, int limit, std::string& field) {
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(65, 24, "<ESC> to abort");
  shell::WriteMenuText(1, 23, prompt);
  shell::DrawAttribute = ColourAttribute(MenuBackground, MenuText);
  std::string typed;
  shell::EditLine(typed, limit);
  if (typed.empty() || shell::LastEditKey == platform::kKeyEsc) return;
  field = shell::UpperCaseText(typed);
}

void OpenMaskEditor() {
  platform::SavedRect saved;
  if (!platform::SaveRect(kEditorLeft, kEditorTop, kEditorRight, kEditorBottom, true, saved)) return;
  MaskEditor();
  platform::RestoreRect(kEditorLeft, kEditorTop, kEditorRight, kEditorBottom, true, saved);
}

// Without memory for the saved rectangle the box is only shown, and stays until cleared.
void OpenPrintSettings() {
  platform::SavedRect saved;
  const bool wasSaved = platform::SaveRect(kEditorLeft, kEditorTop, kEditorRight, kEditorBottom, true, saved);
  if (wasSaved) print::PrintSettingsEditor();
  print::DrawPrintSettings();
  if (wasSaved) platform::RestoreRect(kEditorLeft, kEditorTop, kEditorRight, kEditorBottom, true, saved);
}

// A failed write leaves its message waiting for a key; that key only dismisses the message,
// so that it cannot go on to act as a command (R would throw away the unsaved changes).
void WriteDefaultsFile() {
  WriteDefaults(Settings.defFileName);
  while (platform::KeyWaiting()) platform::GetKey();
}

}  // namespace

void SetDefaultsMenu() {
  platform::SetBackground(0);
  platform::ClearWindow();
  for (;;) {
    DrawScreen();
    switch (ReadCommandKey()) {
      case 'A': Settings.archiveRead = !Settings.archiveRead; break;
      case 'C': ColourEditor(); break;
      case 'D': EnterName("Enter alternate default filename: ", kNameLength, Settings.defFileName); break;
      case 'F': EnterName("Enter default catalog file: ", kNameLength, Settings.defaultCatalog); break;
      case 'M': OpenMaskEditor(); break;
      case 'N': EnterName("Enter Automatic Disk Name desired : ", kAutoDiskNameLength, Settings.autoDiskName); break;
      case 'P': OpenPrintSettings(); break;
      case 'R': ReadDefaults(Settings.defFileName); break;
      case 'S': Settings.autoSort = !Settings.autoSort; break;
      case 'T': Settings.titleScreen = !Settings.titleScreen; break;
      case 'W': WriteDefaultsFile(); break;
      case platform::kKeyEsc: return;
      default: break;
    }
  }
}

}  // namespace settings
