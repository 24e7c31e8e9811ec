#pragma once
// The Set-defaults screen: the names and switches of the settings with a sample of the
// colours, one-key commands that change them, the colour, print-settings and mask editors,
// and reading and writing the DEF file.

namespace settings {

// Runs the screen until Esc; the caller redraws its own screen afterwards.
void SetDefaultsMenu();

}  // namespace settings
