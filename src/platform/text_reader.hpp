#pragma once
// Reading an open text file field by field, as the program's text files are read: lines end
// with CR (and an LF directly after it), numbers are runs of characters above 32, and the
// file ends at its end-of-file mark 26 as at its real end. A file whose lines end in LF
// alone (converted by an editor, a sync tool or a checkout) has LF as its line end
// throughout; a CR still ends a text field there, as no CR can be written back inside one.
// The catalog file and the DEF file share it. Runs are scanned in the file's own
// buffer, a block at a time.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace platform {

class TextReader {
 public:
  // Reads the file's first part, to tell its line end.
  explicit TextReader(TextFile& file) : file_(file), lineEnd_(LineEndOf(file)) {}

  // Whether lines end with CR, as the program writes them.
  bool CarriageReturnLines() const { return lineEnd_ == '\r'; }

  // The next character, or -1 at the end.
  int Get() { return file_.Get(); }
  bool AtEnd() { return file_.Peek() < 0; }

  // Skips every character of code 32 or less.
  void SkipBlanks() {
    Scan([](std::string_view part) { return Count(part, [](unsigned char c) { return c <= ' '; }); });
  }
  // Skips the characters of code 32 or less, then takes the run of characters above 32 and
  // answers at most `limit` of them; the character that ends the run is left unread. The
  // answer lies in the file's buffer when the run does, else in `scratch`; it lasts until
  // the next read.
  template <typename Text>
  std::string_view TakeRun(Text& scratch, std::size_t limit) {
    SkipBlanks();
    return Take(scratch, limit, [](std::string_view part) { return Count(part, [](unsigned char c) { return c > ' '; }); });
  }
  // Skips the characters of code 32 or less, then hands the run of characters above 32 to
  // `take` in pieces as they lie in the file's buffer, so that a run of any length is read
  // without being held; the character that ends the run is left unread.
  template <typename Take>
  void TakeRunPieces(Take take) {
    SkipBlanks();
    Scan([&](std::string_view part) {
      const std::size_t used = Count(part, [](unsigned char c) { return c > ' '; });
      take(part.substr(0, used));
      return used;
    });
  }
  // Takes the rest of the line up to its CR (or its LF, in a file of LF line ends) and
  // answers at most `limit` characters of it, in the buffer or in `scratch` as TakeRun does.
  template <typename Text>
  std::string_view TakeLine(Text& scratch, std::size_t limit) {
    return Take(scratch, limit, [this](std::string_view part) { return FieldLength(part); });
  }
  // Skips up to and including the CR that ends the line and an LF directly after it (the LF
  // that ends it, in a file of LF line ends).
  void SkipLine() {
    TakeLineEnd();
    if (file_.Get() == '\r' && file_.Peek() == '\n') file_.Get();
  }

 private:
  // Hands the buffered characters to `take`, which answers how many it used, until it
  // leaves some or the file ends.
  template <typename Take>
  void Scan(Take take) {
    for (std::string_view part = file_.Buffered(); !part.empty(); part = file_.Buffered()) {
      const std::size_t used = take(part);
      file_.Skip(used);
      if (used < part.size()) return;
    }
  }
  // LF when the file's first part has LF line ends and no CR LF at all; CR otherwise. The
  // program ends every line it writes, the first one included, with CR LF, so that its own
  // files read as they always have, whatever bytes their names hold (an LF in the first name
  // among them).
  static char LineEndOf(TextFile& file) {
    const std::string_view part = file.Buffered();
    return part.find('\n') != std::string_view::npos && part.find("\r\n") == std::string_view::npos ? '\n' : '\r';
  }
  std::size_t LineLength(std::string_view part) const { return std::min(part.find(lineEnd_), part.size()); }
  std::size_t FieldLength(std::string_view part) const {
    return lineEnd_ == '\r' ? LineLength(part) : std::min(part.find_first_of("\r\n"), part.size());
  }
  void TakeLineEnd() {
    Scan([this](std::string_view part) { return LineLength(part); });
  }
  // Takes what `length` measures: straight from the buffer when it ends there, else gathered
  // across refills into `scratch`.
  template <typename Text, typename Length>
  std::string_view Take(Text& scratch, std::size_t limit, Length length) {
    const std::string_view part = file_.Buffered();
    const std::size_t inBuffer = length(part);
    if (inBuffer < part.size()) {
      file_.Skip(inBuffer);
      return part.substr(0, std::min(inBuffer, limit));
    }
    scratch.clear();
    Scan([&](std::string_view more) {
      const std::size_t used = length(more);
      Keep(scratch, more.substr(0, used), limit);
      return used;
    });
    return scratch;
  }
  template <typename Test>
  static std::size_t Count(std::string_view part, Test test) {
    std::size_t length = 0;
    while (length < part.size() && test(static_cast<unsigned char>(part[length]))) ++length;
    return length;
  }
  template <typename Text>
  static void Keep(Text& text, std::string_view part, std::size_t limit) {
    if (text.size() < limit) text.append(part.substr(0, limit - text.size()));
  }

  TextFile& file_;
  char lineEnd_;
};

}  // namespace platform
