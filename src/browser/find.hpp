#pragma once
// Find and Next-find: the first entry of the list on the screen whose name or comment matches
// a wildcard pattern, or the first volume with more free space than asked for.

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/entry_list.hpp"

namespace browser {

// The mode of a search: filenames, comments, free space, or none.
enum FindModeKind : char { FindNone = 0, FindFilenames = 'F', FindComments = 'C', FindSize = 'S' };

// The last search, kept across lists and View commands.
inline FindModeKind FindMode = FindNone;
inline std::string FindText;       // upper-cased pattern; the one character 27 after Esc
inline std::string FreeSpaceText;  // as typed
inline double FreeSpaceRequired = 0;

// True when the text is a decimal number (after leading spaces: sign, digits with a fraction
// or a fraction alone, optional exponent) and sets `value`.
bool ParseFreeSpace(std::string_view text, double& value);
// The Find command: asks for the mode and the text and searches from the first entry; returns
// the new selection (0 means the first entry).
std::int64_t FindDialog(const EntryList& list, std::int64_t selection);
// Searches entries start + 1 to count in the mode; the index of the first match, or `start`
// (after the not-found line) when there is none or nothing to search for.
std::int64_t FindNext(const EntryList& list, std::int64_t start, FindModeKind mode);

}  // namespace browser
