#pragma once
// The records of a large catalog file parsed ahead on worker threads. The file is cut into
// chunks; a worker reads one and parses its node lines in the writer's layout, with their
// comment lines, into compact records, while the reader builds the tree from earlier ones. A
// worker knows nothing of the records before its chunk, so it takes the first node line after
// the cut to start a record; the reader uses a chunk only where the records before it end
// exactly there (catalog_file.cpp).

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "catalog/node_line.hpp"
#include "catalog/tree.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"

namespace catalog {

// A record as a worker parsed it.
struct ChunkRecord {
  char name[kNameLength];
  std::uint8_t nameLength;
  std::uint8_t attributes;
  std::uint16_t date;
  std::uint32_t size;
  std::uint32_t commentAt;  // in the chunk's comments
  std::uint8_t commentLength;
  RecordFlags flags;
  std::uint32_t end;  // where the record ends, in the chunk's bytes
};

// How the file is cut: the first chunk, which the reader reads itself, as the file's first
// part is in its buffer already; each next one half as large again as the one before, up to
// the largest, so that the workers, which start together, have each chunk ready by the time
// the reader is through with those before it; the smallest file that is read so at all; the
// workers (0: one fewer than the usable cores, at most kMostWorkers). Tests make the chunks
// tiny, so that every way a cut can fall is met in a small file.
struct ChunkLayout {
  static constexpr unsigned kMostWorkers = 6;
  std::uint64_t first = 64 * 1024;
  std::uint64_t largest = 256 * 1024;
  std::uint64_t smallestFile = 4 * 1024 * 1024;
  unsigned workers = 0;
};
inline ChunkLayout RecordChunkLayout;
// The chunks whose records the reads have used, for tests to know that they were.
inline std::size_t ChunksUsed = 0;

// Where one chunk is cut from the file, and the cut of the next.
struct ChunkCut {
  std::uint64_t at = 0, size = 0, largest = 0;
  std::uint64_t End() const { return at + size; }
  void Advance() {
    at += size;
    size = std::min(size + (size + 1) / 2, largest);
  }
};

// The records of a chunk and their comments, one after another: the reader takes both in
// order, at the pace that memory streams them, where the comments among the chunk's bytes
// would each cost the reader a wait for memory.
struct ChunkRecords {
  platform::PageVector<ChunkRecord> records;
  platform::PageVector<char> comments;
  std::string_view Comment(const ChunkRecord& record) const { return {comments.data() + record.commentAt, record.commentLength}; }
};

// One chunk as parsed: its records, which start at `start` in the file (kNoStart when no
// node line after the cut could start one), and the place in the file of the bytes that the
// worker read them from, which their ends count from.
struct ParsedChunk {
  static constexpr std::uint64_t kNoStart = ~std::uint64_t{0};
  std::uint64_t start = kNoStart;
  std::uint64_t bytesAt = 0;
  ChunkRecords parsed;
  // Where the records end in the file.
  std::uint64_t End() const { return parsed.records.empty() ? start : bytesAt + parsed.records.back().end; }
};

// The records of the characters from `bytes` to `end`, from `from` on while they start before
// `until`, as the reader would read them: it stops at a line the fast path does not take and
// at a record whose end is not known before `end`. The characters are followed in memory as a
// text file's buffer is (node_line.hpp).
void ParseRecords(const char* bytes, const char* end, std::size_t from, std::size_t until, ChunkRecords& parsed);
// Where the first line after the character at `from` starts that reads as a node line, if it
// starts before `until`; npos otherwise. A few lines are tried: the first may be the comment
// line of a record cut in two.
std::size_t FirstNodeLine(const char* bytes, const char* end, std::size_t from, std::size_t until);

// The workers and the chunks of one read. Chunks are parsed in order, and at most a few ahead
// of the one the reader holds, so that the memory they take stays bounded; it is the system's,
// outside the free-memory figure and the heap, as the file's buffer is. Each is given back as
// soon as nothing more is read into it, so that the records in flight add little to the peak
// of a load, which comes at its end.
class RecordChunks {
 public:
  // Starts the workers on the chunks after the first of the open file, when it is large
  // enough and its reads may run beside the reader's: see Started.
  RecordChunks(const platform::TextFile& file, const ChunkLayout& layout);
  ~RecordChunks();
  RecordChunks(const RecordChunks&) = delete;
  RecordChunks& operator=(const RecordChunks&) = delete;

  bool Started() const { return started_ > 0; }
  // The chunks of the file, the reader's own first one included, and the cut of the first.
  std::size_t Count() const { return count_; }
  ChunkCut FirstCut() const { return firstCut_; }
  // Waits for chunk `index` (from 1) to be parsed; the chunks are taken in order.
  const ParsedChunk& Take(std::size_t index);
  // Gives the chunk taken last back, for a later one.
  void Release(std::size_t index);

 private:
  static constexpr std::size_t kSlots = ChunkLayout::kMostWorkers + 1;
  static void* Work(void* self);
  // Reads and parses the chunk of the cut through the worker's own buffer.
  void Parse(ParsedChunk& chunk, const ChunkCut& cut, platform::PageVector<char>& bytes) const;

  const platform::TextFile& file_;
  std::uint64_t fileSize_ = 0;
  ChunkCut firstCut_;
  std::size_t count_ = 0;
  std::size_t slots_ = 0;  // chunks parsed or in parsing at once
  std::mutex mutex_;
  std::condition_variable work_, parsed_;
  ChunkCut nextCut_;
  std::size_t next_ = 1;                    // the next chunk to parse
  std::atomic<std::size_t> released_{1};   // every chunk before it is given back
  std::atomic<bool> quit_{false};
  bool waitAwake_ = false;                 // whether a worker waits for a slot awake first
  std::atomic<unsigned> waitingAwake_{0};  // workers waiting so
  unsigned sleeping_ = 0;
  ParsedChunk chunks_[kSlots];
  std::size_t ready_[kSlots] = {};  // the chunk parsed into each slot, 0 for none
  pthread_t threads_[ChunkLayout::kMostWorkers] = {};
  unsigned started_ = 0;
};

}  // namespace catalog
