#include "catalog/catalog_file.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/dos.hpp"
#include "platform/memory.hpp"
#include "platform/screen.hpp"
#include "platform/text_reader.hpp"
#include "settings/settings.hpp"
#include "shell/io_errors.hpp"
#include "shell/line_editor.hpp"
#include "shell/screen_helpers.hpp"
#include "shell/text_utils.hpp"

using namespace platform::literals;
using settings::Settings;

namespace catalog {
namespace {

constexpr std::size_t kIntegerRun = 32;
constexpr std::size_t kSizeRun = 64;
constexpr double kLargestSize = 1e63;

// An optional sign and decimal digits, taken modulo 2^64 so that the low bits are exact
// however long the number is.
bool ParseInteger(std::string_view run, std::uint64_t& value) {
  std::size_t at = 0;
  const bool negative = !run.empty() && run[0] == '-';
  if (!run.empty() && (run[0] == '-' || run[0] == '+')) at = 1;
  if (at == run.size()) return false;
  value = 0;
  for (; at < run.size(); ++at) {
    if (run[at] < '0' || run[at] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(run[at] - '0');
  }
  if (negative) value = ~value + 1;
  return true;
}

std::size_t CountDigits(std::string_view text, std::size_t at) {
  std::size_t count = 0;
  while (at + count < text.size() && text[at + count] >= '0' && text[at + count] <= '9') ++count;
  return count;
}

// A real number: an optional sign, digits, a fraction after a point, an exponent after E.
bool ParseReal(std::string_view run, double& value) {
  const bool negative = !run.empty() && run[0] == '-';
  const std::size_t start = (!run.empty() && (run[0] == '-' || run[0] == '+')) ? 1 : 0;
  // Whole numbers of up to 15 digits, nearly every size, are exact without the general parser.
  std::uint64_t whole = 0;
  std::size_t at = start;
  for (; at < run.size() && run[at] >= '0' && run[at] <= '9'; ++at)
    whole = whole * 10 + static_cast<std::uint64_t>(run[at] - '0');
  if (at == start) return false;
  // A size of "-0" is the size 0, as it is written back.
  if (at == run.size() && at - start <= 15) {
    value = negative && whole != 0 ? -static_cast<double>(whole) : static_cast<double>(whole);
    return true;
  }
  if (at < run.size() && run[at] == '.') {
    const std::size_t digits = CountDigits(run, at + 1);
    if (digits == 0) return false;
    at += 1 + digits;
  }
  if (at < run.size() && (run[at] == 'E' || run[at] == 'e')) {
    ++at;
    if (at < run.size() && (run[at] == '-' || run[at] == '+')) ++at;
    const std::size_t digits = CountDigits(run, at);
    if (digits == 0) return false;
    at += digits;
  }
  if (at != run.size()) return false;
  // The sign is applied here: from_chars takes no leading "+".
  const auto result = std::from_chars(run.data() + start, run.data() + run.size(), value);
  // A size must be written back as it was read: its whole number has to fit the 64
  // characters that a reader takes, sign included.
  if (result.ec != std::errc() || !(std::round(value) < kLargestSize)) return false;
  if (negative && value != 0) value = -value;
  return true;
}

struct RecordFlags {
  bool comment = false, next = false, children = false;
};

// One number field; a run that is not a number leaves error 106 pending.
template <typename Parse, typename Value>
void ReadNumber(platform::TextReader& input, std::string& scratch, std::size_t limit, Parse parse, Value& value) {
  if (platform::PendingIOCode != 0) return;
  const std::string_view run = input.TakeRun(scratch, limit);
  if (!parse(run, value)) platform::SetIOResult(platform::kImproperNumericFormat);
}

// Reads a node line into the node: the three numbers, the blank and the three flags, the
// name, and the rest of the line.
RecordFlags ReadNodeLine(platform::TextReader& input, std::string& scratch, CatalogNode& node) {
  std::uint64_t attributes = 0, date = 0;
  double size = 0;
  ReadNumber(input, scratch, kIntegerRun, ParseInteger, attributes);
  ReadNumber(input, scratch, kSizeRun, ParseReal, size);
  ReadNumber(input, scratch, kIntegerRun, ParseInteger, date);
  RecordFlags flags;
  if (platform::PendingIOCode != 0) return flags;
  node.attributes = static_cast<std::uint8_t>(attributes);
  node.size = size;
  node.date = static_cast<std::uint16_t>(date);
  input.Get();  // the blank separator
  flags.comment = input.Get() == 'T';
  flags.next = input.Get() == 'T';
  flags.children = input.Get() == 'T';
  node.name = input.TakeLine(scratch, kNameLength);
  input.SkipLine();
  return flags;
}

// Scanning eight characters at a time, as one word with the first character in its lowest
// byte: the end of a run is found without a branch for each character.
namespace word_scan {

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = kEveryByte * 0x80;
constexpr std::uint64_t kLowBits = kEveryByte * 0x7F;

std::uint64_t Load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}
// The high bit of each byte that is not `c`.
std::uint64_t Others(std::uint64_t word, char c) {
  const std::uint64_t difference = word ^ (kEveryByte * static_cast<unsigned char>(c));
  return (((difference & kLowBits) + kLowBits) | difference) & kHighBits;
}
std::uint64_t Matches(std::uint64_t word, char c) { return ~Others(word, c) & kHighBits; }
// The high bit of each byte that is not a digit.
std::uint64_t NonDigits(std::uint64_t word) {
  const std::uint64_t low = word & kLowBits;
  const std::uint64_t digits = (kEveryByte * (0x7F + '9' + 1) - low) & ~word & (low + kEveryByte * (0x7F - '0' + 1));
  return ~digits & kHighBits;
}
// The place of the first byte marked in `marks`; 8 when none is.
std::size_t First(std::uint64_t marks) { return static_cast<std::size_t>(std::countr_zero(marks)) / 8; }
// The same for a word with a mark, 0 for one without, with no branch: the lowest mark alone
// times a number whose top byte then comes out as the mark's place.
std::size_t FirstOrZero(std::uint64_t marks) {
  const std::uint64_t lowest = (marks & (0 - marks)) >> 7;
  return static_cast<std::size_t>((lowest * 0x0001020304050607) >> 56);
}
// The value of the first `count` (1 to 8) characters of the word, all digits.
std::uint64_t DigitsValue(std::uint64_t word, std::size_t count) {
  // The characters after the digits only borrow from those after them, which are shifted out.
  word = (word - kEveryByte * '0') << (8 * (8 - count));
  word = word * 10 + (word >> 8);  // pairs of digits
  constexpr std::uint64_t kPairs = 0x000000FF000000FF;
  return ((word & kPairs) * (100 + (1000000ULL << 32)) + ((word >> 16) & kPairs) * (1 + (10000ULL << 32))) >> 32;
}

}  // namespace word_scan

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

  bool Read(CatalogNode& node, RecordFlags& flags) {
    using namespace word_scan;
    const std::string_view part = file_.Buffered();
    if (part.empty()) return false;
    const char* const line = part.data();
    const char* const end = line + part.size();
    const std::uint64_t attributesWord = Load(line);
    const std::size_t attributesLength = First(NonDigits(attributesWord));
    if (attributesLength == 0 || attributesLength > 3 || line[attributesLength] != ' ') return false;
    // The size's leading blanks read as zeros; they must all come before its digits.
    const char* const size = line + attributesLength + 1;
    const std::uint64_t sizeWord = Load(size);
    const std::uint64_t blanks = Matches(sizeWord, ' ');
    const std::uint64_t blankBytes = (blanks >> 7) * 0xFF;
    const std::uint64_t sizeDigits = sizeWord | (blanks >> 3);
    if (NonDigits(sizeDigits) != 0 || (blankBytes & (blankBytes + 1)) != 0 || blanks == kHighBits || size[8] != ' ')
      return false;
    const char* const date = size + 9;
    const std::size_t negative = date[0] == '-' ? 1 : 0;
    const std::uint64_t dateWord = Load(date + negative);
    const std::size_t dateLength = First(NonDigits(dateWord));
    const char* const flagChars = date + negative + dateLength + 1;
    if (dateLength == 0 || dateLength == 8 || flagChars[-1] != ' ' || flagChars[0] == '\r' || flagChars[1] == '\r' ||
        flagChars[2] == '\r')
      return false;
    const char* const name = flagChars + 3;
    const char* const lineEnd = name + LineLength(name, end);
    // Whether an LF follows a CR at the very end is not known yet.
    if (lineEnd + 1 >= end) return false;
    node.attributes = static_cast<std::uint8_t>(DigitsValue(attributesWord, attributesLength));
    node.size = static_cast<double>(DigitsValue(sizeDigits, 8));
    const std::uint64_t dateValue = DigitsValue(dateWord, dateLength);
    node.date = static_cast<std::uint16_t>(negative != 0 ? ~dateValue + 1 : dateValue);
    flags.comment = flagChars[0] == 'T';
    flags.next = flagChars[1] == 'T';
    flags.children = flagChars[2] == 'T';
    node.name.AssignPadded(name, static_cast<std::size_t>(lineEnd - name));
    file_.Skip(static_cast<std::size_t>(lineEnd + (lineEnd[1] == '\n' ? 2 : 1) - line));
    return true;
  }

 private:
  // The number of characters before the first CR. The first two words are looked at together
  // when both may be read, so that whether a name is shorter than eight characters costs no
  // branch that could be foreseen wrongly.
  static std::size_t LineLength(const char* at, const char* end) {
    std::size_t length = 0;
    if (at + 16 <= end + 1 + platform::TextFile::kReadablePastBuffered) {
      const std::uint64_t first = word_scan::Matches(word_scan::Load(at), '\r');
      const std::uint64_t second = word_scan::Matches(word_scan::Load(at + 8), '\r');
      if ((first | second) != 0)
        return word_scan::FirstOrZero(first) + (first == 0) * (8 + word_scan::FirstOrZero(second));
      length = 16;
    }
    std::size_t part;
    while ((part = word_scan::First(word_scan::Matches(word_scan::Load(at + length), '\r'))) == 8) length += 8;
    return length + part;
  }

  platform::TextFile& file_;
};

bool MemoryShort() { return platform::FreeMemory() <= kReadMemoryReserve; }

// After each chain: memory at or below the reserve means the catalog was not read whole.
void CheckMemoryAfterChain() {
  if (!MemoryShort()) return;
  if (!CatalogOutOfMemory) {
    CatalogOutOfMemory = true;
    shell::ShowMessage(" NOT ENOUGH MEMORY TO READ THIS CATALOG ");
  }
}

// The line of a node, with its CR LF: attributes, size right-aligned in 8, the date as a
// signed number, the three flags and the name.
std::string_view FormatNodeLine(const CatalogNode& node, char (&line)[512]) {
  char* out = line;
  char* const end = line + sizeof line;
  out = std::to_chars(out, end, node.attributes).ptr;
  *out++ = ' ';
  char size[400];
  const double rounded = std::round(node.size);
  char* sizeEnd = std::fabs(rounded) < 9e18
                      ? std::to_chars(size, size + sizeof size, static_cast<std::int64_t>(rounded)).ptr
                      : std::to_chars(size, size + sizeof size, rounded, std::chars_format::fixed, 0).ptr;
  const auto sizeLength = static_cast<std::size_t>(sizeEnd - size);
  for (std::size_t i = sizeLength; i < 8; ++i) *out++ = ' ';
  std::memcpy(out, size, sizeLength);
  out += sizeLength;
  *out++ = ' ';
  out = std::to_chars(out, end, static_cast<std::int16_t>(node.date)).ptr;
  *out++ = ' ';
  *out++ = node.comment ? 'T' : 'F';
  *out++ = node.nextSibling != nullptr ? 'T' : 'F';
  *out++ = node.firstChild != nullptr ? 'T' : 'F';
  const std::string_view name = node.name;
  std::memcpy(out, name.data(), name.size());
  out += name.size();
  *out++ = '\r';
  *out++ = '\n';
  return {line, static_cast<std::size_t>(out - line)};
}

// A comment line with its CR LF.
std::string_view FormatCommentLine(const CatalogNode& node, char (&line)[512]) {
  const std::string_view comment = node.comment.view();
  std::memcpy(line, comment.data(), comment.size());
  std::memcpy(line + comment.size(), "\r\n", 2);
  return {line, comment.size() + 2};
}

// Writes a whole line, its CR LF included, in one write.
void WriteCheckedLine(platform::TextFile& file, std::string_view line) {
  if (CatalogIOError) return;
  file.Write(line);
  CatalogIOError = shell::CheckIO();
}

std::uint8_t WindowAttribute() { return settings::ColourAttribute(settings::WindowBackground, settings::WindowText); }

std::uint8_t BlinkingWindowAttribute() { return static_cast<std::uint8_t>(WindowAttribute() + 128); }

// The message lines of the dialogs: blank, with the exit hint at the column.
void ShowDialogMenu(std::string_view hint, int column) {
  shell::ShowFreeMemory();
  shell::WriteMenuText(1, 23, "");
  shell::WriteMenuText(1, 24, "");
  shell::WriteMenuText(column, 24, hint);
}

// Draws the frame of a dialog, one line a row from the row down.
template <std::size_t N>
void DrawFrame(const std::string_view (&lines)[N], int column, int row) {
  shell::DrawAttribute = WindowAttribute();
  for (std::size_t i = 0; i < N; ++i)
    platform::WriteAt(lines[i], row + static_cast<int>(i), column, shell::DrawAttribute);
}

// The Read and Write dialogs: their message lines, and the frame with its title and the
// prompt, which ends in the catalog name in use fitted to 12 characters.
void DrawNameDialog(std::string_view title, std::string_view promptText, int column, int row) {
  ShowDialogMenu("<ESC> to exit", 33);
  std::string prompt(promptText);
  prompt += shell::FitText(CurrentCatalogName, 12);
  prompt += ") │"_cp;
  const std::string_view frame[] = {
      title,
      "│                                            │"_cp,
      prompt,
      "│ -->                                        │"_cp,
      "│                                            │"_cp,
      "│                                            │"_cp,
      "└────────────────────────────────────────────┘"_cp,
  };
  DrawFrame(frame, column, row);
}

// Runs the line editor on an empty text in the name field of a dialog.
std::string EditCatalogName(int column, int row) {
  platform::SetTextColour(Settings.colours[settings::WindowText]);
  platform::SetBackground(Settings.colours[settings::WindowBackground]);
  platform::SetCursorPos(column + 6, row + 3);
  std::string typed;
  shell::EditLine(typed, 39);
  return typed;
}

void WriteBlinking(std::string_view text, int column, int row) {
  platform::WriteAt(text, row, column, BlinkingWindowAttribute());
}

void ClearDialog(int column, int row) { shell::ClearArea(column, row, column + 45, row + 6, settings::ScreenBackground); }

}  // namespace

void ResetCatalogState() {
  CatalogRoot = nullptr;
  CatalogIOError = false;
  CatalogFileStamp = {};
}

void WriteCatalogChain(const CatalogNode* node, platform::TextFile& file) {
  // Depth first with an explicit stack of the siblings still to come, so that no depth of
  // tree can exhaust the call stack.
  std::vector<const CatalogNode*> resume;
  const CatalogNode* current = node->firstChild;
  char line[512];
  while (current != nullptr || !resume.empty()) {
    if (current == nullptr) {
      current = resume.back();
      resume.pop_back();
      continue;
    }
    WriteCheckedLine(file, FormatNodeLine(*current, line));
    if (current->comment) WriteCheckedLine(file, FormatCommentLine(*current, line));
    if (current->firstChild != nullptr) {
      resume.push_back(current->nextSibling);
      current = current->firstChild;
    } else {
      current = current->nextSibling;
    }
  }
}

void ReadCatalogChain(CatalogNode* parent, platform::TextFile& file) {
  // Each chain being read: its parent, the node last attached and the next flag of the
  // record last read. An explicit stack, since a hostile file can nest without end.
  struct Chain {
    explicit Chain(CatalogNode* node) : parent(node), link(node) {}
    CatalogNode* parent;
    NodeLink link;  // to the parent, made once for the chain's nodes
    CatalogNode* last = nullptr;
    bool next = true;
  };
  platform::TextReader input(file);
  PlainNodeLine plain(file);
  const bool crLines = input.CarriageReturnLines();
  std::string scratch;  // kept across records: a large catalog costs no allocation per node
  std::vector<Chain> chains{Chain{parent}};
  bool readingEnded = false;
  while (!chains.empty()) {
    Chain& chain = chains.back();
    CatalogNode* descendInto = nullptr;
    while (!readingEnded && chain.next) {
      if (MemoryShort()) break;
      if (input.AtEnd()) {
        readingEnded = true;
        break;
      }
      CatalogNode* node = NewNode();
      node->parent = chain.link;
      shell::ShowFreeMemory();
      RecordFlags flags;
      // The fast path knows only the line end that the program writes.
      if (!crLines || !plain.Read(*node, flags)) flags = ReadNodeLine(input, scratch, *node);
      if (shell::CheckIO()) CatalogIOError = true;
      if (chain.last == nullptr) chain.parent->firstChild = node;
      else chain.last->nextSibling = node;
      chain.next = flags.next;
      if (CatalogIOError) {
        readingEnded = true;
        break;
      }
      if (flags.comment) {
        node->comment.assign(input.TakeLine(scratch, kCommentLength));
        input.SkipLine();
        if (shell::CheckIO()) {
          CatalogIOError = true;
          readingEnded = true;
          break;
        }
      }
      if (flags.children && !CatalogOutOfMemory) {
        descendInto = node;
        break;
      }
      if (!CatalogOutOfMemory) chain.last = node;
    }
    if (descendInto != nullptr) {
      chains.push_back(Chain{descendInto});
      continue;
    }
    CheckMemoryAfterChain();
    CatalogNode* const finished = chain.parent;
    chains.pop_back();
    if (!chains.empty() && !CatalogOutOfMemory) chains.back().last = finished;
  }
}

bool SaveChangesPrompt(int column, int row) {
  bool answer = true;
  if (CatalogChanged) {
    ShowDialogMenu("<ESC> to abort", 34);
    static constexpr std::string_view kFrame[] = {
        "┌────────────────────────────────────────────┐"_cp,
        "│                                            │"_cp,
        "│ Changes have been made to the current      │"_cp,
        "│ catalog-- do you wish to save it to disk   │"_cp,
        "│ before continuing? (Y/N)                   │"_cp,
        "│                                            │"_cp,
        "└────────────────────────────────────────────┘"_cp,
    };
    DrawFrame(kFrame, column, row);
    WriteBlinking("(Y/N)", column + 21, row + 4);
    char key;
    do key = shell::UpCaseChar(static_cast<char>(platform::GetKey()));
    while (key != 27 && key != 'Y' && key != 'N');
    if (key == 27) {
      answer = false;
    } else if (key == 'Y') {
      // A save that failed or was left with Esc goes back, so that the changes are not lost
      // behind the user's back; N is the answer that lets them go.
      WriteCatalogCommand(column, row);
      answer = !CatalogChanged;
    }
  }
  ClearDialog(column, row);
  return answer;
}

void WriteCatalogCommand(int column, int row) {
  DrawNameDialog("┌────────── Write Catalog to disk ───────────┐"_cp, "│ Enter catalog name (default= "_cp, column, row);
  const std::string typed = EditCatalogName(column, row);
  if (shell::LastEditKey != 27) {
    if (!typed.empty()) CurrentCatalogName = typed;
    platform::SetCursorPos(column + 6, row + 3);
    platform::WriteText(CurrentCatalogName);
    WriteBlinking("Writing catalog to disk...", column + 10, row + 5);
    platform::TextFile file;
    // Another writer's catalog is not thrown away unasked; N keeps it and the save has failed.
    if (platform::ChangedSince(CatalogFileStamp, CurrentCatalogName) &&
        !shell::AskOnMessageLines("CATALOG FILE CHANGED ON DISK - OVERWRITE ? (Y/N)")) {
      CatalogIOError = true;
    } else {
      file.Create(CurrentCatalogName);
      CatalogIOError = shell::CheckIO();
    }
    if (file.IsOpen()) {
      WriteCatalogChain(CatalogRoot, file);
      // The old file is replaced only here, when the new one is complete: a failure of
      // that step is a failed save as much as a failed line.
      file.Close();
      if (CatalogIOError) platform::TakeIOResult();
      else CatalogIOError = shell::CheckIO();
      if (!CatalogIOError) {
        CatalogChanged = false;
        CatalogFileStamp = file.Stamp();
      }
    }
  }
  ClearDialog(column, row);
}

void ReadCatalogCommand(int column, int row) {
  CatalogIOError = false;
  CatalogOutOfMemory = false;
  if (SaveChangesPrompt(column, row)) {
    NewCatalog();
    CatalogFileStamp = {};
    bool done = false;
    while (!done) {
      DrawNameDialog("┌────────── Read Catalog from disk ──────────┐"_cp, "│  Enter catalog name (default="_cp, column, row);
      const std::string typed = EditCatalogName(column, row);
      if (shell::LastEditKey == 27) break;
      if (!typed.empty() && typed != " ") CurrentCatalogName = typed;
      CurrentCatalogName = shell::UpperCaseText(CurrentCatalogName);
      platform::SetCursorPos(column + 6, row + 3);
      platform::WriteText(CurrentCatalogName);
      platform::SetTextColour(Settings.colours[settings::WindowText] + 128);
      platform::TextFile file;
      file.OpenRead(CurrentCatalogName);
      if (file.IsOpen()) {
        platform::SetCursorPos(column + 10, row + 5);
        platform::WriteText("Reading catalog from disk...");
        ReadCatalogChain(CatalogRoot, file);
        CatalogFileStamp = file.Stamp();
        file.Close();
        done = true;
      } else {
        platform::TakeIOResult();  // a file that does not open is a new catalog, not an error
        platform::SetCursorPos(column + 15, row + 5);
        platform::WriteText("New File? (Y/N)");
        char key;
        do key = shell::UpCaseChar(static_cast<char>(shell::GetFreshKey()));
        while (key != 'Y' && key != 'N');
        done = key == 'Y';
        // The new catalog's file is none yet: one that appears meanwhile is another writer's.
        if (done) CatalogFileStamp = platform::StampOf(CurrentCatalogName);
      }
    }
    if (CatalogIOError || CatalogOutOfMemory) {
      NewCatalog();
      CatalogFileStamp = {};
    }
    platform::TakeIOResult();
  }
  ClearDialog(column, row);
}

}  // namespace catalog
