#include "catalog/record_chunks.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog_file.hpp"
#include "catalog/example_catalog.hpp"
#include "platform/dos.hpp"
#include "platform/memory.hpp"
#include "support/catalog_read_outcome.hpp"
#include "support/screen_test.hpp"

using namespace catalog;
using namespace catalog_testing;
using testing_support::CatalogReadOutcome;

namespace {

// The bytes with the slack after them that a parse may read, as a chunk has it.
struct Bytes {
  explicit Bytes(const std::string& text) : data(text) {
    data.push_back('\r');
    data.append(16, '\0');
  }
  const char* begin() const { return data.data(); }
  const char* end() const { return data.data() + data.size() - 17; }
  std::string data;
};

// A cut falls in the middle of a line, at a comment line, at a node line; each chunk's first
// record is the first node line after the cut, and records stop where the fast path would.
TEST(ChunkParse, RecordsStartAtTheFirstNodeLineAfterTheCutAndStopWhereTheFastPathDoes) {
  const std::string text =
      "32        1 1 TTFA\r\n"          // 0: with a comment
      "V:\\DIR\r\n"                      // 20
      "32        2 1 FTFB\r\n"           // 28
      "32 123456789 1 FTFC\r\n"          // 48: a size beyond the layout
      "32        3 1 TFFD\r\n"           // 69
      "no end";                          // a comment cut by the end of the bytes
  const Bytes bytes(text);
  EXPECT_EQ(FirstNodeLine(bytes.begin(), bytes.end(), 0, text.size()), 20u + 8u)  // after the comment
      << "a cut in the first line";
  EXPECT_EQ(FirstNodeLine(bytes.begin(), bytes.end(), 19, text.size()), 28u) << "a cut before a comment line";
  EXPECT_EQ(FirstNodeLine(bytes.begin(), bytes.end(), 27, text.size()), 28u) << "a cut at a node line";
  EXPECT_EQ(FirstNodeLine(bytes.begin(), bytes.end(), 27, 28), std::string::npos) << "no start before the next cut";

  ChunkRecords parsed;
  ParseRecords(bytes.begin(), bytes.end(), 0, text.size(), parsed);
  ASSERT_EQ(parsed.records.size(), 2u);
  EXPECT_EQ(std::string_view(parsed.records[0].name, parsed.records[0].nameLength), "A");
  EXPECT_EQ(parsed.Comment(parsed.records[0]), "V:\\DIR");
  EXPECT_EQ(parsed.records[0].end, 28u);
  EXPECT_EQ(parsed.records[1].size, 2u);
  EXPECT_EQ(parsed.records[1].end, 48u);

  parsed = {};
  ParseRecords(bytes.begin(), bytes.end(), 69, text.size(), parsed);
  EXPECT_TRUE(parsed.records.empty()) << "a comment whose line end is not in the bytes";
  ParseRecords(bytes.begin(), bytes.end(), 28, 29, parsed);
  EXPECT_EQ(parsed.records.size(), 1u) << "only records that start before the next cut";
}

// The reader with its chunks parsed ahead must give what it gives alone, for every file: the
// same tree, free memory, results, memory lines and short-memory report. Tiny chunks make
// every way that a cut can fall happen in a small file.
class ChunkedReadTest : public testing_support::DirectoryScreenTest {
 protected:
  void TearDown() override {
    RecordChunkLayout = {};
    platform::SetFreeMemory(std::int64_t{1} << 30);
    DirectoryScreenTest::TearDown();
  }

  static constexpr std::size_t kMostShown = 4096;
  static inline std::int64_t shown[kMostShown];
  static inline std::size_t shownCount = 0, outOfMemoryReports = 0;

  struct Outcome {
    CatalogReadOutcome read;
    std::vector<std::int64_t> shown;
    std::size_t outOfMemoryReports = 0;
    bool ended = false;  // without waiting for a key
  };

  // Reads the file with the layout under the budget of free memory (0: none).
  Outcome Read(const ChunkLayout& layout, std::int64_t budget) {
    RecordChunkLayout = layout;
    NewCatalog();
    CatalogIOError = false;
    shownCount = outOfMemoryReports = 0;
    const FileReport report{.showMemory =
                                [](std::int64_t freeBytes) {
                                  if (shownCount < kMostShown) shown[shownCount++] = freeBytes;
                                },
                            .outOfMemory = [] { ++outOfMemoryReports; }};
    Outcome outcome;
    outcome.ended = Run("", [&] {
      platform::TextFile file;
      file.OpenRead("IN.CAT");
      platform::SetFreeMemory(budget != 0 ? budget : std::int64_t{1} << 30);
      ReadCatalogChain(CatalogRoot, file, report);
      file.Close();
      outcome.read = testing_support::TakeReadOutcome();
    });
    outcome.shown.assign(shown, shown + shownCount);
    outcome.outOfMemoryReports = outOfMemoryReports;
    platform::SetFreeMemory(std::int64_t{1} << 30);
    return outcome;
  }

  // A read in a child process, so that every read starts from the same heap: the figure
  // counts blocks at the sizes that the heap gives them, which hang on what it was given
  // before. The children are all started before any answer is taken.
  struct Child {
    pid_t process = -1;
    int answer = -1;
  };
  Child StartRead(const ChunkLayout& layout, std::int64_t budget) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t process = fork();
    if (process != 0) {
      close(pipeEnds[1]);
      return {process, pipeEnds[0]};
    }
    close(pipeEnds[0]);
    const std::size_t usedBefore = ChunksUsed;
    const Outcome outcome = Read(layout, budget);
    std::string bytes = std::to_string(outcome.read.freeMemory) + " " + std::to_string(outcome.read.ioError) + " " +
                        std::to_string(outcome.read.outOfMemory) + " " + std::to_string(outcome.read.result) + " " +
                        std::to_string(outcome.outOfMemoryReports) + " " + std::to_string(outcome.ended) + " " +
                        std::to_string(ChunksUsed - usedBefore) + " " + std::to_string(outcome.shown.size());
    for (const std::int64_t figure : outcome.shown) bytes += " " + std::to_string(figure);
    bytes += "\n" + outcome.read.tree;
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(pipeEnds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  // The outcome of the child's read, and the chunks it used.
  static std::pair<Outcome, std::size_t> TakeRead(const Child& child) {
    std::string bytes;
    char part[65536];
    for (ssize_t n; (n = read(child.answer, part, sizeof part)) > 0;) bytes.append(part, static_cast<std::size_t>(n));
    close(child.answer);
    int status = 0;
    waitpid(child.process, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Outcome outcome;
    std::size_t used = 0, shownFigures = 0;
    std::istringstream fields(bytes.substr(0, bytes.find('\n')));
    fields >> outcome.read.freeMemory >> outcome.read.ioError >> outcome.read.outOfMemory >> outcome.read.result >>
        outcome.outOfMemoryReports >> outcome.ended >> used >> shownFigures;
    outcome.shown.resize(shownFigures);
    for (std::int64_t& figure : outcome.shown) fields >> figure;
    outcome.read.tree = bytes.substr(std::min(bytes.size(), bytes.find('\n') + 1));
    return {outcome, used};
  }

  // Whether two reads gave the same: the same tree, results and reports exactly, and the same
  // figures but for the rounding of a few small blocks. Where the heap places a small block,
  // and so the size the figure counts for it, can hang on how the threads of a read happened
  // to run: on a busy machine two reads of one file from one heap differed by 16 bytes, the
  // heap's step. A node, a comment or any block the read forgot would differ by more.
  static bool SameRead(const Outcome& a, const Outcome& b) {
    constexpr std::int64_t kHeapRounding = 48;
    const auto near = [](std::int64_t x, std::int64_t y) { return x - y <= kHeapRounding && y - x <= kHeapRounding; };
    if (a.read.tree != b.read.tree || a.read.ioError != b.read.ioError || a.read.outOfMemory != b.read.outOfMemory ||
        a.read.result != b.read.result || a.outOfMemoryReports != b.outOfMemoryReports || a.ended != b.ended ||
        a.shown.size() != b.shown.size() || !near(a.read.freeMemory, b.read.freeMemory))
      return false;
    for (std::size_t i = 0; i < a.shown.size(); ++i)
      if (!near(a.shown[i], b.shown[i])) return false;
    return true;
  }

  // Reads the bytes alone and with each layout of tiny chunks; answers the chunks used.
  std::size_t ExpectSameReads(const std::string& bytes, const std::string& what, std::int64_t budget = 0) {
    WriteFileBytes("IN.CAT", bytes);
    // The first threads of a process take memory of the heap for themselves; later ones take
    // their places again.
    static const bool threadsMade = (Read(kLayouts[1], 0), true);
    static_cast<void>(threadsMade);
    constexpr std::size_t kReads = std::size(kLayouts) + 1;
    Child children[kReads];
    children[0] = StartRead({.smallestFile = ~std::uint64_t{0}}, budget);
    for (std::size_t i = 1; i < kReads; ++i) children[i] = StartRead(kLayouts[i - 1], budget);
    const Outcome alone = TakeRead(children[0]).first;
    EXPECT_TRUE(alone.ended) << what;
    std::size_t used = 0;
    for (std::size_t i = 1; i < kReads; ++i) {
      const auto [chunked, chunksUsed] = TakeRead(children[i]);
      used += chunksUsed;
      EXPECT_TRUE(SameRead(chunked, alone)) << what << ", chunks from " << kLayouts[i - 1].first << " to "
                                            << kLayouts[i - 1].largest
                                            << (chunked.read.tree == alone.read.tree ? "" : ": another tree")
                                            << ", free " << chunked.read.freeMemory << " against "
                                            << alone.read.freeMemory;
    }
    return used;
  }

  static constexpr ChunkLayout kLayouts[] = {
      {.first = 16, .largest = 64, .smallestFile = 0, .workers = 2},
      {.first = 150, .largest = 1500, .smallestFile = 0, .workers = 3},
      {.first = 4096, .largest = 4096, .smallestFile = 0, .workers = 1},
  };
};

// A catalog of every kind of record: names of every length, comments of every length (beyond
// 80 too), sizes in the writer's layout and beyond it, directories, negative dates.
std::string VariedCatalog() {
  RecordChunkLayout = {};
  NewCatalog();
  for (int v = 0; v < 6; ++v) {
    CatalogNode* volume = Append(CatalogRoot, "V" + std::to_string(v) + ":", 0x18, 1e6 + v, 0, "a volume");
    for (int d = 0; d < 4; ++d) {
      const std::string path = "V" + std::to_string(v) + ":\\D" + std::to_string(d);
      CatalogNode* directory = Append(volume, "", 0, 0, 0, path.c_str());
      for (int e = 0; e < 60; ++e) {
        const std::string name(static_cast<std::size_t>(e % 14), static_cast<char>('A' + e % 26));
        const std::string comment(static_cast<std::size_t>((e * 11) % 95), 'c');
        const double sizes[] = {0, 7, 99999999, 123456789, -1, 2.5, 1e12};
        Append(directory, name, static_cast<std::uint8_t>(e * 37), sizes[e % 7], static_cast<std::uint16_t>(e * 1543),
               e % 4 == 0 ? comment.c_str() : nullptr);
      }
    }
  }
  {
    platform::TextFile file;
    file.Create("VARIED.CAT");
    WriteCatalogChain(CatalogRoot, file);
    file.Close();
  }
  EXPECT_EQ(platform::TakeIOResult(), 0);
  return testing_support::ReadFileBytes("VARIED.CAT");
}

TEST_F(ChunkedReadTest, WholeCatalogReadsAsAlone) {
  const std::string catalog = VariedCatalog();
  EXPECT_GT(ExpectSameReads(catalog, "the whole catalog"), 20u);
  std::string lineFeeds = catalog;
  std::erase(lineFeeds, '\r');
  ExpectSameReads(lineFeeds, "LF line ends");
  EXPECT_GT(ExpectSameReads(catalog + "garbage after the last record\r\n", "garbage after the end"), 20u);
}

// Cut, damaged and hostile files: a cut anywhere, a byte changed anywhere (a line end
// more or less, a Ctrl-Z, a digit that spoils a number), comments that read as node lines.
TEST_F(ChunkedReadTest, DamagedAndHostileFilesReadAsAlone) {
  const std::string catalog = VariedCatalog();
  for (std::size_t at = 1; at < catalog.size(); at += catalog.size() / 7 + 13)
    ExpectSameReads(catalog.substr(0, at), "cut at " + std::to_string(at));
  const char changes[] = {'\r', '\n', '\x1a', 'X', ' ', 'T', '9'};
  for (std::size_t i = 0; i < 40; ++i) {
    std::string damaged = catalog;
    const std::size_t at = (i * 7919 + 101) % damaged.size();
    damaged[at] = changes[i % std::size(changes)];
    ExpectSameReads(damaged, "byte " + std::to_string(at) + " changed to " + std::to_string(int{changes[i % 7]}));
  }
  // Comment lines in the writer's layout of a node line, and a node line in the middle of a
  // long one: a chunk may take either for its start.
  std::string hostile;
  for (int i = 0; i < 300; ++i) {
    hostile += "32        1 1 TTFN" + std::to_string(i) + "\r\n";
    hostile += i % 3 == 0 ? "32        1 1 TTTC\r\n" : "0 0 0 FFF" + std::string(static_cast<std::size_t>(i), 'x') + "\r\n";
    if (i % 7 == 0) hostile += "32        1 1 FTF" + std::string(700, 'L') + "\r\n32        1 1 TTFIN\r\n\r\n";
  }
  hostile += "32        1 1 FFFEND\r\n";
  EXPECT_GT(ExpectSameReads(hostile, "comments that read as node lines"), 0u);
}

// Short memory stops the read at the same node, with the same figure and one report.
TEST_F(ChunkedReadTest, ShortMemoryStopsWhereItStopsAlone) {
  const std::string catalog = VariedCatalog();
  for (const std::int64_t budget : {2000, 9000, 20000, 45000}) ExpectSameReads(catalog, "budget " + std::to_string(budget), budget);
}

}  // namespace
