#pragma once
// The printed catalog list: pages with a four-line header and one line per entry, columns
// placed by the print layout of the settings, extra lines for long comments.

#include "browser/entry_list.hpp"
#include "platform/files.hpp"
#include "settings/settings.hpp"

namespace print {

// The list file of a print to disk, open while the print runs.
inline platform::TextFile ListFile;

// Prints the whole list to the printer or the list file.
void PrintList(const browser::EntryList& list);
// Prints the four header lines of a page; false when a send failed.
bool PrintPageHeader(int pageNumber, const catalog::CatalogNode* firstEntry);
// Cuts the stored width of a column field to its maximum (written back into the settings).
void LimitPrintWidth(settings::PrintField field);

}  // namespace print
