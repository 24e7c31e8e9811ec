#pragma once
// Key decoding: the bytes a terminal sends for one key press turned into the kit's key code
// (a character 0..255, or kExtendedKey + scan code, see backend.hpp). Covers the escape
// sequences of xterm, VT100, VT220, the Linux console, rxvt and tmux, in CSI and SS3 forms, with
// modifiers ignored; ESC followed by a letter is Alt with that letter. The terminal in use adds
// its own key strings (from its terminfo entry) and, outside UTF-8, its character set's bytes.

#include <string>
#include <vector>

namespace platform {

// Bytes as they arrive, with room to give bytes back that belong to the next key.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte (0..255), waiting at most `timeoutMs` milliseconds (negative: without end);
  // -1 when none arrived in time.
  virtual int Next(int timeoutMs) = 0;
  // Gives a byte back: the next Next returns it. Bytes come back last one first.
  virtual void PushBack(int byte) = 0;
};

// How long a lone Esc waits for the rest of an escape sequence.
inline constexpr int kEscapeDelayMs = 50;
// What DecodeKey gives for bytes that stand for no key of ours.
inline constexpr int kNoKey = -1;

// The bytes one key or character sends on the terminal in use, and the key code they give.
struct KeyString {
  std::string bytes;
  int key;
};

// What the terminal in use sends beyond the fixed table.
struct TerminalKeys {
  // Looked up before the fixed table, so that the terminal's own meaning of a sequence wins;
  // of two strings that both match, the longer.
  std::vector<KeyString> strings;
  // Bytes from 80h up that no string takes: UTF-8 when set, otherwise characters that code
  // page 437 lacks, dropped.
  bool utf8 = true;
};

// Takes the bytes of one key press from `source` and returns its key code, or kNoKey when no
// byte arrived within the Esc delay or the bytes stand for nothing we deliver (an unknown
// sequence, a character that code page 437 lacks, a malformed UTF-8 byte); those are consumed.
int DecodeKey(ByteSource& source, const TerminalKeys& terminal = {});

}  // namespace platform
