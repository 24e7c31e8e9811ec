#include "catalog/catalog_file.hpp"

#include <filesystem>

#include "catalog/example_catalog.hpp"
#include "platform/dos.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "support/screen_test.hpp"

using namespace catalog;
using namespace catalog_testing;
using testing_support::ReadFileBytes;

namespace {

// The reader and the writer show nothing: they run without a screen, and each run must end
// without waiting for a key.
class CatalogFileTest : public testing_support::DirectoryScreenTest {
 protected:
  void SetUp() override {
    DirectoryScreenTest::SetUp();
    NewCatalog();
  }

  // Reads the bytes as a catalog file into the root; answers whether the run ended without
  // waiting for a key.
  bool ReadBytes(const std::string& bytes, const FileReport& report = {}) {
    WriteFileBytes("IN.CAT", bytes);
    return Run("", [&] {
      platform::TextFile file;
      file.OpenRead("IN.CAT");
      ASSERT_TRUE(file.IsOpen());
      ReadCatalogChain(CatalogRoot, file, report);
      file.Close();
    });
  }

  std::string WriteTree() {
    Run("", [] {
      platform::TextFile file;
      file.Create("OUT.CAT");
      WriteCatalogChain(CatalogRoot, file);
      file.Close();
    });
    return ReadFileBytes("OUT.CAT");
  }
};

}  // namespace

TEST_F(CatalogFileTest, ExampleCatalogWritesByteForByteAndReadsBack) {
  BuildExample(CatalogRoot);
  const std::string tree = Dump(CatalogRoot);
  EXPECT_EQ(WriteTree(), kExample);
  NewCatalog();
  EXPECT_TRUE(ReadBytes(kExample));
  EXPECT_EQ(Dump(CatalogRoot), tree);
  EXPECT_FALSE(CatalogIOError);
  EXPECT_FALSE(CatalogOutOfMemory);
}

// A catalog converted to LF line ends loads as the original and is written back as it; one
// whose first line ends in CR LF keeps every other byte of its names, LF included.
TEST_F(CatalogFileTest, LineFeedLineEndsReadAsTheOriginal) {
  std::string converted = kExample;
  std::erase(converted, '\r');
  EXPECT_TRUE(ReadBytes(converted));
  EXPECT_FALSE(CatalogIOError);
  EXPECT_EQ(WriteTree(), kExample);
  NewCatalog();
  const std::string odd = "24   123904 0 FFTV:\r\n32        1 5228 FFFA\nB\r\n";
  EXPECT_TRUE(ReadBytes(odd));
  ASSERT_NE(CatalogRoot->firstChild, nullptr);
  ASSERT_NE(CatalogRoot->firstChild->firstChild, nullptr);
  EXPECT_EQ(CatalogRoot->firstChild->firstChild->name.view(), "A\nB");
  EXPECT_EQ(WriteTree(), odd);
}

TEST_F(CatalogFileTest, EmptyCatalogIsAnEmptyFile) {
  EXPECT_EQ(WriteTree(), "");
  EXPECT_TRUE(ReadBytes(""));
  EXPECT_EQ(CatalogRoot->firstChild, nullptr);
  EXPECT_FALSE(CatalogIOError);
}

TEST(CatalogLine, FieldsAsWritten) {
  struct Case {
    const char* what;
    const char* name;
    double size;
    std::uint16_t date;
    const char* comment;
    const char* line;
  };
  const Case cases[] = {
      {"empty name, no comment", "", 0, 0, nullptr, "0        0 0 FFF"},
      {"one-digit size", "ONE", 7, 1, nullptr, "0        7 1 FFFONE"},
      {"size with inner zeros", "ZEROS", 10020003, 1, nullptr, "0 10020003 1 FFFZEROS"},
      {"largest eight-digit size", "EIGHT", 99999999, 1, nullptr, "0 99999999 1 FFFEIGHT"},
      {"nine-digit size", "BIG", 123456789, 1, nullptr, "0 123456789 1 FFFBIG"},
      {"largest size held in the node", "HELD", 4026531839.0, 1, nullptr, "0 4026531839 1 FFFHELD"},
      {"size of minus zero", "MZ", -0.0, 1, nullptr, "0        0 1 FFFMZ"},
      {"subdirectory size", "DIR", -1, 5228, nullptr, "0       -1 5228 FFFDIR"},
      {"date of 2044 is negative", "NEW", 7, 0x8021, nullptr, "0        7 -32735 FFFNEW"},
      {"size rounded to whole", "HALF", 2.5, 0, nullptr, "0        3 0 FFFHALF"},
      {"size above 2^39", "HUGE", 1099511627776.0, 0, nullptr, "0 1099511627776 0 FFFHUGE"},
      {"comment flag", " LEAD", 1, 0, "c", "0        1 0 TFF LEAD"},
  };
  for (const Case& c : cases) {
    CatalogNode parent;
    CatalogNode* node = NewNode();
    node->name = c.name;
    node->size = c.size;
    node->date = c.date;
    if (c.comment != nullptr) node->comment.assign(c.comment);
    parent.firstChild = node;
    const std::string directory = testing_support::MakeTempDirectory();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    {
      platform::TextFile file;
      file.Create("L.CAT");
      WriteCatalogChain(&parent, file);
      file.Close();
    }
    std::string expected = std::string(c.line) + "\r\n";
    if (c.comment != nullptr) expected += std::string(c.comment) + "\r\n";
    EXPECT_EQ(ReadFileBytes("L.CAT"), expected) << c.what;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
    DeleteNode(node);
  }
}

TEST_F(CatalogFileTest, ReadingRules) {
  struct Case {
    const char* what;
    std::string file;
    std::string tree;
  };
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string comment80(80, 'c');
  const Case cases[] = {
      {"numbers after tabs and line ends", "\t32\r\n  7 \t 5 FFFA\r\n", "32 7 5 [A]\n"},
      {"size with fraction and exponent", "0 1.5E3 0 FFFA\r\n", "0 1500 0 [A]\n"},
      {"size with signed exponent", "0 25e-1 0 FFFA\r\n", "0 2.5 0 [A]\n"},
      {"the largest size that is written back", "0 9.99E62 0 FFFA\r\n", "0 9.99e+62 0 [A]\n"},
      {"low 8 bits of attributes, 16 of date", "300 1 70000 FFFA\r\n", "44 1 4464 [A]\n"},
      {"negative date", "0 1 -32735 FFFA\r\n", "0 1 32801 [A]\n"},
      {"negative zero sizes are zero", "0 -0 0 FTFA\r\n0 -0.0E3 0 FFFB\r\n", "0 0 0 [A]\n0 0 0 [B]\n"},
      {"only 32 characters of a number count", "0000000000000000000000000000003299999 1 0 FFFA\r\n",
       "32 1 0 [A]\n"},
      {"name cut at 12", "1 1 1 FFF" + longName + "\r\n", "1 1 1 [ABCDEFGHIJKL]\n"},
      {"leading blanks of a name stay", "1 1 1 FFF  SP\r\n", "1 1 1 [  SP]\n"},
      {"comment of 80 stays, longer is cut", "1 1 1 TTFA\r\n" + comment80 + "\r\n1 1 1 TFFB\r\n" + comment80 + "XYZ\r\n",
       "1 1 1 [A] {" + comment80 + "}\n1 1 1 [B] {" + comment80 + "}\n"},
      {"flags count only as capital T", "1 1 1 tTtA\r\n1 1 1 FFFB\r\n", "1 1 1 [A]\n1 1 1 [B]\n"},
      {"CR without LF ends a line", "1 1 1 FTFA\r1 1 1 FFFB\r", "1 1 1 [A]\n1 1 1 [B]\n"},
      {"anything after the last record is not read", "1 1 1 FFFA\r\ngarbage\r\n", "1 1 1 [A]\n"},
      {"last record still saying next", "1 1 1 FTFA\r\n1 1 1 FTFB\r\n", "1 1 1 [A]\n1 1 1 [B]\n"},
      {"code 26 ends the file", "1 1 1 FTFA\r\n\x1a" "1 1 1 FFFB\r\n", "1 1 1 [A]\n"},
      {"code 26 ends a name", "1 1 1 FTFAB\x1a" "CD\r\n1 1 1 FFFB\r\n", "1 1 1 [AB]\n"},
      {"chain cut short above", "1 1 1 FTTV\r\n1 1 1 FTFA\r\n", "1 1 1 [V]\n  1 1 1 [A]\n"},
      {"LF alone is part of a name after a first line in CR LF", "1 1 1 FTFX\r\n1 1 1 FFFA\nB\r\n",
       "1 1 1 [X]\n1 1 1 [A\nB]\n"},
      {"LF line ends without any CR LF, where a CR still ends a name", "1 1 1 FTFA\n1 1 1 FTFB\rX\n1 1 1 FFFC\n",
       "1 1 1 [A]\n1 1 1 [B]\n1 1 1 [C]\n"},
      {"an LF in the first name of a file of CR LF lines", "1 1 1 FTFA\nB\r\n1 1 1 FFFC\r\n",
       "1 1 1 [A\nB]\n1 1 1 [C]\n"},
  };
  for (const Case& c : cases) {
    NewCatalog();
    CatalogIOError = false;
    EXPECT_TRUE(ReadBytes(c.file)) << c.what;
    EXPECT_EQ(Dump(CatalogRoot), c.tree) << c.what;
    EXPECT_FALSE(CatalogIOError) << c.what;
    EXPECT_EQ(platform::PendingIOResult(), 0) << c.what;
  }
}

// Lines in the writer's layout are read in a quicker way than others; a tab before the
// attributes is a blank to the reading rules but takes every line the general way, so each
// line must give the same node both ways, whether or not it is in the layout.
TEST_F(CatalogFileTest, WriterLayoutReadsAsTheGeneralRulesDo) {
  const std::string lines[] = {
      "32   362496 15509 FFFREADME.TXT",
      "255 99999999 -1 FFFABCDEFGHIJKLMNOP",  // the largest size of the layout, a name beyond 12
      "0        0 0 FFF",                      // an empty name
      "24        7 12 FFFABCDEFG",              // names of 7, 8, 15, 16 and 17 characters
      "24        7 12 FFFABCDEFGH",
      "24        7 12 FFFABCDEFGHIJKLMNO",
      "24        7 12 FFFABCDEFGHIJKLMNOP",
      "24        7 12 FFFABCDEFGHIJKLMNOPQ",
      "16       -1 5228 FFFSUB",    // a directory's size
      "16       -2 5 FFFA",         // other negative sizes, and -1 out of its place
      "16      -1 5 FFFA",
      "16 -1       5 FFFA",
      "32 123456789 5 FFFNINE",     // a size longer than the layout's
      "32 12  3456 7 FFA",          // blanks after the size's digits
      "32 	      1 5 FFFTAB",      // a tab among the size's blanks
      "32        1 12345678 FFFA",  // a date of eight digits
      "32        1 -0 FFFA",
      "1234        1 5 FFFA",       // attributes of four digits
      "32        1 5 F",            // the line ends among the flags
      "32        1 5 FF",
      "32        1 5 FFF",
  };
  for (const std::string& line : lines) {
    NewCatalog();
    ReadBytes(line + "\r\n32        1 1 FFFNEXT\r\n");
    const std::string plain = Dump(CatalogRoot);
    NewCatalog();
    ReadBytes("\t" + line + "\r\n32        1 1 FFFNEXT\r\n");
    EXPECT_EQ(plain, Dump(CatalogRoot)) << line;
    EXPECT_FALSE(CatalogIOError) << line;
  }
  NewCatalog();
  ReadBytes("255 99999999 -1 FTFABCDEFGHIJKLMNOP\r\n32 12  3456 7 FFA\r\n");
  const CatalogNode* first = CatalogRoot->firstChild;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size, 99999999);
  EXPECT_EQ(first->date, 65535);
  EXPECT_EQ(first->name.view(), "ABCDEFGHIJKL");
  // The separator after 3456, then the flags 7, blank and F: the name is what is left.
  ASSERT_NE(first->nextSibling, nullptr);
  EXPECT_EQ(Dump(CatalogRoot).substr(Dump(CatalogRoot).find('\n') + 1), "32 12 3456 [FA]\n");
}

TEST_F(CatalogFileTest, DamagedFilesEndTheReadWithTheNumericFormatResult) {
  struct Case {
    const char* what;
    std::string file;
  };
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  const Case cases[] = {
      {"a word where a number stands", "24 WORK 0 FFFV:\r\n"},
      {"a sign alone", "24 - 0 FFFV:\r\n"},
      {"a point without a fraction", "24 1. 0 FFFV:\r\n"},
      {"a fraction in the attributes", "2.5 1 0 FFFV:\r\n"},
      {"a size beyond any real", "0 1E999 0 FFFV:\r\n"},
      {"a size too long to be written back", "0 -1.5E63 0 FFFV:\r\n"},
      {"a record cut inside its numbers", "1 1 1 FTFA\r\n24 100"},
      {"binary garbage", garbage},
  };
  for (const Case& c : cases) {
    NewCatalog();
    CatalogIOError = false;
    EXPECT_TRUE(ReadBytes(c.file)) << c.what;
    EXPECT_TRUE(CatalogIOError) << c.what;
    EXPECT_EQ(platform::TakeIOResult(), platform::kImproperNumericFormat) << c.what;
  }
}

// The memory line is drawn every few hundred nodes, and before a failure is reported and at
// the end, with the figure after the last node: the screen the message shows has it current.
TEST_F(CatalogFileTest, MemoryLineIsCurrentWheneverTheReadReports) {
  static std::vector<std::int64_t> shown;
  static std::int64_t freeAtFailure;
  const FileReport report{.showMemory = [](std::int64_t freeBytes) { shown.push_back(freeBytes); },
                          .failed = [] {
                            if (platform::PendingIOCode == 0) return false;
                            freeAtFailure = platform::FreeMemory();
                            return true;
                          }};
  std::string file;
  for (int i = 0; i < 600; ++i) file += "1        1 1 FTFNODE\r\n";
  shown.clear();
  EXPECT_TRUE(ReadBytes(file + "1        1 1 FFFLAST\r\n", report));
  EXPECT_EQ(shown.size(), 3u);  // after 256 and 512 nodes, and at the end
  NewCatalog();
  shown.clear();
  freeAtFailure = 0;
  EXPECT_TRUE(ReadBytes(file + "1 WORK 1 FFFLAST\r\n", report));
  EXPECT_TRUE(CatalogIOError);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown.back(), freeAtFailure);
  EXPECT_LT(shown.back(), shown[1]);
  platform::TakeIOResult();
}

TEST_F(CatalogFileTest, LongLineAndDeepNestingNeitherCrashNorHang) {
  EXPECT_TRUE(ReadBytes("32 1 1 FFF" + std::string(10000, 'N') + "\r\n"));
  EXPECT_EQ(Dump(CatalogRoot), "32 1 1 [NNNNNNNNNNNN]\n");

  NewCatalog();
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "0        0 0 FFT\r\n";
  EXPECT_TRUE(ReadBytes(deep));
  int depth = 0;
  for (const CatalogNode* n = CatalogRoot->firstChild; n != nullptr; n = n->firstChild) ++depth;
  EXPECT_EQ(depth, 200000);
  EXPECT_FALSE(CatalogIOError);
  // The innermost node announced children that the file does not hold.
  deep.replace(deep.size() - 3, 1, "F");
  EXPECT_TRUE(WriteTree() == deep);  // no line diff of 200,000 lines on failure
}

// Records of every length fall across the boundaries of the file's read buffer.
TEST_F(CatalogFileTest, LargeCatalogReadsBackAcrossBufferBoundaries) {
  for (int v = 0; v < 40; ++v) {
    CatalogNode* volume = Append(CatalogRoot, "V" + std::to_string(v) + ":", 0x18, 1e6 + v, 0);
    for (int d = 0; d < 5; ++d) {
      CatalogNode* directory = Append(volume, "", 0, 0, 0, ("V" + std::to_string(v) + ":\\D" + std::to_string(d)).c_str());
      for (int e = 0; e < 100; ++e) {
        const std::string name = std::string(static_cast<std::size_t>(e % 13), 'N');
        const std::string comment(static_cast<std::size_t>((e * 7) % 81), 'c');
        Append(directory, name, 0x20, e * 1234567.0, static_cast<std::uint16_t>(e * 655), e % 3 ? nullptr : comment.c_str());
      }
    }
  }
  const std::string tree = Dump(CatalogRoot);
  const std::string written = WriteTree();
  ASSERT_GT(written.size(), 3u * 256 * 1024);
  NewCatalog();
  EXPECT_TRUE(ReadBytes(written));
  EXPECT_TRUE(Dump(CatalogRoot) == tree);
  EXPECT_FALSE(CatalogIOError);
  EXPECT_TRUE(WriteTree() == written);
}

TEST_F(CatalogFileTest, ShortMemoryStopsTheReadAndIsReportedOnce) {
  std::string file;
  for (int i = 0; i < 2000; ++i) file += "1 1 1 FTFNODE\r\n";
  file += "1 1 1 FFFLAST\r\n";
  const std::string volumes = "24 0 0 FTTV1:\r\n" + file + "24 0 0 FFTV2:\r\n" + file;
  platform::SetFreeMemory(20000);
  static int reports;
  static std::int64_t freeWhenReported;
  reports = 0;
  EXPECT_TRUE(ReadBytes(volumes, {.outOfMemory = [] {
    ++reports;
    freeWhenReported = platform::FreeMemory();
  }}));
  EXPECT_TRUE(CatalogOutOfMemory);
  EXPECT_EQ(reports, 1);
  EXPECT_LE(freeWhenReported, kReadMemoryReserve);
  // The second volume was never begun.
  EXPECT_EQ(CatalogRoot->firstChild->nextSibling, nullptr);
  platform::SetFreeMemory(std::int64_t{1} << 30);
}

