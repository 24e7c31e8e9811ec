#pragma once
// The browser's Print command: the set-up string, the Print Catalog box, printer or list file.

#include <string>
#include <string_view>

#include "browser/entry_list.hpp"

namespace print {

// True while a print goes to the list file instead of the printer.
inline bool listFileOutput = false;
// The list file of the current print.
inline std::string listFileName = "VOLIX.LST";

// Start-up values: output to the printer, the list file of the default name.
void ResetPrintState();

// The whole command, its box at the column and row.
void PrintCatalog(const browser::EntryList& list, int column, int row);
// The list file name entry inside the box; clears listFileOutput when the user cancels.
void AskListFileName(int column, int row);

// The bytes of a typed set-up string ("~" quotes, "#" decimal or "#$" hexadecimal codes,
// blanks and "+" separate), at most 20; `error` is set when a code is bad.
std::string TranslateSetupString(std::string_view typed, bool& error);
// The list file name built from what was typed, or the default when nothing usable was typed.
std::string ListFileNameFrom(std::string_view typed, std::string_view defaultName);
// The default list file name of a catalog: its last path part with the extension ".LST".
std::string DefaultListFileName(std::string_view catalogName);

}  // namespace print
