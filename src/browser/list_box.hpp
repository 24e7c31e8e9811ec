#pragma once
// The framed list box of twelve lines with its selection bar, the information box of the
// selected entry, and the navigation keys that move the selection.

#include <cstdint>

#include "browser/entry_list.hpp"

namespace browser {

// Index at which the bar was last drawn, shared by every level; -12 means no page is on the
// screen, so the next ShowSelection draws one.
inline std::int64_t LastDrawnSelection = 0;
// True while the information box is on the screen; it follows whichever level is active.
inline bool InfoShown = false;
// False when the last page stopped drawing early for a waiting key: it is drawn again.
inline bool PageComplete = true;

inline constexpr int kPageLines = 12;

// The attributes of the list box's lines: Window colours, and Select colours for the bar.
std::uint8_t WindowColours();
std::uint8_t SelectColours();

// Moves the selection (in and out; negative means "draw the page anew") with the navigation
// keys until another key comes, and returns that key upper-cased: a character, or 128 + the
// scan code of an extended key. A start key of 1 or 2 acts as Up or Down without reading a key.
int NavigateList(const EntryList& list, int x, int y, int startKey, std::int64_t& selection);
// Brings the selection into the list and off erased entries, draws its page when the bar was
// on another one, refreshes the information box, and draws the bar.
void ShowSelection(int x, int y, const EntryList& list, std::int64_t& selection);
// The count line, the memory line and the box with up to twelve entries from `first`; stops
// early (and answers false) when a key is waiting.
bool DrawListPage(const EntryList& list, int x, int y, std::int64_t first);
// One list line in the current attribute; nothing for an index outside the list.
void DrawListLine(const EntryList& list, int x, int y, std::int64_t index);
// The frame of the information box; its fields come with the next FillInfoBox.
void DrawInfoFrame();
void HideInfoBox();
// The title, volume, path, size, date and comment of entry `index` (nothing below 1).
void FillInfoBox(const EntryList& list, std::int64_t index);

}  // namespace browser
