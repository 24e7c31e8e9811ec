/*
 * Supplies the test support's module reset: settings first, then catalog state.
 */
#include "catalog/catalog_file.hpp"
#include "settings/settings.hpp"
#include "support/screen_test.hpp"

void testing_support::ResetModules() {
  settings::ResetSettings();
  catalog::ResetCatalogState();
}
