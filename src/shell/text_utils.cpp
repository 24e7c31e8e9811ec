/*
 * Case conversion, padding and byte search for code page 437 text, free of shared state.
 */
#include "shell/text_utils.hpp"

#include <algorithm>
#include <cstring>

namespace shell {
namespace {

// Capitals of the code page 437 letters 81h to A7h; 0 leaves the character unchanged.
constexpr std::uint8_t kAccentedCapitals[0xA8 - 0x81] = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49,  // 81h to 8Dh
    0,    0,    0,                                                                // 8Eh to 90h
    0x92, 0,    0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,                               // 91h to 98h
    0,    0,    0,    0,    0,    0,    0,                                        // 99h to 9Fh
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0,    0x41, 0x4F,                               // A0h to A7h
};

}  // namespace

// Works on the unsigned code, as char may be signed. 81h takes table entry 0 and becomes 9Ah; 8Eh
// finds 0 and stays.
char UpCaseChar(char c) {
  const auto code = static_cast<std::uint8_t>(c);
  if (code >= 'a' && code <= 'z') return static_cast<char>(code - 'a' + 'A');
  if (code >= 0x81 && code <= 0xA7 && kAccentedCapitals[code - 0x81] != 0)
    return static_cast<char>(kAccentedCapitals[code - 0x81]);
  return c;
}

std::string UpperCaseText(std::string_view text) {
  std::string out(text.substr(0, 80));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string FitText(std::string_view text, int width) {
  // A negative width would become a huge size in the casts below.
  if (width <= 0) return {};
  std::string out(text.substr(0, static_cast<std::size_t>(width)));
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

std::string PadLeft(std::string_view text, int width) {
  // The signed comparison also returns the text whole for a negative width.
  if (static_cast<int>(text.size()) >= width) return std::string(text);
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + std::string(text);
}

int SearchBytes(const std::uint8_t* buffer, std::uint16_t bufferLength, const std::uint8_t* pattern,
                std::uint16_t patternLength) {
  // An empty pattern is never found; the check also guards the read of pattern[0].
  if (patternLength == 0 || bufferLength < patternLength) return -1;
  // The last start at which the pattern still fits: with lengths 10 and 3 it is offset 7, so
  // memchr first looks at 8 bytes.
  const std::uint8_t* const last = buffer + (bufferLength - patternLength);
  for (const std::uint8_t* p = buffer; p <= last; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, pattern[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return -1;
    // The first byte has matched already; a pattern of one byte compares nothing more and is
    // found.
    if (std::memcmp(p + 1, pattern + 1, patternLength - 1u) == 0) return static_cast<int>(p - buffer);
  }
  return -1;
}

}  // namespace shell
