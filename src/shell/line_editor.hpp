#pragma once
// Part of the screen kit, volix_kit.
// The one line editor of the program: a field of one line of up to 40 characters, or of two
// lines of 40, edited in place at the cursor, always inserting.

#include <string>

namespace shell {

// The key that ended the last edit: kKeyEnter, kKeyEsc, kKeyCtrlA for PgUp or Ctrl-A, kKeyCtrlB
// for PgDn or Ctrl-B (platform/keys.hpp).
inline int LastEditKey = 0;

// Edits the text at the cursor position until Enter, Esc, PgUp or PgDn. A limit above 40
// makes a two-line field. On Esc the text becomes the one character 27.
void EditLine(std::string& text, int limit);

}  // namespace shell
