#pragma once
// The browser: one level of the View command showing a list in the list box and carrying out
// the commands on the selected entry; nested levels open one column right and one row down.

#include <string>

#include "browser/entry_list.hpp"

namespace browser {

// The comment buffer of the copy and paste keys; it lives for the whole run.
inline std::string CommentBuffer;

// Start-up values of the browser: no info line, no erase, no comment copied, no find.
void ResetBrowserState();

// Browses the list with its box at (x, y) until Esc; the box's area is cleared on return.
void BrowseList(EntryList& list, int x, int y);

}  // namespace browser
