#pragma once
// Reading an open text file as the program's text files are read: the end-of-file mark 26
// ends the file like its real end, lines end with CR (and an LF directly after it), and
// numbers are runs of characters above 32. The catalog file and the DEF file share it.

#include <cstddef>
#include <string>

#include "platform/files.hpp"

namespace shell {

class TextReader {
 public:
  static constexpr int kEnd = -1;

  explicit TextReader(platform::TextFile& file) : file_(file) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next character without taking it, or kEnd.
  int Peek() {
    if (next_ == filled_ && !Refill()) return kEnd;
    return static_cast<unsigned char>(buffer_[next_]);
  }
  // The next character, or kEnd (which is never taken).
  int Get() {
    const int c = Peek();
    if (c != kEnd) ++next_;
    return c;
  }
  bool AtEnd() { return Peek() == kEnd; }

  // Skips every character of code 32 or less.
  void SkipBlanks() {
    for (int c = Peek(); c != kEnd && c <= ' '; c = Peek()) ++next_;
  }
  // Appends the run of characters above 32 to `run`, keeping at most `limit` of them; the
  // character that ends the run is left unread.
  void TakeRun(std::string& run, std::size_t limit) {
    for (int c = Peek(); c != kEnd && c > ' '; c = Peek()) {
      if (run.size() < limit) run.push_back(static_cast<char>(c));
      ++next_;
    }
  }
  // Appends the rest of the line up to its CR to `text`, keeping at most `limit` characters.
  void TakeLine(std::string& text, std::size_t limit) {
    for (int c = Peek(); c != kEnd && c != '\r'; c = Peek()) {
      if (text.size() < limit) text.push_back(static_cast<char>(c));
      ++next_;
    }
  }
  // Skips up to and including the CR that ends the line and an LF directly after it.
  void SkipLine() {
    for (int c = Get(); c != kEnd; c = Get()) {
      if (c == '\r') {
        if (Peek() == '\n') ++next_;
        return;
      }
    }
  }

 private:
  // Fills the buffer; false at the end of the file or at its end-of-file mark.
  bool Refill();

  platform::TextFile& file_;
  char buffer_[1 << 16];
  std::size_t next_ = 0, filled_ = 0;
  bool ended_ = false;
};

}  // namespace shell
