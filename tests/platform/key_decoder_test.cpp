#include "platform/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/keys.hpp"

using platform::DecodeKey;
using platform::kExtendedKey;
using platform::kNoKey;

namespace {

// The bytes of a string, then silence (as when the Esc delay runs out).
class StringSource : public platform::ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int Next(int) override {
    if (!pushedBack_.empty()) {
      const int byte = pushedBack_.back();
      pushedBack_.pop_back();
      return byte;
    }
    return position_ < bytes_.size() ? static_cast<unsigned char>(bytes_[position_++]) : -1;
  }
  void PushBack(int byte) override { pushedBack_.push_back(byte); }
  bool Empty() const { return pushedBack_.empty() && position_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  std::vector<int> pushedBack_;
};

// Every key the bytes decode to, in order; bytes that stand for nothing give no key.
std::vector<int> Keys(const std::string& bytes, const platform::TerminalKeys& terminal = {}) {
  StringSource source(bytes);
  std::vector<int> keys;
  while (!source.Empty()) {
    const int key = DecodeKey(source, terminal);
    if (key != kNoKey) keys.push_back(key);
  }
  return keys;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 27) out += "\\e";
    else if (c < 32 || c >= 127) out += "\\x" + std::to_string(c);
    else out += static_cast<char>(c);
  }
  return out;
}

constexpr int Ext(int scan) { return kExtendedKey + scan; }

struct Case {
  std::string bytes;
  std::vector<int> keys;
};

void ExpectCases(const std::vector<Case>& cases, const platform::TerminalKeys& terminal = {}) {
  for (const Case& c : cases) EXPECT_EQ(Keys(c.bytes, terminal), c.keys) << "bytes " << Printable(c.bytes);
}

TEST(KeyDecoder, CursorAndEditingKeysInEveryForm) {
  using namespace platform;
  ExpectCases({
      // xterm, VT220, tmux: CSI and, in application mode, SS3
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {Ext(kScanUp), Ext(kScanDown), Ext(kScanRight), Ext(kScanLeft)}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {Ext(kScanUp), Ext(kScanDown), Ext(kScanRight), Ext(kScanLeft)}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {Ext(kScanHome), Ext(kScanEnd), Ext(kScanHome), Ext(kScanEnd)}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {Ext(kScanHome), Ext(kScanEnd), Ext(kScanHome), Ext(kScanEnd)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(kScanIns), Ext(kScanDel), Ext(kScanPgUp), Ext(kScanPgDn)}},
      // modifiers carry no meaning here: Ctrl-Up, Shift-Del, rxvt's Shift and Ctrl forms
      {"\x1b[1;5A\x1b[3;2~\x1b[1;3H", {Ext(kScanUp), Ext(kScanDel), Ext(kScanHome)}},
      {"\x1b[a\x1bOd\x1b[5^\x1b[6$\x1b[3@", {Ext(kScanUp), Ext(kScanLeft), Ext(kScanPgUp), Ext(kScanPgDn), Ext(kScanDel)}},
      // rxvt: Alt with a cursor key
      {"\x1b\x1b[A", {Ext(kScanUp)}},
      {"\x1bOM", {13}},
      {"\x1b[Z", {Ext(0x0F)}},
  });
}

TEST(KeyDecoder, FunctionKeysOfEveryTerminal) {
  using namespace platform;
  std::vector<int> f1ToF10;
  for (int i = 0; i < 10; ++i) f1ToF10.push_back(Ext(kScanF1 + i));
  ExpectCases({
      // xterm: SS3 for F1 to F4, then "~" numbers with the VT220's gaps
      {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", f1ToF10},
      // rxvt and VT220
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", f1ToF10},
      // VT100: the keypad's PF1 to PF4, then its top rows
      {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOt\x1bOu\x1bOv\x1bOl\x1bOw\x1bOx", f1ToF10},
      // the Linux console
      {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {f1ToF10.begin(), f1ToF10.begin() + 5}},
      // with modifiers
      {"\x1b[1;2P\x1bO5Q\x1b[21;5~", {Ext(kScanF1), Ext(kScanF1 + 1), Ext(kScanF10)}},
      {"\x1b[23~\x1b[24~", {Ext(0x85), Ext(0x86)}},
  });
}

TEST(KeyDecoder, PlainControlAndAltKeys) {
  using namespace platform;
  ExpectCases({
      {"aZ9 ~", {'a', 'Z', '9', ' ', '~'}},
      {"\r\t", {13, 9}},
      {"\x7f\x08", {8, 8}},             // both Backspaces
      {"\x01\x03\x1a", {1, 3, 26}},     // Ctrl-A, Ctrl-C, Ctrl-Z are keys, not signals
      {"\x1b" "c\x1b" "C\x1bx", {Ext(kScanAltC), Ext(kScanAltC), Ext(AltLetterScanCode('X'))}},
      {std::string("\0", 1), {}},        // Ctrl-@ means nothing
  });
}

TEST(KeyDecoder, LoneEscIsToldFromSequences) {
  using namespace platform;
  ExpectCases({
      {"\x1b", {27}},
      {"\x1b\x1b", {27, 27}},
      {"\x1b" "1", {27, '1'}},      // Esc, then a key that has no Alt form here
      {"\x1b\r", {27, 13}},
      // a sequence that breaks off in the delay is an Esc and the bytes typed after it
      {"\x1b[", {27, '['}},
      {"\x1b[1;", {27, '[', '1', ';'}},
      {"\x1bO", {27, 'O'}},
      {"\x1b[[", {27, '[', '['}},
  });
}

TEST(KeyDecoder, UnknownOrBrokenSequencesAreDropped) {
  using namespace platform;
  ExpectCases({
      {"\x1b[200~x", {'x'}},                    // an unknown "~" number
      {"\x1b[?1;2cx", {'x'}},                   // a terminal's report
      {"\x1b[Ex\x1bOEy", {'x', 'y'}},            // keypad 5
      {"\x1b[12\ra", {13, 'a'}},                 // a control byte breaks the sequence and stays a key
      {"\x1b[" + std::string(40, '1') + "~z", {'z'}},  // however long
  });
}

TEST(KeyDecoder, Utf8CharactersArriveInCodePage437) {
  ExpectCases({
      {"\xc3\xa9", {0x82}},              // é
      {"\xc3\x87\xc3\xbc", {0x80, 0x81}}, // Ç ü
      {"\xe2\x94\x80", {0xC4}},          // ─
      {"\xc2\xa0", {0xFF}},              // no-break space
      {"\xe2\x82\xac" "a", {'a'}},       // € is not in code page 437: dropped
      {"\xf0\x9f\x98\x80" "b", {'b'}},   // nor is an emoji
      {"\xc3" "a", {'a'}},               // a broken sequence loses only its lead byte
      {"\x80\xbf\xc0\xaf\xff" "c", {'c'}},  // stray, overlong and invalid bytes
      {"\xed\xa0\x80" "d", {'d'}},       // a surrogate
  });
}

// The key strings of a terminal's own entry come first: here those of the FreeBSD console
// (F1 as "ESC [ M", Del as 127) and the VT52 (Up as "ESC A", which is Alt-A elsewhere).
TEST(KeyDecoder, TheTerminalsOwnKeyStringsWin) {
  using namespace platform;
  const TerminalKeys terminal{{{"\x1b[M", Ext(kScanF1)},
                               {"\x7f", Ext(kScanDel)},
                               {"\x1b" "A", Ext(kScanUp)},
                               {"\x1b[24~", Ext(kScanF10)},
                               {"\x1b[24~~", Ext(kScanF9)}},
                              true};
  ExpectCases({
      {"\x1b[M\x7f\x1b" "A", {Ext(kScanF1), Ext(kScanDel), Ext(kScanUp)}},
      {"\x1b" "B\x08", {Ext(AltLetterScanCode('B')), 8}},  // the fixed table for the rest
      {"\x1b[24~~\x1b[24~", {Ext(kScanF9), Ext(kScanF10)}},  // of two that match, the longer
      {"\x1b[23~\x1b[2~", {Ext(0x85), Ext(kScanIns)}},     // begun like one, then parted: the table's
      {"\x1b[2", {27, '[', '2'}},                          // broken off: Esc and the bytes after it
  }, terminal);
}

// Outside UTF-8 the terminal's characters are the bytes of the locale's character set: here
// Latin-1's é, ü and ½, which are 82h, 81h and ABh in code page 437.
TEST(KeyDecoder, AnEightBitCharacterSetTakesItsOwnBytes) {
  using namespace platform;
  const TerminalKeys latin1{{{"\xe9", 0x82}, {"\xfc", 0x81}, {"\xbd", 0xAB}}, false};
  ExpectCases({
      {"\xe9\xfc\xbd", {0x82, 0x81, 0xAB}},
      {"\xc3\xa9" "a", {'a'}},   // UTF-8 means nothing here: Ã and © are not in code page 437
      {"\xa4\x9b" "b", {'b'}},   // nor ¤; a C1 byte is no key
      {"\x1b[A\x1bOt", {Ext(kScanUp), Ext(kScanF1 + 4)}},
  }, latin1);
}

}  // namespace
