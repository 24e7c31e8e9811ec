#include "platform/terminal_glyphs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.hpp"

namespace {

using platform::LocaleGlyph;
using platform::TerminalGlyph;

// The acsc letters of xterm (no block, no arrows) and of the Linux console (both).
constexpr std::string_view kXtermLetters = "`afgijklmnopqrstuvwxyz{|}~";
constexpr std::string_view kConsoleLetters = "+,-.0`afghijklmnopqrstuvwxyz{|}~";

bool InLatin1(char32_t character) { return character <= 0xFF; }

std::string Shown(TerminalGlyph glyph) {
  return (glyph.alternate ? "alternate " : "") + std::string(1, static_cast<char>(glyph.character));
}

TEST(TerminalGlyphs, ALatin1TerminalDrawsWhatLatin1LacksThroughItsAlternateSetOrInAscii) {
  struct Case {
    unsigned char code;
    std::string_view letters;
    std::string shown;
  };
  const Case cases[] = {
      {0xC4, kXtermLetters, "alternate q"},  // ─
      {0xC9, kXtermLetters, "alternate l"},  // ╔, as the corner of the same shape
      {0xB9, kXtermLetters, "alternate u"},  // ╣
      {0xB0, kXtermLetters, "alternate a"},  // ░
      {0xDB, kXtermLetters, "#"},            // █: xterm has no block
      {0xDB, kConsoleLetters, "alternate 0"},
      {0x1A, kXtermLetters, ">"},            // →: nor arrows
      {0x1A, kConsoleLetters, "alternate +"},
      {0xC4, "", "-"},                       // a terminal without acsc
      {0xCD, "", "="},                       // ═
      {0xBA, "", "|"},                       // ║
      {0x01, kConsoleLetters, "o"},          // ☺
      {0xE3, kXtermLetters, "alternate {"},  // π
      {'A', kXtermLetters, "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(LocaleGlyph(c.code, InLatin1, c.letters)), c.shown) << "code " << int(c.code);
  // what Latin-1 has it draws as itself: é, ü, £, ½, the no-break space
  for (unsigned char code : {0x82, 0x81, 0x9C, 0xAB, 0xFF}) {
    const TerminalGlyph glyph = LocaleGlyph(code, InLatin1, kXtermLetters);
    EXPECT_FALSE(glyph.alternate);
    EXPECT_EQ(glyph.character, platform::kCp437Glyphs[code]) << "code " << int(code);
  }
}

TEST(TerminalGlyphs, ASetWithBoxLinesDrawsThemAsItself) {
  const auto withBoxes = [](char32_t character) { return character >= 0x2500 && character < 0x2600; };  // as KOI8-R
  const TerminalGlyph corner = LocaleGlyph(0xC9, withBoxes, kXtermLetters);
  EXPECT_FALSE(corner.alternate);
  EXPECT_EQ(corner.character, U'╔');
}

TEST(TerminalGlyphs, EveryCodeHasAPrintableAscii) {
  for (int code = 0; code < 256; ++code) {
    const char ascii = platform::NearestAscii(static_cast<unsigned char>(code));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << "code " << code;
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(ascii, code);
    }
  }
}

}  // namespace
