#pragma once
// The codes of the keys as the keyboard kit delivers them: a character code, or 0 followed by
// the scan code of an extended key.

namespace platform {

inline constexpr int kKeyCtrlA = 1;  // also what the line editor answers for PgUp
inline constexpr int kKeyCtrlB = 2;  // also what the line editor answers for PgDn
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;

inline constexpr int kScanF1 = 0x3B;   // F1 to F10 are 3Bh to 44h
inline constexpr int kScanF9 = 0x43;
inline constexpr int kScanF10 = 0x44;
inline constexpr int kScanHome = 0x47;
inline constexpr int kScanUp = 0x48;
inline constexpr int kScanPgUp = 0x49;
inline constexpr int kScanLeft = 0x4B;
inline constexpr int kScanRight = 0x4D;
inline constexpr int kScanEnd = 0x4F;
inline constexpr int kScanDown = 0x50;
inline constexpr int kScanPgDn = 0x51;
inline constexpr int kScanIns = 0x52;
inline constexpr int kScanDel = 0x53;
inline constexpr int kScanAltC = 0x2E;

// Scan code of Alt with a letter (either case), or -1 for anything else.
constexpr int AltLetterScanCode(char letter) {
  // Scan codes of the letter keys, A to Z, on the PC keyboard.
  constexpr int kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return -1;
  return kLetterScan[letter - 'A'];
}

}  // namespace platform
