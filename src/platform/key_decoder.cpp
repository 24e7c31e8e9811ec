#include "platform/key_decoder.hpp"

#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/cp437.hpp"
#include "platform/keys.hpp"

namespace platform {
namespace {

constexpr int kAnyNumber = -1;
constexpr int kScanShiftTab = 0x0F;
constexpr int kScanF11 = 0x85;
constexpr int kScanF12 = 0x86;

// How a sequence begins after ESC: CSI "ESC [", SS3 "ESC O", the Linux console's "ESC [ [".
enum class Introducer { Csi, Ss3, Console };

// One escape sequence: its introducer, its first numeric parameter (kAnyNumber when the key
// does not depend on it; later parameters are modifiers, which mean nothing to us), its final
// byte, and the key it stands for. "~" sequences also end in "$", "^" or "@" on rxvt, which
// marks Shift, Ctrl or both; they are looked up as "~".
struct SequenceKey {
  Introducer introducer;
  int number;
  char final;
  int key;
};

constexpr int Ext(int scan) { return kExtendedKey + scan; }

constexpr SequenceKey kSequenceKeys[] = {
    {Introducer::Csi, kAnyNumber, 'A', Ext(kScanUp)},    {Introducer::Csi, kAnyNumber, 'B', Ext(kScanDown)},
    {Introducer::Csi, kAnyNumber, 'C', Ext(kScanRight)}, {Introducer::Csi, kAnyNumber, 'D', Ext(kScanLeft)},
    {Introducer::Csi, kAnyNumber, 'H', Ext(kScanHome)},  {Introducer::Csi, kAnyNumber, 'F', Ext(kScanEnd)},
    {Introducer::Csi, kAnyNumber, 'Z', Ext(kScanShiftTab)},
    // rxvt: Shift with an arrow
    {Introducer::Csi, kAnyNumber, 'a', Ext(kScanUp)},    {Introducer::Csi, kAnyNumber, 'b', Ext(kScanDown)},
    {Introducer::Csi, kAnyNumber, 'c', Ext(kScanRight)}, {Introducer::Csi, kAnyNumber, 'd', Ext(kScanLeft)},
    // xterm: F1 to F4 with modifiers, "ESC [ 1 ; 5 P"
    {Introducer::Csi, 1, 'P', Ext(kScanF1)},     {Introducer::Csi, 1, 'Q', Ext(kScanF1 + 1)},
    {Introducer::Csi, 1, 'R', Ext(kScanF1 + 2)}, {Introducer::Csi, 1, 'S', Ext(kScanF1 + 3)},
    {Introducer::Csi, 1, '~', Ext(kScanHome)},   {Introducer::Csi, 2, '~', Ext(kScanIns)},
    {Introducer::Csi, 3, '~', Ext(kScanDel)},    {Introducer::Csi, 4, '~', Ext(kScanEnd)},
    {Introducer::Csi, 5, '~', Ext(kScanPgUp)},   {Introducer::Csi, 6, '~', Ext(kScanPgDn)},
    {Introducer::Csi, 7, '~', Ext(kScanHome)},   {Introducer::Csi, 8, '~', Ext(kScanEnd)},
    {Introducer::Csi, 11, '~', Ext(kScanF1)},    {Introducer::Csi, 12, '~', Ext(kScanF1 + 1)},
    {Introducer::Csi, 13, '~', Ext(kScanF1 + 2)}, {Introducer::Csi, 14, '~', Ext(kScanF1 + 3)},
    {Introducer::Csi, 15, '~', Ext(kScanF1 + 4)}, {Introducer::Csi, 17, '~', Ext(kScanF1 + 5)},
    {Introducer::Csi, 18, '~', Ext(kScanF1 + 6)}, {Introducer::Csi, 19, '~', Ext(kScanF1 + 7)},
    {Introducer::Csi, 20, '~', Ext(kScanF9)},    {Introducer::Csi, 21, '~', Ext(kScanF10)},
    {Introducer::Csi, 23, '~', Ext(kScanF11)},   {Introducer::Csi, 24, '~', Ext(kScanF12)},
    {Introducer::Ss3, kAnyNumber, 'A', Ext(kScanUp)},    {Introducer::Ss3, kAnyNumber, 'B', Ext(kScanDown)},
    {Introducer::Ss3, kAnyNumber, 'C', Ext(kScanRight)}, {Introducer::Ss3, kAnyNumber, 'D', Ext(kScanLeft)},
    {Introducer::Ss3, kAnyNumber, 'H', Ext(kScanHome)},  {Introducer::Ss3, kAnyNumber, 'F', Ext(kScanEnd)},
    {Introducer::Ss3, kAnyNumber, 'P', Ext(kScanF1)},    {Introducer::Ss3, kAnyNumber, 'Q', Ext(kScanF1 + 1)},
    {Introducer::Ss3, kAnyNumber, 'R', Ext(kScanF1 + 2)}, {Introducer::Ss3, kAnyNumber, 'S', Ext(kScanF1 + 3)},
    {Introducer::Ss3, kAnyNumber, 'M', kKeyEnter},  // keypad Enter
    // VT100: F5 to F10 on the keypad's top rows
    {Introducer::Ss3, kAnyNumber, 't', Ext(kScanF1 + 4)}, {Introducer::Ss3, kAnyNumber, 'u', Ext(kScanF1 + 5)},
    {Introducer::Ss3, kAnyNumber, 'v', Ext(kScanF1 + 6)}, {Introducer::Ss3, kAnyNumber, 'l', Ext(kScanF1 + 7)},
    {Introducer::Ss3, kAnyNumber, 'w', Ext(kScanF9)},     {Introducer::Ss3, kAnyNumber, 'x', Ext(kScanF10)},
    // rxvt: Ctrl with an arrow
    {Introducer::Ss3, kAnyNumber, 'a', Ext(kScanUp)},    {Introducer::Ss3, kAnyNumber, 'b', Ext(kScanDown)},
    {Introducer::Ss3, kAnyNumber, 'c', Ext(kScanRight)}, {Introducer::Ss3, kAnyNumber, 'd', Ext(kScanLeft)},
    {Introducer::Console, kAnyNumber, 'A', Ext(kScanF1)},     {Introducer::Console, kAnyNumber, 'B', Ext(kScanF1 + 1)},
    {Introducer::Console, kAnyNumber, 'C', Ext(kScanF1 + 2)}, {Introducer::Console, kAnyNumber, 'D', Ext(kScanF1 + 3)},
    {Introducer::Console, kAnyNumber, 'E', Ext(kScanF1 + 4)},
};

int LookUpSequence(Introducer introducer, int number, char final) {
  if (final == '$' || final == '^' || final == '@') final = '~';
  for (const SequenceKey& entry : kSequenceKeys)
    if (entry.introducer == introducer && entry.final == final && (entry.number == kAnyNumber || entry.number == number))
      return entry.key;
  return kNoKey;
}

// Reads the bytes after ESC, keeping them so that they can be given back when the sequence
// breaks off: then the key is a lone Esc and the bytes start the next key.
class SequenceReader {
 public:
  explicit SequenceReader(ByteSource& source) : source_(source) {}
  int Next() {
    const int byte = source_.Next(kEscapeDelayMs);
    if (byte >= 0) taken_.push_back(byte);
    return byte;
  }
  // Gives back every byte taken and answers a lone Esc.
  int LoneEsc() {
    for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) source_.PushBack(*it);
    return kKeyEsc;
  }
  // Gives back only the last byte taken (it ends a broken sequence and begins the next key).
  void GiveBackLast() {
    source_.PushBack(taken_.back());
    taken_.pop_back();
  }

 private:
  ByteSource& source_;
  std::vector<int> taken_;
};

bool IsFinalByte(int byte) { return (byte >= 0x40 && byte <= 0x7E) || byte == '$'; }

// The rest of "ESC [" or "ESC O": parameters, intermediates, the final byte.
int DecodeSequence(SequenceReader& reader, Introducer introducer) {
  int number = 0;
  bool inFirstParameter = true;
  bool report = false;  // "<", "=", ">" or "?" mark a terminal's report, never a key
  for (;;) {
    const int byte = reader.Next();
    if (byte < 0) return reader.LoneEsc();
    if (IsFinalByte(byte)) return report ? kNoKey : LookUpSequence(introducer, number, static_cast<char>(byte));
    if (byte >= 0x3C && byte <= 0x3F) {
      report = true;
    } else if (byte >= '0' && byte <= '9') {
      if (inFirstParameter && number < 1000) number = number * 10 + (byte - '0');
    } else if (byte >= 0x20 && byte <= 0x3F) {
      inFirstParameter = false;
    } else {
      reader.GiveBackLast();  // not part of any sequence: the sequence is broken and dropped
      return kNoKey;
    }
  }
}

int DecodeEscape(ByteSource& source) {
  SequenceReader reader(source);
  const int second = reader.Next();
  if (second < 0) return kKeyEsc;
  if (second == 'O') return DecodeSequence(reader, Introducer::Ss3);
  if (second == '[') {
    const int third = reader.Next();
    if (third < 0) return reader.LoneEsc();
    if (third != '[') {
      reader.GiveBackLast();
      return DecodeSequence(reader, Introducer::Csi);
    }
    const int final = reader.Next();
    if (final < 0) return reader.LoneEsc();
    return LookUpSequence(Introducer::Console, kAnyNumber, static_cast<char>(final));
  }
  const int altScan = AltLetterScanCode(static_cast<char>(second));
  if (second < 0x80 && altScan >= 0) return Ext(altScan);
  // rxvt sends Alt with a cursor key as ESC and the key's own sequence.
  if (second == kKeyEsc) {
    const int third = reader.Next();
    if (third == '[' || third == 'O') {
      reader.GiveBackLast();
      return DecodeEscape(source);
    }
  }
  return reader.LoneEsc();
}

// A UTF-8 character whose lead byte is `lead`, as its code page 437 code.
int DecodeUtf8Key(ByteSource& source, int lead) {
  const int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : 0;
  if (extra == 0 || lead > 0xF4) return kNoKey;
  char32_t codePoint = static_cast<char32_t>(lead & (0x3F >> extra));
  for (int i = 0; i < extra; ++i) {
    const int byte = source.Next(kEscapeDelayMs);
    if (byte < 0) return kNoKey;
    if ((byte & 0xC0) != 0x80) {
      source.PushBack(byte);
      return kNoKey;
    }
    codePoint = (codePoint << 6) | static_cast<char32_t>(byte & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return kNoKey;
  return UnicodeToCp437(codePoint);
}

// The key of the longest of `strings` that the bytes from `first` on spell, taking only its
// bytes; kNoKey, giving every byte back (`first` too), when none does.
int MatchTerminalString(ByteSource& source, int first, const std::vector<KeyString>& strings) {
  std::string taken(1, static_cast<char>(first));
  int key = kNoKey;
  std::size_t keyLength = 0;
  for (;;) {
    bool longerOnes = false;
    for (const KeyString& string : strings) {
      if (string.bytes.size() < taken.size() || string.bytes.compare(0, taken.size(), taken) != 0) continue;
      if (string.bytes.size() > taken.size()) {
        longerOnes = true;
      } else if (keyLength < taken.size()) {
        key = string.key;
        keyLength = taken.size();
      }
    }
    if (!longerOnes) break;
    const int byte = source.Next(kEscapeDelayMs);
    if (byte < 0) break;
    taken.push_back(static_cast<char>(byte));
  }
  for (std::size_t i = taken.size(); i-- > keyLength;) source.PushBack(static_cast<unsigned char>(taken[i]));
  return key;
}

}  // namespace

int DecodeKey(ByteSource& source, const TerminalKeys& terminal) {
  int byte = source.Next(kEscapeDelayMs);
  if (byte < 0 || byte == 0) return kNoKey;
  if (!terminal.strings.empty()) {
    const int key = MatchTerminalString(source, byte, terminal.strings);
    if (key != kNoKey) return key;
    byte = source.Next(kEscapeDelayMs);
  }
  if (byte == kKeyEsc) return DecodeEscape(source);
  if (byte == 127) return kKeyBackspace;  // the Backspace of most terminals
  if (byte < 0x80) return byte;
  return terminal.utf8 ? DecodeUtf8Key(source, byte) : kNoKey;
}

}  // namespace platform
