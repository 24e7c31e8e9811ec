#pragma once
// How a terminal outside UTF-8 shows code page 437: each code as a character of the locale's
// own set where the set has it, else as a glyph of the terminal's alternate character set
// (lines, corners, tees, shades, blocks and arrows) where its terminfo entry has one, else as
// the nearest ASCII character.

#include <functional>
#include <string_view>

namespace platform {

struct TerminalGlyph {
  char32_t character;  // a Unicode character, or the acsc letter of the glyph when `alternate`
  bool alternate;
};

// The glyph for `code`: `inCharacterSet` tells whether the locale's set has a Unicode
// character; `alternateLetters` holds the letters of the terminal's acsc (every other byte of
// the capability, from the first).
TerminalGlyph LocaleGlyph(unsigned char code, const std::function<bool(char32_t)>& inCharacterSet,
                          std::string_view alternateLetters);

// The printable ASCII character that looks most like a code page 437 code (codes 32 to 126
// stand for themselves).
char NearestAscii(unsigned char code);

}  // namespace platform
