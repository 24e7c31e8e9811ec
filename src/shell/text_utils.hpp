#pragma once
// Part of the screen kit, volix_kit.
// Small operations on code page 437 characters and texts that every screen shares.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// a to z become A to Z; the accented letters 81h to A7h become their capitals.
char UpCaseChar(char c);
// The text cut to 80 characters with a to z upper-cased (other letters stay).
std::string UpperCaseText(std::string_view text);
// The text padded with blanks, or cut, to exactly `width` characters.
std::string FitText(std::string_view text, int width);
// The text right-justified in `width` with leading blanks; never cut.
std::string PadLeft(std::string_view text, int width);
// Offset of the first occurrence of the pattern in the buffer, or -1. Lengths are
// unsigned 16-bit, as the callers' buffers are.
int SearchBytes(const std::uint8_t* buffer, std::uint16_t bufferLength, const std::uint8_t* pattern,
                std::uint16_t patternLength);

}  // namespace shell
