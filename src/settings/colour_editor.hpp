#pragma once
// The colour editor: picks one of the nine colour items and steps its colour through the
// sixteen text-mode colours, with the sample box redrawn after every key.

namespace settings {

// Runs the editor until Esc, starting on the first colour item. Every step goes into
// Settings at once; there is no cancel.
void ColourEditor();
// Draws the Screen Colors sample box with its top left corner at the column and row, in the
// current colours.
void DrawColourPreview(int column, int row);

}  // namespace settings
