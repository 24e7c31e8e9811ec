#pragma once
// Reading an open text file field by field, as the program's text files are read: lines end
// with CR (and an LF directly after it), numbers are runs of characters above 32, and the
// file ends at its end-of-file mark 26 as at its real end. The catalog file and the DEF
// file share it.

#include <cstddef>
#include <string>

#include "platform/files.hpp"

namespace shell {

class TextReader {
 public:
  explicit TextReader(platform::TextFile& file) : file_(file) {}

  // The next character without taking it, or -1 at the end.
  int Peek() { return file_.Peek(); }
  // The next character, or -1 at the end.
  int Get() { return file_.Get(); }
  bool AtEnd() { return file_.Peek() < 0; }

  // Skips every character of code 32 or less.
  void SkipBlanks() {
    for (int c = file_.Peek(); c >= 0 && c <= ' '; c = file_.Peek()) file_.Get();
  }
  // Appends the run of characters above 32 to `run`, keeping at most `limit` of them; the
  // character that ends the run is left unread.
  void TakeRun(std::string& run, std::size_t limit) {
    for (int c = file_.Peek(); c > ' '; c = file_.Peek()) {
      if (run.size() < limit) run.push_back(static_cast<char>(c));
      file_.Get();
    }
  }
  // Appends the rest of the line up to its CR to `text`, keeping at most `limit` characters.
  void TakeLine(std::string& text, std::size_t limit) {
    for (int c = file_.Peek(); c >= 0 && c != '\r'; c = file_.Peek()) {
      if (text.size() < limit) text.push_back(static_cast<char>(c));
      file_.Get();
    }
  }
  // Skips up to and including the CR that ends the line and an LF directly after it.
  void SkipLine() {
    for (int c = file_.Get(); c >= 0; c = file_.Get()) {
      if (c == '\r') {
        if (file_.Peek() == '\n') file_.Get();
        return;
      }
    }
  }

 private:
  platform::TextFile& file_;
};

}  // namespace shell
