/*
 * Refills a text reader's buffer from its file, stopping for good at the real end or the
 * end-of-file mark.
 */
#include "shell/text_reader.hpp"

namespace shell {

namespace {
constexpr int kEndOfFileMark = 26;
}

bool TextReader::Refill() {
  if (ended_) return false;
  filled_ = 0;
  next_ = 0;
  while (filled_ < sizeof buffer_) {
    const int c = file_.Get();
    if (c < 0 || c == kEndOfFileMark) {
      ended_ = true;
      break;
    }
    buffer_[filled_++] = static_cast<char>(c);
  }
  // Characters taken before the end still answer true; the next call answers false.
  return filled_ > 0;
}

}  // namespace shell
