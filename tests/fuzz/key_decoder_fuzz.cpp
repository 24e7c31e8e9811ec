// Feeds arbitrary bytes to the terminal key decoder as a terminal's input: it takes them key by
// key, always makes progress, and gives only key codes that the kit delivers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/backend.hpp"
#include "platform/key_decoder.hpp"

namespace {

// The input as bytes that have all arrived; bytes given back come out first.
class FuzzBytes : public platform::ByteSource {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int Next(int) override {
    if (!pushed_.empty()) {
      const int byte = pushed_.back();
      pushed_.pop_back();
      return byte;
    }
    return at_ < size_ ? data_[at_++] : -1;
  }
  void PushBack(int byte) override {
    // Only bytes that were taken come back: never more than the input holds.
    if (byte < 0 || byte > 255 || pushed_.size() >= size_) std::abort();
    pushed_.push_back(byte);
  }
  bool Exhausted() const { return at_ >= size_ && pushed_.empty(); }
  std::size_t Remaining() const { return size_ - at_ + pushed_.size(); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::vector<int> pushed_;
};

// A terminal of its own key strings, some of them prefixes of others and of the fixed table's,
// in an 8-bit character set.
const platform::TerminalKeys kEightBitTerminal{{{"\x1b[M", platform::kExtendedKey + 0x3B},
                                                {"\x1b[24~", platform::kExtendedKey + 0x44},
                                                {"\x1b[24~~", platform::kExtendedKey + 0x43},
                                                {"\x1b" "A", platform::kExtendedKey + 0x48},
                                                {"\x7f", platform::kExtendedKey + 0x53},
                                                {"\xe9", 0x82}},
                                               false};

}  // namespace

// The first byte chooses the terminal: the fixed table alone, or the one above.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const platform::TerminalKeys terminal = (data[0] & 1) != 0 ? kEightBitTerminal : platform::TerminalKeys{};
  FuzzBytes bytes(data + 1, size - 1);
  while (!bytes.Exhausted()) {
    const std::size_t before = bytes.Remaining();
    const int key = platform::DecodeKey(bytes, terminal);
    if (key != platform::kNoKey && (key < 0 || key >= platform::kExtendedKey + 0x100)) std::abort();
    if (bytes.Remaining() >= before) std::abort();  // a key decoded from no byte would loop a reader
  }
  return 0;
}
