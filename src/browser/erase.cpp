/*
 * Removes things from the catalog in two ways, each after a confirmation on row 23. Erasing an
 * entry only overwrites its name, size and date and sets ErasePending, so the node stays in the
 * tree and in lists that refer to it. Deleting a volume frees its whole subtree at once, after
 * which the volume list must be built again. Both mark the catalog as changed.
 */
#include "browser/erase.hpp"

#include <optional>
#include <string>

#include "browser/list_box.hpp"
#include "browser/list_building.hpp"
#include "platform/dos.hpp"
#include "platform/keys.hpp"
#include "platform/screen.hpp"
#include "settings/settings.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using catalog::CatalogNode;
using settings::Settings;

namespace browser {
namespace {


// Writes the text at the cursor, right after a message line, blinking in the given text colour.
void WriteBlinkingAtCursor(std::string_view text, settings::ColourItem colour) {
  // The background fills the upper half of the attribute and 128 sets the blink bit: background 1
  // with text 14 gives 16 + 14 + 128 = 158.
  const auto attribute =
      static_cast<std::uint8_t>(Settings.colours[settings::MenuBackground] * 16 + Settings.colours[colour] + 128);
  platform::WriteAt(text, platform::Screen().cursorRow, platform::Screen().cursorColumn, attribute);
}

char ReadUpperKey() { return shell::UpCaseChar(static_cast<char>(shell::GetFreshKey())); }

std::optional<EntryList> VolumeList() { return BuildChildList(catalog::CatalogRoot, CountChildEntries(catalog::CatalogRoot)); }

}  // namespace

void EraseEntry(CatalogNode* node) {
  if ((node->attributes & platform::kDirectory) != 0) return;
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(1, 23, " Delete " + std::string(node->name.view()) + ", confirm ? : ");
  WriteBlinkingAtCursor("(Y/N)", settings::WindowText);
  char key;
  // Other keys are ignored here, and both Esc and N leave the entry untouched.
  do key = ReadUpperKey();
  while (key != platform::kKeyEsc && key != 'N' && key != 'Y');
  if (key != 'Y') return;
  node->name = kErasedName;
  node->size = 0;
  node->date = 0;
  ErasePending = true;
  catalog::CatalogChanged = true;
}

void DeleteVolumes() {
  std::optional<EntryList> list = VolumeList();
  if (!list) return;
  std::int64_t selection = -1;
  int key;
  do {
    shell::ShowFreeMemory();
    shell::WriteMenuText(1, 23, "   Delete volume");
    shell::WriteMenuText(1, 24, "");
    shell::WriteMenuText(65, 24, "<ESC> to exit");
    key = NavigateList(*list, 28, 4, ' ', selection);
    if (key == 'D' && selection > 0) {
      CatalogNode* volume = (*list)[selection];
      shell::WriteMenuText(1, 23, "delete " + std::string(volume->name.view()));
      WriteBlinkingAtCursor("Confirm? (Y/N)", settings::MenuText);
      // The answer replaces the command key, so Esc at this prompt also ends the outer loop, while
      // N returns to the list. The cast keeps codes above 127 from turning negative.
      key = static_cast<unsigned char>(ReadUpperKey());
      if (key == 'Y') {
        catalog::CatalogChanged = true;
        // From here the old list still refers to the freed volume, so it must be replaced before
        // it is used again.
        catalog::FreeSubtree(volume);
        // The deletion stands even when the list cannot be built again.
        list = VolumeList();
        if (!list) return;
        selection = -selection;
      }
    }
  } while (key != platform::kKeyEsc);
}

}  // namespace browser
