#pragma once
// The Write and Read dialogs of the catalog file, and the prompt that offers to save a
// changed catalog.

#include "catalog/catalog_file.hpp"

namespace catalog {

// The catalog file's reading and writing reported on the screen, as the dialogs report it:
// the free-memory line after each node, a failure's message and the short-memory message.
extern const FileReport kScreenReport;
// Starts a new, empty catalog, with "...one moment please..." on the message lines while
// the old one is given back.
void StartNewCatalog();
// The Write dialog with its frame's top-left corner at the column and row.
void WriteCatalogCommand(int column, int row);
// The Read dialog: offers to save changes, then reads the named file or starts a new catalog.
void ReadCatalogCommand(int column, int row);
// Offers to save a changed catalog; false when the user abandons with Esc, or when Y was
// answered and the catalog was not saved after all.
bool SaveChangesPrompt(int column, int row);

}  // namespace catalog
