#include "platform/terminal_glyphs.hpp"

#include "platform/cp437.hpp"

namespace platform {
namespace {

using namespace literals;

// The shapes that the VT100's graphics set and its descendants draw, with the acsc letter that
// names each. Double and mixed lines take the single line of the same shape: a frame stays a
// frame.
struct AlternateShape {
  std::string_view codes;
  char letter;
};
constexpr AlternateShape kAlternateShapes[] = {
    {"─═"_cp, 'q'},   {"│║"_cp, 'x'},   {"┌╒╓╔"_cp, 'l'}, {"┐╕╖╗"_cp, 'k'}, {"└╘╙╚"_cp, 'm'},
    {"┘╛╜╝"_cp, 'j'}, {"├╞╟╠"_cp, 't'}, {"┤╡╢╣"_cp, 'u'}, {"┬╤╥╦"_cp, 'w'}, {"┴╧╨╩"_cp, 'v'},
    {"┼╪╫╬"_cp, 'n'}, {"░▒▓"_cp, 'a'},  {"█"_cp, '0'},    {"→►"_cp, '+'},   {"←◄"_cp, ','},
    {"↑▲"_cp, '-'},   {"↓▼"_cp, '.'},   {"♦"_cp, '`'},    {"•∙·"_cp, '~'},  {"°"_cp, 'f'},
    {"±"_cp, 'g'},    {"≤"_cp, 'y'},    {"≥"_cp, 'z'},    {"π"_cp, '{'},    {"£"_cp, '}'},
};

// The nearest ASCII of codes 1 to 31 (☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼) and of 128 to 255, a row
// of sixteen to a line.
constexpr std::string_view kAsciiOfLowGlyphs = " oo****o#o#mfdd*><|!PS_|^v><L-^v";
constexpr std::string_view kAsciiOfHighCodes =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    ":##|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#_||\""
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";

char AlternateLetter(unsigned char code) {
  for (const AlternateShape& shape : kAlternateShapes)
    if (shape.codes.find(static_cast<char>(code)) != std::string_view::npos) return shape.letter;
  return 0;
}

}  // namespace

char NearestAscii(unsigned char code) {
  if (code < 32) return kAsciiOfLowGlyphs[code];
  if (code == 127) return '^';  // ⌂
  if (code >= 128) return kAsciiOfHighCodes[code - 128];
  return static_cast<char>(code);
}

TerminalGlyph LocaleGlyph(unsigned char code, const std::function<bool(char32_t)>& inCharacterSet,
                          std::string_view alternateLetters) {
  const char32_t unicode = kCp437Glyphs[code];
  if (unicode < 0x80 || inCharacterSet(unicode)) return {unicode, false};
  const char letter = AlternateLetter(code);
  if (letter != 0 && alternateLetters.find(letter) != std::string_view::npos) return {static_cast<char32_t>(letter), true};
  return {static_cast<char32_t>(NearestAscii(code)), false};
}

}  // namespace platform
