/*
 * Converts text between UTF-8 and code page 437 one character at a time, through UnicodeToCp437
 * one way and the kCp437Glyphs table the other.
 */
#include "platform/cp437.hpp"

namespace platform {

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const int code = UnicodeToCp437(DecodeUtf8(utf8, pos));
    // A character with a negative code is dropped, with no substitute in its place.
    if (code >= 0) out.push_back(static_cast<char>(code));
  }
  return out;
}

void AppendGlyphUtf8(std::string& out, unsigned char code) {
  const char32_t cp = kCp437Glyphs[code];
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Three bytes reach U+FFFF: U+2588 becomes E2 96 88.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  // Only an estimate: three-byte glyphs can outgrow it.
  out.reserve(text.size() * 2);
  for (char c : text) AppendGlyphUtf8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace platform
