#pragma once
// Catalogs for the browser's tests, built in memory through the tree's own operations, and the
// screen-test fixture that starts each test with an empty catalog and frees it afterwards.

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/tree.hpp"
#include "support/screen_test.hpp"

namespace browser_testing {

// A volume node "NAME:" with its free bytes, in name order under the root.
catalog::CatalogNode* AddVolume(std::string_view name, double freeBytes = 0);
// A directory node holding the path, at the front of the volume's chain.
catalog::CatalogNode* AddDirectory(catalog::CatalogNode* volume, std::string_view path);
// An entry node in name order.
catalog::CatalogNode* AddEntry(catalog::CatalogNode* directory, std::string_view name, double size = 100,
                               std::uint16_t date = 5228, std::uint8_t attributes = 0x20);
// A subdirectory entry (size -1, attributes 10h).
catalog::CatalogNode* AddSubdirectory(catalog::CatalogNode* directory, std::string_view name);
// Names "F01.TXT" ... of `count` files in one directory of volume "WORK1:".
catalog::CatalogNode* AddNumberedFiles(int count);

class BrowserTest : public testing_support::ScreenTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A blank screen, ample memory and the browser's screen state of a fresh start, keeping the catalog: for
  // a further run after a script that ended inside View.
  void FreshScreen();
  // The index under the bar of the list box at (x, y), or 0 when no line is selected.
  int SelectedIndex(int x = 1, int y = 1) const;
};

}  // namespace browser_testing
