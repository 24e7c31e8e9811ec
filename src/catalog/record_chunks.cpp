#include "catalog/record_chunks.hpp"

#include <algorithm>
#include <cstring>

#include "platform/threads.hpp"

namespace catalog {
namespace {

// Read past a chunk's cut, for the record that goes on across it.
constexpr std::size_t kPastCut = 512;
// After the characters: the CR that stops every scan and the bytes a scan may read past it.
constexpr std::size_t kSlack = 1 + platform::TextFile::kReadablePastBuffered + 3;

}  // namespace

void ParseRecords(const char* bytes, const char* end, std::size_t from, std::size_t until, ChunkRecords& parsed) {
  std::size_t at = from;
  while (at < until) {
    PlainLine line;
    if (!ParsePlainLine(bytes + at, end, line)) return;
    ChunkRecord record;
    std::memcpy(record.name, line.name, kNameLength);
    record.nameLength = static_cast<std::uint8_t>(std::min(line.nameLength, kNameLength));
    record.attributes = line.attributes;
    record.date = line.date;
    record.size = line.size;
    record.flags = line.flags;
    record.commentAt = 0;
    record.commentLength = 0;
    std::size_t next = at + line.length;
    if (line.flags.comment) {
      // The comment is the rest of its line up to the CR; the LF after the CR is part of it.
      const char* const comment = bytes + next;
      const auto* lineEnd = static_cast<const char*>(std::memchr(comment, '\r', static_cast<std::size_t>(end - comment)));
      if (lineEnd == nullptr || lineEnd + 1 >= end) return;
      record.commentAt = static_cast<std::uint32_t>(parsed.comments.size());
      record.commentLength = static_cast<std::uint8_t>(std::min<std::size_t>(lineEnd - comment, kCommentLength));
      parsed.comments.insert(parsed.comments.end(), comment, comment + record.commentLength);
      next = static_cast<std::size_t>(lineEnd + (lineEnd[1] == '\n' ? 2 : 1) - bytes);
    }
    record.end = static_cast<std::uint32_t>(next);
    parsed.records.push_back(record);
    at = next;
  }
}

std::size_t FirstNodeLine(const char* bytes, const char* end, std::size_t from, std::size_t until) {
  constexpr int kLinesTried = 3;
  std::size_t at = from;
  for (int tried = 0; tried < kLinesTried; ++tried) {
    const char* const search = bytes + at;
    const auto* lineFeed = static_cast<const char*>(std::memchr(search, '\n', static_cast<std::size_t>(end - search)));
    if (lineFeed == nullptr) return std::string_view::npos;
    at = static_cast<std::size_t>(lineFeed + 1 - bytes);
    PlainLine line;
    if (at >= until) return std::string_view::npos;
    if (ParsePlainLine(bytes + at, end, line)) return at;
  }
  return std::string_view::npos;
}

RecordChunks::RecordChunks(const platform::TextFile& file, const ChunkLayout& layout) : file_(file) {
  const unsigned cores = platform::UsableCores();
  const unsigned workers =
      std::min(layout.workers != 0 ? layout.workers : cores - 1, ChunkLayout::kMostWorkers);
  fileSize_ = file.Size();
  if (workers == 0 || !file.ReadsBesideOthers() || fileSize_ < layout.smallestFile || layout.first == 0) return;
  firstCut_ = {0, layout.first, std::max(layout.largest, layout.first)};
  for (ChunkCut cut = firstCut_; cut.at < fileSize_; cut.Advance()) ++count_;
  if (count_ < 2) return;
  nextCut_ = firstCut_;
  nextCut_.Advance();
  slots_ = workers + 1;
  waitAwake_ = workers + 2 <= cores;  // the reader and the prefaulter keep a core each
  for (unsigned i = 0; i < workers; ++i) {
    if (!platform::StartThread(&RecordChunks::Work, this, threads_[started_])) break;
    ++started_;
  }
}

RecordChunks::~RecordChunks() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  for (unsigned i = 0; i < started_; ++i) pthread_join(threads_[i], nullptr);
}

const ParsedChunk& RecordChunks::Take(std::size_t index) {
  const std::size_t slot = index % slots_;
  std::unique_lock<std::mutex> lock(mutex_);
  parsed_.wait(lock, [&] { return ready_[slot] == index; });
  return chunks_[slot];
}

void RecordChunks::Release(std::size_t index) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_[index % slots_] = 0;
    if (index + slots_ >= count_) chunks_[index % slots_].parsed = {};  // no later chunk comes into it
    released_.store(index + 1, std::memory_order_release);
    // A worker that waits awake takes the slot by itself.
    wake = sleeping_ > 0 && waitingAwake_.load(std::memory_order_acquire) == 0;
  }
  if (wake) work_.notify_one();
}

void* RecordChunks::Work(void* self) {
  platform::KeepThreadOutsideFigure();
  auto& chunks = *static_cast<RecordChunks*>(self);
  const auto canParse = [&] {
    return chunks.next_ < chunks.count_ && chunks.next_ < chunks.released_.load(std::memory_order_acquire) + chunks.slots_;
  };
  platform::PageVector<char> bytes;
  std::unique_lock<std::mutex> lock(chunks.mutex_);
  for (;;) {
    if (chunks.next_ >= chunks.count_) bytes = {};  // every chunk is taken
    // The reader gives a slot back every millisecond or two: a worker waits for it awake
    // first, where the cores are not all taken, so that giving it back seldom costs the
    // reader a wake-up.
    if (chunks.waitAwake_ && !chunks.quit_ && !canParse() && chunks.next_ < chunks.count_) {
      const std::size_t seen = chunks.released_.load(std::memory_order_acquire);
      chunks.waitingAwake_.fetch_add(1, std::memory_order_acq_rel);
      lock.unlock();
      platform::SpinUntil([&] {
        return chunks.quit_.load(std::memory_order_acquire) || chunks.released_.load(std::memory_order_acquire) != seen;
      });
      lock.lock();
      chunks.waitingAwake_.fetch_sub(1, std::memory_order_acq_rel);
    }
    ++chunks.sleeping_;
    chunks.work_.wait(lock, [&] { return chunks.quit_ || canParse(); });
    --chunks.sleeping_;
    if (chunks.quit_) return nullptr;
    const std::size_t index = chunks.next_++;
    const ChunkCut cut = chunks.nextCut_;
    chunks.nextCut_.Advance();
    // Another worker may take the next chunk meanwhile.
    if (canParse() && chunks.sleeping_ > 0) chunks.work_.notify_one();
    lock.unlock();
    ParsedChunk& chunk = chunks.chunks_[index % chunks.slots_];
    chunks.Parse(chunk, cut, bytes);
    lock.lock();
    chunks.ready_[index % chunks.slots_] = index;
    chunks.parsed_.notify_one();
  }
}

void RecordChunks::Parse(ParsedChunk& chunk, const ChunkCut& cut, platform::PageVector<char>& buffer) const {
  chunk.parsed.records.clear();
  chunk.parsed.comments.clear();
  chunk.start = ParsedChunk::kNoStart;
  // From the character before the cut, whose line end may make the cut a line start.
  chunk.bytesAt = cut.at - 1;
  const std::uint64_t until = std::min(cut.End(), fileSize_);
  const auto length = static_cast<std::size_t>(std::min(until + kPastCut, fileSize_) - chunk.bytesAt);
  if (buffer.size() < length + kSlack) buffer.resize(length + kSlack);
  char* const bytes = buffer.data();
  std::size_t got = 0;
  if (file_.ReadAt(chunk.bytesAt, bytes, length, got) != 0) return;
  // The file ends at a Ctrl-Z, as it does for the reader.
  if (const void* stop = std::memchr(bytes, 26, got)) got = static_cast<std::size_t>(static_cast<const char*>(stop) - bytes);
  bytes[got] = '\r';
  std::memset(bytes + got + 1, 0, kSlack - 1);
  const char* const end = bytes + got;
  const auto cutEnd = static_cast<std::size_t>(until - chunk.bytesAt);
  const std::size_t start = FirstNodeLine(bytes, end, 0, cutEnd);
  if (start == std::string_view::npos) return;
  chunk.start = chunk.bytesAt + start;
  chunk.parsed.records.reserve(cutEnd / 24);
  chunk.parsed.comments.reserve(cutEnd / 8);
  ParseRecords(bytes, end, start, cutEnd, chunk.parsed);
}

}  // namespace catalog
