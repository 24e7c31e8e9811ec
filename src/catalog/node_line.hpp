#pragma once
// The catalog reader's fast path: a node line in the writer's own layout, read a word of
// eight characters at a time.

#include <cstddef>

#include "catalog/tree.hpp"
#include "platform/files.hpp"

namespace catalog {

// The three flags of a record: a comment line follows, a sibling follows, children follow.
struct RecordFlags {
  bool comment = false, next = false, children = false;
};

// The node line in the form the writer gives it, parsed in a few words of the file's buffer:
// 1 to 3 digits of attributes and a blank, the size right-aligned in eight characters and a
// blank, the date (a minus and up to 7 digits) and the separator, three flags and the name up
// to a CR in the buffer. Fields at fixed places keep each line's scan short, as where a line
// ends decides where the next one starts. Any other form (a larger size, a sign, a fraction,
// a field that goes on past the line's CR, a line cut by the buffer's end) answers false
// having taken nothing, and the record is read by the general rules instead. The CR that
// follows the buffered characters stops every scan, and the words read past it stay within
// what the buffer lets be read.
class PlainNodeLine {
 public:
  explicit PlainNodeLine(platform::TextFile& file) : file_(file) {}

  bool Read(CatalogNode& node, RecordFlags& flags);

 private:
  // The number of characters before the first CR. The first two words are looked at together
  // when both may be read, so that whether a name is shorter than eight characters costs no
  // branch that could be foreseen wrongly.
  static std::size_t LineLength(const char* at, const char* end);

  platform::TextFile& file_;
};

}  // namespace catalog
