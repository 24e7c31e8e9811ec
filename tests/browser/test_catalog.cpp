/*
 * Builds catalog trees for the browser tests by filling new nodes and inserting them in sorted
 * order under their parent, from volume to directory to entry. The tree owns the nodes; the
 * returned pointers stay usable until the fixture frees the tree.
 */
#include "browser/test_catalog.hpp"

#include <cstdio>

#include "browser/list_box.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"

using catalog::CatalogNode;

namespace browser_testing {

CatalogNode* AddVolume(std::string_view name, double freeBytes) {
  CatalogNode* volume = catalog::NewNode();
  volume->name = std::string(name) + ":";
  // In DOS attribute bits this is volume label (8h) plus directory (10h).
  volume->attributes = 0x18;
  volume->size = freeBytes;
  catalog::InsertChildSorted(volume, catalog::CatalogRoot);
  return volume;
}

CatalogNode* AddDirectory(CatalogNode* volume, std::string_view path) {
  CatalogNode* directory = catalog::NewNode();
  // The path goes into the comment and the name stays empty, so it is not the path that orders a
  // volume's directories.
  directory->comment.assign(path);
  catalog::InsertChildSorted(directory, volume);
  return directory;
}

CatalogNode* AddEntry(CatalogNode* directory, std::string_view name, double size, std::uint16_t date,
                      std::uint8_t attributes) {
  CatalogNode* entry = catalog::NewNode();
  entry->name = name;
  entry->size = size;
  entry->date = date;
  entry->attributes = attributes;
  catalog::InsertChildSorted(entry, directory);
  return entry;
}

CatalogNode* AddSubdirectory(CatalogNode* directory, std::string_view name) {
  return AddEntry(directory, name, -1, 0, 0x10);
}

CatalogNode* AddNumberedFiles(int count) {
  CatalogNode* root = AddDirectory(AddVolume("WORK1"), "WORK1:");
  for (int i = 1; i <= count; ++i) {
    char name[16];
    // Two digits keep text order equal to number order up to 99: F02 comes before F10.
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    AddEntry(root, name);
  }
  return root;
}

void BrowserTest::SetUp() {
  ScreenTest::SetUp();
  catalog::NewCatalog();
}

void BrowserTest::FreshScreen() {
  platform::ResetScreen();
  platform::SetFreeMemory(std::int64_t{1} << 30);
  browser::InfoShown = false;
  browser::LastDrawnSelection = 0;
  browser::PageComplete = true;
}

void BrowserTest::TearDown() {
  catalog::FreeSubtree(catalog::CatalogRoot);
  // The root is cleared so that no pointer to the freed tree is left behind.
  catalog::CatalogRoot = nullptr;
  ScreenTest::TearDown();
}

int BrowserTest::SelectedIndex(int x, int y) const {
  // The box shows twelve entries, from two rows below its top. The number is read from five
  // columns, where stoi skips the leading blanks: "    2" gives 2.
  for (int row = y + 2; row <= y + 13; ++row)
    if (Attr(x + 1, row) == testing_support::kSelect) return std::stoi(Text(x + 1, row, 5));
  return 0;
}

}  // namespace browser_testing
