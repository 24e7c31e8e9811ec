#include "catalog/catalog_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalog/node_line.hpp"
#include "catalog/record_chunks.hpp"
#include "platform/dos.hpp"
#include "platform/ending_signal.hpp"
#include "platform/memory.hpp"
#include "platform/text_reader.hpp"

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

// One number field; a run that is not a number leaves error 106 pending.
template <typename Parse, typename Value>
void ReadNumber(platform::TextReader& input, platform::SystemString& scratch, std::size_t limit, Parse parse, Value& value) {
  if (platform::PendingIOCode != 0) return;
  const std::string_view run = input.TakeRun(scratch, limit);
  if (!parse(run, value)) platform::SetIOResult(platform::kImproperNumericFormat);
}

// Reads a node line into the node: the three numbers, the blank and the three flags, the
// name, and the rest of the line.
RecordFlags ReadNodeLine(platform::TextReader& input, platform::SystemString& scratch, CatalogNode& node) {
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

bool MemoryShort() { return platform::FreeMemory() <= kReadMemoryReserve; }

// The memory line of a read: the figure after the node last read, shown every few hundred
// nodes and before anything else is reported. A load shows the screen only through what it
// reports, so every screen the user sees has the figure of the last node, at a fraction of
// the cost of drawing the line after each.
class ReadMemoryLine {
 public:
  explicit ReadMemoryLine(const FileReport& report) : report_(report) {}
  ReadMemoryLine(const ReadMemoryLine&) = delete;
  ReadMemoryLine& operator=(const ReadMemoryLine&) = delete;
  ~ReadMemoryLine() { Show(); }

  void AfterNode() {
    free_ = platform::FreeMemory();
    unshown_ = true;
    if (--untilShown_ == 0) Show();
  }
  // Shows the figure of the last node, unless it is on the line already.
  void Show() {
    untilShown_ = kStep;
    if (!unshown_) return;
    unshown_ = false;
    report_.showMemory(free_);
  }
  // Whether the last line read failed, with the memory line up to date for its message.
  bool Failed() {
    if (platform::PendingIOCode == 0) return false;
    Show();
    return report_.failed();
  }

 private:
  static constexpr unsigned kStep = 256;
  const FileReport& report_;
  std::int64_t free_ = 0;
  unsigned untilShown_ = kStep;
  bool unshown_ = false;
};

// After each chain: memory at or below the reserve means the catalog was not read whole.
void CheckMemoryAfterChain(const FileReport& report, ReadMemoryLine& memoryLine) {
  if (!MemoryShort()) return;
  if (!CatalogOutOfMemory) {
    CatalogOutOfMemory = true;
    memoryLine.Show();
    report.outOfMemory();
  }
}

// The two digits of each number below 100.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// A whole size below 10^8 right-aligned in eight characters, as nearly every size is written:
// the digits two at a time, then the leading zeros but the last as blanks.
void FormatEightWide(std::uint32_t value, char* out) {
  for (int at = 6; at >= 0; at -= 2) {
    std::memcpy(out + at, kDigitPairs.data() + 2 * (value % 100), 2);
    value /= 100;
  }
  const std::uint64_t digits = word_scan::Others(word_scan::Load(out), '0');
  std::memset(out, ' ', std::min<std::size_t>(word_scan::First(digits), 7));
}

// The decimal text of each attribute byte: its characters, and their count in the last place.
constexpr auto kAttributeTexts = [] {
  std::array<std::array<char, 4>, 256> texts{};
  for (int value = 0; value < 256; ++value) {
    std::array<char, 4>& text = texts[static_cast<std::size_t>(value)];
    int length = 0;
    if (value >= 100) text[length++] = static_cast<char>('0' + value / 100);
    if (value >= 10) text[length++] = static_cast<char>('0' + value / 10 % 10);
    text[length++] = static_cast<char>('0' + value % 10);
    text[3] = static_cast<char>(length);
  }
  return texts;
}();

// The most a record's lines take: a node line with the longest size and name, and a comment.
constexpr std::size_t kLongestRecord = 512;

// Writes the line of a node, with its CR LF, at `out`: attributes, size right-aligned in 8,
// the date as a signed number, the three flags and the name. Answers where it ends.
char* FormatNodeLine(const CatalogNode& node, char* out) {
  const std::array<char, 4>& attributes = kAttributeTexts[node.attributes];
  std::memcpy(out, attributes.data(), 4);
  out += attributes[3];
  *out++ = ' ';
  std::uint32_t whole;
  if (node.size.Whole(whole) && whole < 100000000) {
    FormatEightWide(whole, out);
    out += 8;
  } else {
    char size[400];
    const double rounded = std::round(node.size);
    char* sizeEnd = std::fabs(rounded) < 9e18
                        ? std::to_chars(size, size + sizeof size, static_cast<std::int64_t>(rounded)).ptr
                        : std::to_chars(size, size + sizeof size, rounded, std::chars_format::fixed, 0).ptr;
    const auto sizeLength = static_cast<std::size_t>(sizeEnd - size);
    for (std::size_t i = sizeLength; i < 8; ++i) *out++ = ' ';
    std::memcpy(out, size, sizeLength);
    out += sizeLength;
  }
  *out++ = ' ';
  out = std::to_chars(out, out + 8, static_cast<std::int16_t>(node.date)).ptr;
  *out++ = ' ';
  *out++ = node.comment ? 'T' : 'F';
  *out++ = node.nextSibling != nullptr ? 'T' : 'F';
  *out++ = node.firstChild != nullptr ? 'T' : 'F';
  // The name's whole room is copied in one piece; the line then goes on after the name.
  const std::string_view name = node.name;
  std::memcpy(out, name.data(), kNameLength);
  out += name.size();
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// Writes a comment line with its CR LF at `out`; answers where it ends.
char* FormatCommentLine(const CatalogNode& node, char* out) {
  const std::string_view comment = node.comment.view();
  std::memcpy(out, comment.data(), comment.size());
  std::memcpy(out + comment.size(), "\r\n", 2);
  return out + comment.size() + 2;
}

// The lines being written, gathered on the stack and handed to the file a block at a time, so
// that a line costs no call of its own. A failed write shows at the end of its block, and
// after it nothing more is written.
class LineBlock {
 public:
  LineBlock(platform::TextFile& file, const FileReport& report) : file_(file), report_(report) {}
  // Where the next record's lines go; room for kLongestRecord characters.
  char* Next() { return used_; }
  void Took(char* end) {
    used_ = end;
    if (used_ >= std::end(lines_) - kLongestRecord) Flush();
  }
  void Flush() {
    if (!CatalogIOError && used_ != lines_) {
      file_.Write({lines_, static_cast<std::size_t>(used_ - lines_)});
      CatalogIOError = report_.failed();
    }
    used_ = lines_;
  }

 private:
  platform::TextFile& file_;
  const FileReport& report_;
  char lines_[16384];
  char* used_ = lines_;
};

}  // namespace

void ResetCatalogState() {
  CatalogRoot = nullptr;
  CatalogIOError = false;
  CatalogFileStamp = {};
}

void WriteCatalogChain(const CatalogNode* node, platform::TextFile& file, const FileReport& report) {
  // Depth first with an explicit stack of the siblings still to come, so that no depth of
  // tree can exhaust the call stack.
  std::vector<const CatalogNode*> resume;
  const CatalogNode* current = node->firstChild;
  LineBlock block(file, report);
  while (current != nullptr || !resume.empty()) {
    if (current == nullptr) {
      current = resume.back();
      resume.pop_back();
      continue;
    }
    char* end = FormatNodeLine(*current, block.Next());
    if (current->comment) end = FormatCommentLine(*current, end);
    block.Took(end);
    if (current->firstChild != nullptr) {
      resume.push_back(current->nextSibling);
      current = current->firstChild;
    } else {
      current = current->nextSibling;
    }
  }
  block.Flush();
}

namespace {

// Where the reader takes its records from: the file through its buffer, by the general rules
// or the fast path, or the records that workers parsed ahead. A chunk's records are used only
// from where the records before them end, so that the tree is built from the same records
// either way. Anywhere else (a chunk cut inside a record, a line the fast path does not take,
// a Ctrl-Z, a failed read) the file is read on from the exact place where the records ended,
// and the workers' records again from the start of a later chunk that the reading meets.
class CatalogInput {
 public:
  explicit CatalogInput(platform::TextFile& file)
      : file_(file), text_(file), plain_(file), crLines_(text_.CarriageReturnLines()) {
    if (!crLines_) return;
    chunks_.emplace(file, RecordChunkLayout);
    if (!chunks_->Started()) {
      chunks_.reset();
      return;
    }
    cut_ = chunks_->FirstCut();
    cut_.Advance();
  }

  // Whether the file ends before the next record, which starts here.
  bool AtEnd() {
    if (record_ != last_) return false;
    if (chunks_) TakeChunkHere();
    return record_ == last_ && text_.AtEnd();
  }
  RecordFlags ReadNode(platform::SystemString& scratch, CatalogNode& node) {
    RecordFlags flags;
    if (record_ != last_) {
      parsed_ = record_++;
      node.attributes = parsed_->attributes;
      node.size.SetHeld(parsed_->size);
      node.date = parsed_->date;
      node.name.AssignPadded(parsed_->name, parsed_->nameLength);
      return parsed_->flags;
    }
    parsed_ = nullptr;
    // The fast path knows only the line end that the program writes.
    if (!crLines_ || !plain_.Read(node, flags)) flags = ReadNodeLine(text_, scratch, node);
    return flags;
  }
  // The comment line of the record just read.
  void ReadComment(platform::SystemString& scratch, CatalogNode& node) {
    if (parsed_ != nullptr) return node.comment.assign(chunk_->parsed.Comment(*parsed_));
    node.comment.assign(text_.TakeLine(scratch, kCommentLength));
    text_.SkipLine();
  }

 private:
  // At the end of a chunk's records, or between two records read from the file: goes on with
  // the records of the chunk that starts here, if there is one, else reads on from here.
  void TakeChunkHere() {
    platform::PollEndingSignal();
    const bool leftRecords = chunk_ != nullptr;
    const std::uint64_t offset = leftRecords ? chunk_->End() : file_.Offset();
    if (leftRecords) {
      chunk_ = nullptr;
      NextChunk();
    }
    while (index_ < chunks_->Count() && offset >= cut_.at) {
      const ParsedChunk& chunk = chunks_->Take(index_);
      if (chunk.start == offset && !chunk.parsed.records.empty()) {
        ++ChunksUsed;
        chunk_ = &chunk;
        record_ = chunk.parsed.records.data();
        last_ = record_ + chunk.parsed.records.size();
        return;
      }
      // The reading may still meet its start.
      if (chunk.start != ParsedChunk::kNoStart && chunk.start > offset) break;
      NextChunk();
    }
    if (leftRecords) file_.ReadFrom(offset);
    if (index_ == chunks_->Count()) chunks_.reset();
  }
  void NextChunk() {
    chunks_->Release(index_++);
    cut_.Advance();
  }

  platform::TextFile& file_;
  platform::TextReader text_;
  PlainNodeLine plain_;
  const bool crLines_;
  std::optional<RecordChunks> chunks_;
  std::size_t index_ = 1;  // the chunk held or looked for next
  ChunkCut cut_;           // and its cut
  const ParsedChunk* chunk_ = nullptr;  // the chunk whose records are read
  const ChunkRecord* record_ = nullptr;  // its next record
  const ChunkRecord* last_ = nullptr;
  const ChunkRecord* parsed_ = nullptr;  // the record read last, when it was the workers'
};

}  // namespace

void ReadCatalogChain(CatalogNode* parent, platform::TextFile& file, const FileReport& report) {
  // Each chain being read: its parent, the node last attached and the next flag of the
  // record last read. An explicit stack, since a hostile file can nest without end.
  struct Chain {
    explicit Chain(CatalogNode* node) : parent(node), link(node) {}
    CatalogNode* parent;
    NodeLink link;  // to the parent, made once for the chain's nodes
    CatalogNode* last = nullptr;
    bool next = true;
  };
  // Kept across records, so that a large catalog costs no allocation per node. It holds a
  // field that the file's buffer holds only in parts, which depends on where the file's reads
  // fall: it is the system's, as the buffer is, so that the free memory does not hang on that.
  platform::SystemString scratch;
  ReadMemoryLine memoryLine(report);
  CatalogInput input(file);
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
      memoryLine.AfterNode();
      const RecordFlags flags = input.ReadNode(scratch, *node);
      if (memoryLine.Failed()) CatalogIOError = true;
      if (chain.last == nullptr) chain.parent->firstChild = node;
      else chain.last->nextSibling = node;
      chain.next = flags.next;
      if (CatalogIOError) {
        readingEnded = true;
        break;
      }
      if (flags.comment) {
        input.ReadComment(scratch, *node);
        if (memoryLine.Failed()) {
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
    CheckMemoryAfterChain(report, memoryLine);
    CatalogNode* const finished = chain.parent;
    chains.pop_back();
    if (!chains.empty() && !CatalogOutOfMemory) chains.back().last = finished;
  }
}

}  // namespace catalog
