#pragma once
// The editor of the print layout: the "Print Settings" box at the right of the Set-defaults
// screen, which selects the printed fields, sets their start columns and widths and the page
// length, shows the order of the fields on a line and warns when selected fields overlap.

#include <string_view>

namespace print {

// Runs the editor until Esc, starting on the first item. Changes go into Settings at once.
void PrintSettingsEditor();
// Draws the box, all seven item rows in the window colours and the print order.
void DrawPrintSettings();
// Draws the row of one print field in DrawAttribute: its label, and when it is selected its
// mark, start column (not for the page length) and width.
void DrawPrintItem(int field);
// Writes the letters of the selected fields in the order their start columns give.
void ShowPrintOrder();
// Asks the start column (not for the page length) and the width of one field.
void EditPrintItem(int field);
// Warns on the menu lines, with a two-tone beep, when two selected column fields overlap.
void CheckPrintOverlap();
// The integer a typed text stands for: leading blanks skipped, an optional sign, then decimal
// digits or "$" and hexadecimal digits; 0 for anything that is not such an integer.
int ReadTypedInteger(std::string_view text);

}  // namespace print
