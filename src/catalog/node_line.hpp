#pragma once
// The catalog reader's fast path: a node line in the writer's own layout, read a word of
// eight characters at a time. Inline, as the reader takes it for every line: out of line it
// made loading a catalog half again as slow.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "catalog/tree.hpp"
#include "platform/files.hpp"

namespace catalog {

// The three flags of a record: a comment line follows, a sibling follows, children follow.
struct RecordFlags {
  bool comment = false, next = false, children = false;
};

// Scanning eight characters at a time, as one word with the first character in its lowest
// byte: the end of a run is found without a branch for each character.
namespace word_scan {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = kEveryByte * 0x80;
inline constexpr std::uint64_t kLowBits = kEveryByte * 0x7F;

inline std::uint64_t Load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}
// The high bit of each byte that is not `c`.
inline std::uint64_t Others(std::uint64_t word, char c) {
  const std::uint64_t difference = word ^ (kEveryByte * static_cast<unsigned char>(c));
  return (((difference & kLowBits) + kLowBits) | difference) & kHighBits;
}
inline std::uint64_t Matches(std::uint64_t word, char c) { return ~Others(word, c) & kHighBits; }
// The high bit of each byte that is not a digit.
inline std::uint64_t NonDigits(std::uint64_t word) {
  const std::uint64_t low = word & kLowBits;
  const std::uint64_t digits = (kEveryByte * (0x7F + '9' + 1) - low) & ~word & (low + kEveryByte * (0x7F - '0' + 1));
  return ~digits & kHighBits;
}
// The place of the first byte marked in `marks`; 8 when none is.
inline std::size_t First(std::uint64_t marks) { return static_cast<std::size_t>(std::countr_zero(marks)) / 8; }
// The same for a word with a mark, 0 for one without, with no branch: the lowest mark alone
// times a number whose top byte then comes out as the mark's place.
inline std::size_t FirstOrZero(std::uint64_t marks) {
  const std::uint64_t lowest = (marks & (0 - marks)) >> 7;
  return static_cast<std::size_t>((lowest * 0x0001020304050607) >> 56);
}
// The value of the first `count` (1 to 8) characters of the word, all digits.
inline std::uint64_t DigitsValue(std::uint64_t word, std::size_t count) {
  // The characters after the digits only borrow from those after them, which are shifted out.
  word = (word - kEveryByte * '0') << (8 * (8 - count));
  word = word * 10 + (word >> 8);  // pairs of digits
  constexpr std::uint64_t kPairs = 0x000000FF000000FF;
  return ((word & kPairs) * (100 + (1000000ULL << 32)) + ((word >> 16) & kPairs) * (1 + (10000ULL << 32))) >> 32;
}

}  // namespace word_scan

// The fields of a node line in the writer's layout, as ParsePlainLine finds them.
struct PlainLine {
  std::uint8_t attributes;
  std::uint32_t size;
  std::uint16_t date;
  RecordFlags flags;
  const char* name;  // 12 bytes readable from here
  std::size_t nameLength;
  std::size_t length;  // the whole line with its line end
};

// The node line in the form the writer gives it, parsed in a few words of the characters from
// `line` to `end`: 1 to 3 digits of attributes and a blank, the size right-aligned in eight
// characters and a blank, the date (a minus and up to 7 digits) and the separator, three flags
// and the name up to a CR before `end`. Fields at fixed places keep each line's scan short, as
// where a line ends decides where the next one starts. Any other form (a larger size, a sign,
// a fraction, a field that goes on past the line's CR, a line cut by `end`) answers false, and
// the record is read by the general rules instead. A CR must follow the characters in memory
// and kReadablePastBuffered more bytes be readable, as after a text file's buffer: the CR
// stops every scan, and the words read past it stay within those bytes.
inline bool ParsePlainLine(const char* line, const char* end, PlainLine& out);

// The fast path over a text file's buffer: the next node line into the node, taking its
// characters, or false having taken nothing.
class PlainNodeLine {
 public:
  explicit PlainNodeLine(platform::TextFile& file) : file_(file) {}

  bool Read(CatalogNode& node, RecordFlags& flags) {
    const std::string_view part = file_.Buffered();
    PlainLine line;
    if (part.empty() || !ParsePlainLine(part.data(), part.data() + part.size(), line)) return false;
    node.attributes = line.attributes;
    node.size.SetHeld(line.size);
    node.date = line.date;
    flags = line.flags;
    node.name.AssignPadded(line.name, line.nameLength);
    file_.Skip(line.length);
    return true;
  }

 private:
  platform::TextFile& file_;
};

namespace plain_line {

// The number of characters before the first CR. The first two words are looked at together
// when both may be read, so that whether a name is shorter than eight characters costs no
// branch that could be foreseen wrongly.
inline std::size_t LineLength(const char* at, const char* end) {
  std::size_t length = 0;
  if (at + 16 <= end + 1 + platform::TextFile::kReadablePastBuffered) {
    const std::uint64_t first = word_scan::Matches(word_scan::Load(at), '\r');
    const std::uint64_t second = word_scan::Matches(word_scan::Load(at + 8), '\r');
    if ((first | second) != 0)
      return word_scan::FirstOrZero(first) + (first == 0) * (8 + word_scan::FirstOrZero(second));
    length = 16;
  }
  std::size_t part;
  while ((part = word_scan::First(word_scan::Matches(word_scan::Load(at + length), '\r'))) == 8) length += 8;
  return length + part;
}

}  // namespace plain_line

// The eight characters of the size -1 in the writer's layout, as Load gives them.
inline constexpr std::uint64_t kMinusOneSize = [] {
  const char text[] = "      -1";
  std::uint64_t word = 0;
  for (int at = 7; at >= 0; --at) word = word << 8 | static_cast<unsigned char>(text[at]);
  return word;
}();

inline bool ParsePlainLine(const char* const line, const char* const end, PlainLine& out) {
  using namespace word_scan;
  const std::uint64_t attributesWord = Load(line);
  const std::size_t attributesLength = First(NonDigits(attributesWord));
  if (attributesLength == 0 || attributesLength > 3 || line[attributesLength] != ' ') return false;
  // The size's leading blanks read as zeros; they must all come before its digits.
  const char* const size = line + attributesLength + 1;
  const std::uint64_t sizeWord = Load(size);
  const std::uint64_t blanks = Matches(sizeWord, ' ');
  const std::uint64_t blankBytes = (blanks >> 7) * 0xFF;
  const std::uint64_t sizeDigits = sizeWord | (blanks >> 3);
  // A directory's size, -1, is the one other size of the layout, and nearly every hundredth line.
  const bool minusOne = sizeWord == kMinusOneSize;
  if ((!minusOne && (NonDigits(sizeDigits) != 0 || (blankBytes & (blankBytes + 1)) != 0 || blanks == kHighBits)) ||
      size[8] != ' ')
    return false;
  const char* const date = size + 9;
  const std::size_t negative = date[0] == '-' ? 1 : 0;
  const std::uint64_t dateWord = Load(date + negative);
  const std::size_t dateLength = First(NonDigits(dateWord));
  const char* const flagChars = date + negative + dateLength + 1;
  if (dateLength == 0 || dateLength == 8 || flagChars[-1] != ' ' || flagChars[0] == '\r' || flagChars[1] == '\r' ||
      flagChars[2] == '\r')
    return false;
  const char* const name = flagChars + 3;
  const char* const lineEnd = name + plain_line::LineLength(name, end);
  // Whether an LF follows a CR at the very end is not known yet.
  if (lineEnd + 1 >= end) return false;
  out.attributes = static_cast<std::uint8_t>(DigitsValue(attributesWord, attributesLength));
  out.size = minusOne ? NodeSize::kHeldMinusOne : static_cast<std::uint32_t>(DigitsValue(sizeDigits, 8));
  const std::uint64_t dateValue = DigitsValue(dateWord, dateLength);
  out.date = static_cast<std::uint16_t>(negative != 0 ? ~dateValue + 1 : dateValue);
  out.flags.comment = flagChars[0] == 'T';
  out.flags.next = flagChars[1] == 'T';
  out.flags.children = flagChars[2] == 'T';
  out.name = name;
  out.nameLength = static_cast<std::size_t>(lineEnd - name);
  out.length = static_cast<std::size_t>(lineEnd + (lineEnd[1] == '\n' ? 2 : 1) - line);
  return true;
}

}  // namespace catalog
