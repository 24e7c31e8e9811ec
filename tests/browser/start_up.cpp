/*
 * Supplies the reset hook of the screen-test support, putting settings, catalog, reader, browser
 * and print state back to their start.
 */
#include "browser/browser_commands.hpp"
#include "catalog/catalog_file.hpp"
#include "print/print_command.hpp"
#include "reader/read_disks_screen.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

void testing_support::ResetModules() {
  settings::ResetSettings();
  catalog::ResetCatalogState();
  reader::ResetReaderState();
  browser::ResetBrowserState();
  print::ResetPrintState();
}
