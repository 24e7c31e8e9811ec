#include "catalog/catalog_file.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cp437.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"
#include "shell/main_program.hpp"
#include "support/screen_test.hpp"

using namespace catalog;
using testing_support::ScreenTest;

namespace {

// The small catalog of one volume with a comment, three directories and five entries.
const std::string kExample =
    "24   123904 0 TFTWORK1:\r\n"
    "Backup of work files\r\n"
    "0        0 0 TTT\r\n"
    "WORK1:\\UTIL\r\n"
    "32     5000 5228 FFFA.EXE\r\n"
    "0        0 0 TTT\r\n"
    "WORK1:\\TOOLS.ZIP\r\n"
    "32      300 5228 FFFX.COM\r\n"
    "0        0 0 TFT\r\n"
    "WORK1:\r\n"
    "32     1234 5228 FTFREADME.TXT\r\n"
    "32    20480 5228 FTFTOOLS.ZIP\r\n"
    "16       -1 5228 FFFUTIL\r\n";

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

CatalogNode* Append(CatalogNode* parent, std::string_view name, std::uint8_t attributes, double size,
                    std::uint16_t date, const char* comment = nullptr) {
  CatalogNode* node = NewNode();
  node->name = name;
  node->attributes = attributes;
  node->size = size;
  node->date = date;
  if (comment != nullptr) node->comment.assign(comment);
  node->parent = parent;
  catalog::NodeLink* link = &parent->firstChild;
  while (*link != nullptr) link = &(*link)->nextSibling;
  *link = node;
  return node;
}

// Every node below the root, one a line, indented by level: fields, the name in brackets, the comment.
std::string Dump(const CatalogNode* parent, int level = 0) {
  std::string out;
  for (const CatalogNode* n = parent->firstChild; n != nullptr; n = n->nextSibling) {
    std::ostringstream line;
    line << std::string(level * 2, ' ') << int{n->attributes} << ' ' << n->size << ' ' << n->date << " ["
         << n->name.view() << "]";
    if (n->comment) line << " {" << n->comment.view() << "}";
    EXPECT_EQ(n->parent, parent);
    out += line.str() + "\n" + Dump(n, level + 1);
  }
  return out;
}

class CatalogFileTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    directory_ = testing_support::MakeTempDirectory();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    Run("", [] { NewCatalog(); });
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
    ScreenTest::TearDown();
  }

  // Reads the bytes as a catalog file into the root; answers whether the run ended without
  // waiting for more keys than the script gives.
  bool ReadBytes(const std::string& bytes, const std::string& keys = "") {
    WriteFileBytes("IN.CAT", bytes);
    return Run(keys, [] {
      platform::TextFile file;
      file.OpenRead("IN.CAT");
      ASSERT_TRUE(file.IsOpen());
      ReadCatalogChain(CatalogRoot, file);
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

  void BuildExample() {
    CatalogNode* volume = Append(CatalogRoot, "WORK1:", 0x18, 123904, 0, "Backup of work files");
    CatalogNode* util = Append(volume, "", 0, 0, 0, "WORK1:\\UTIL");
    Append(util, "A.EXE", 32, 5000, 5228);
    CatalogNode* tools = Append(volume, "", 0, 0, 0, "WORK1:\\TOOLS.ZIP");
    Append(tools, "X.COM", 32, 300, 5228);
    CatalogNode* root = Append(volume, "", 0, 0, 0, "WORK1:");
    Append(root, "README.TXT", 32, 1234, 5228);
    Append(root, "TOOLS.ZIP", 32, 20480, 5228);
    Append(root, "UTIL", 16, -1, 5228);
  }

  std::string directory_;
  std::filesystem::path previous_;
};

TEST_F(CatalogFileTest, ExampleCatalogWritesByteForByteAndReadsBack) {
  BuildExample();
  const std::string tree = Dump(CatalogRoot);
  EXPECT_EQ(WriteTree(), kExample);
  Run("", [] { NewCatalog(); });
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
  Run("", [] { NewCatalog(); });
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
      {"nine-digit size", "BIG", 123456789, 1, nullptr, "0 123456789 1 FFFBIG"},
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
      {"a first line in LF alone makes LF the line end", "1 1 1 FTFA\n1 1 1 FFFB\r\n", "1 1 1 [A]\n1 1 1 [B\r]\n"},
  };
  for (const Case& c : cases) {
    Run("", [] { NewCatalog(); });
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
    Run("", [] { NewCatalog(); });
    ReadBytes(line + "\r\n32        1 1 FFFNEXT\r\n");
    const std::string plain = Dump(CatalogRoot);
    Run("", [] { NewCatalog(); });
    ReadBytes("\t" + line + "\r\n32        1 1 FFFNEXT\r\n");
    EXPECT_EQ(plain, Dump(CatalogRoot)) << line;
    EXPECT_FALSE(CatalogIOError) << line;
  }
  Run("", [] { NewCatalog(); });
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

TEST_F(CatalogFileTest, DamagedFilesEndTheReadWithTheNumericFormatMessage) {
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
    Run("", [] { NewCatalog(); });
    CatalogIOError = false;
    EXPECT_FALSE(ReadBytes(c.file, "")) << c.what << ": the message waits for a key";
    EXPECT_TRUE(ReadBytes(c.file, "x")) << c.what;
    EXPECT_TRUE(CatalogIOError) << c.what;
    EXPECT_EQ(Text(1, 23, 80).find("IMPROPER NUMERIC FORMAT") != std::string::npos, true) << c.what;
    EXPECT_EQ(platform::PendingIOResult(), 0) << c.what;
  }
}

TEST_F(CatalogFileTest, LongLineAndDeepNestingNeitherCrashNorHang) {
  EXPECT_TRUE(ReadBytes("32 1 1 FFF" + std::string(10000, 'N') + "\r\n"));
  EXPECT_EQ(Dump(CatalogRoot), "32 1 1 [NNNNNNNNNNNN]\n");

  Run("", [] { NewCatalog(); });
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
  Run("", [] { NewCatalog(); });
  EXPECT_TRUE(ReadBytes(written));
  EXPECT_TRUE(Dump(CatalogRoot) == tree);
  EXPECT_FALSE(CatalogIOError);
  EXPECT_TRUE(WriteTree() == written);
}

TEST_F(CatalogFileTest, ShortMemoryStopsTheReadWithItsMessageOnce) {
  std::string file;
  for (int i = 0; i < 2000; ++i) file += "1 1 1 FTFNODE\r\n";
  file += "1 1 1 FFFLAST\r\n";
  const std::string volumes = "24 0 0 FTTV1:\r\n" + file + "24 0 0 FFTV2:\r\n" + file;
  platform::SetFreeMemory(20000);
  EXPECT_TRUE(ReadBytes(volumes, "x"));
  EXPECT_TRUE(CatalogOutOfMemory);
  EXPECT_NE(Row(23).find(" NOT ENOUGH MEMORY TO READ THIS CATALOG "), std::string::npos);
  EXPECT_LE(platform::FreeMemory(), kReadMemoryReserve);
  // The second volume was never begun.
  EXPECT_EQ(CatalogRoot->firstChild->nextSibling, nullptr);
  platform::SetFreeMemory(std::int64_t{1} << 30);
}

class CatalogDialogTest : public CatalogFileTest {};

TEST_F(CatalogDialogTest, ReadDialogFrameAndDefaultName) {
  Run("", [] {});
  settings::Settings.defaultCatalog = "WORK.CAT";
  Run("", [] { NewCatalog(); });
  Run("<Snap>", [] { ReadCatalogCommand(17, 8); });
  EXPECT_EQ(Text(17, 8, 46), "┌────────── Read Catalog from disk ──────────┐");
  EXPECT_EQ(Text(17, 9, 46), "│                                            │");
  EXPECT_EQ(Text(17, 10, 46), "│  Enter catalog name (default=WORK.CAT    ) │");
  EXPECT_EQ(Text(17, 11, 46), "│ -->                                        │");
  EXPECT_EQ(Text(17, 14, 46), "└────────────────────────────────────────────┘");
  EXPECT_EQ(Attr(17, 8), 0x1A);
  EXPECT_EQ(Text(33, 24, 13), "<ESC> to exit");
}

TEST_F(CatalogDialogTest, ReadWithEnterTakesTheDefaultUpperCased) {
  WriteFileBytes("WORK.CAT", kExample);
  settings::Settings.defaultCatalog = "work.cat";
  Run("", [] { NewCatalog(); });
  EXPECT_TRUE(Run("<Enter>", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_EQ(CurrentCatalogName, "WORK.CAT");
  ASSERT_NE(CatalogRoot->firstChild, nullptr);
  EXPECT_EQ(CatalogRoot->firstChild->name.view(), "WORK1:");
  EXPECT_FALSE(CatalogChanged);
  EXPECT_EQ(Text(17, 8, 46), std::string(46, ' '));
}

TEST_F(CatalogDialogTest, MissingFileAsksNewFileAndNShowsTheDialogAgain) {
  EXPECT_FALSE(Run("none.cat<Enter><Snap>xN<Snap>", [] { ReadCatalogCommand(17, 8); }));
  ASSERT_GE(Snapshots().size(), 2u);
  EXPECT_NE(Snapshots()[0].find("New File? (Y/N)"), std::string::npos);
  EXPECT_NE(Snapshots()[0].find("--> NONE.CAT"), std::string::npos);
  EXPECT_NE(Snapshots()[1].find("(default=NONE.CAT    )"), std::string::npos);
  EXPECT_EQ(platform::PendingIOResult(), 0);
  EXPECT_TRUE(Run("<Enter>y", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_EQ(CurrentCatalogName, "CATALOG.CAT");
  EXPECT_EQ(Text(32, 13, 15), std::string(15, ' '));
  EXPECT_TRUE(Run("new.cat<Enter>y", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_EQ(CurrentCatalogName, "NEW.CAT");
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(CatalogDialogTest, NewFilePromptBlinks) {
  Run("<Enter>", [] { ReadCatalogCommand(17, 8); });
  EXPECT_EQ(Text(32, 13, 15), "New File? (Y/N)");
  EXPECT_EQ(Attr(32, 13), 0x9A);
  EXPECT_EQ(Text(23, 11, 11), "CATALOG.CAT");
}

TEST_F(CatalogDialogTest, EscLeavesAnEmptyCatalogWithTheDefaultName) {
  WriteFileBytes("CATALOG.CAT", kExample);
  EXPECT_TRUE(Run("<Esc>", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_EQ(CatalogRoot->firstChild, nullptr);
  EXPECT_EQ(CurrentCatalogName, "CATALOG.CAT");
}

TEST_F(CatalogDialogTest, DamagedFileIsDiscardedAndTheNameReturnsToTheDefault) {
  WriteFileBytes("BAD.CAT", "24 0 0 FTTV:\r\n1 1 1 FTFA\r\nX 1 1 FFFB\r\n");
  EXPECT_TRUE(Run("bad.cat<Enter>x", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_EQ(CatalogRoot->firstChild, nullptr);
  EXPECT_EQ(CurrentCatalogName, "CATALOG.CAT");
  EXPECT_TRUE(CatalogIOError);
  EXPECT_EQ(platform::PendingIOResult(), 0);
}

TEST_F(CatalogDialogTest, WriteDialogUsesTheNameAsTyped) {
  BuildExample();
  CatalogChanged = true;
  Run("<Snap>Mixed.cat<Enter>", [] { WriteCatalogCommand(17, 8); });
  ASSERT_FALSE(Snapshots().empty());
  EXPECT_NE(Snapshots()[0].find("┌────────── Write Catalog to disk ───────────┐"), std::string::npos);
  EXPECT_NE(Snapshots()[0].find("│ Enter catalog name (default= CATALOG.CAT ) │"), std::string::npos);
  EXPECT_EQ(CurrentCatalogName, "Mixed.cat");
  EXPECT_EQ(ReadFileBytes("Mixed.cat"), kExample);
  EXPECT_FALSE(CatalogChanged);
  EXPECT_FALSE(CatalogIOError);
}

TEST_F(CatalogDialogTest, WriteDialogEscWritesNothing) {
  BuildExample();
  CatalogChanged = true;
  EXPECT_TRUE(Run("a.cat<Esc>", [] { WriteCatalogCommand(17, 8); }));
  EXPECT_FALSE(std::filesystem::exists("a.cat"));
  EXPECT_TRUE(CatalogChanged);
  EXPECT_EQ(CurrentCatalogName, "CATALOG.CAT");
}

TEST_F(CatalogDialogTest, FailedSaveKeepsTheOldFileAndTheChangedFlag) {
  WriteFileBytes("KEEP.CAT", kExample);
  BuildExample();
  for (int i = 0; i < 200; ++i) Append(CatalogRoot, "VOLUME" + std::to_string(i), 0x18, 1e6, 0, "a comment");
  CatalogChanged = true;
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ended = Run("KEEP.CAT<Enter>x", [] { WriteCatalogCommand(17, 8); });
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(ended);
  EXPECT_NE(Row(23).find("DISK WRITE ERROR - DISK FULL ?"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("KEEP.CAT"), kExample);
  EXPECT_TRUE(CatalogChanged);
  EXPECT_TRUE(CatalogIOError);
  EXPECT_EQ(platform::PendingIOResult(), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST_F(CatalogDialogTest, SaveChangesPromptDrawsNothingWhenUnchanged) {
  bool answer = false;
  EXPECT_TRUE(Run("", [&] { answer = SaveChangesPrompt(17, 8); }));
  EXPECT_TRUE(answer);
}

TEST_F(CatalogDialogTest, SaveChangesPromptFrameAndAnswers) {
  CatalogChanged = true;
  bool answer = true;
  Run("<Snap>q<Esc>", [&] { answer = SaveChangesPrompt(17, 8); });
  EXPECT_FALSE(answer);
  const std::string& box = Snapshots().at(0);
  EXPECT_NE(box.find("│ Changes have been made to the current      │"), std::string::npos);
  EXPECT_NE(box.find("│ catalog-- do you wish to save it to disk   │"), std::string::npos);
  EXPECT_NE(box.find("│ before continuing? (Y/N)                   │"), std::string::npos);
  EXPECT_NE(box.find("<ESC> to abort"), std::string::npos);
  EXPECT_EQ(Text(17, 8, 46), std::string(46, ' '));

  Run("n", [&] { answer = SaveChangesPrompt(17, 8); });
  EXPECT_TRUE(answer);
  EXPECT_TRUE(CatalogChanged);

  BuildExample();
  Run("y<Enter>", [&] { answer = SaveChangesPrompt(17, 8); });
  EXPECT_TRUE(answer);
  EXPECT_FALSE(CatalogChanged);
  EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), kExample);
}

TEST_F(CatalogDialogTest, SaveChangesPromptBlinksAtItsPlace) {
  CatalogChanged = true;
  Run("", [] { SaveChangesPrompt(17, 8); });
  EXPECT_EQ(Text(38, 12, 5), "(Y/N)");
  EXPECT_EQ(Attr(38, 12), 0x9A);
  EXPECT_EQ(Attr(37, 12), 0x1A);
  EXPECT_EQ(Text(17, 14, 46), "└────────────────────────────────────────────┘");
}

TEST_F(CatalogDialogTest, SaveThatDidNotHappenKeepsTheCatalog) {
  BuildExample();
  CatalogChanged = true;
  bool answer = true;
  EXPECT_TRUE(Run("y<Esc>", [&] { answer = SaveChangesPrompt(17, 8); }));
  EXPECT_FALSE(answer);
  std::filesystem::create_directory("DIR.CAT");
  EXPECT_TRUE(Run("ydir.cat<Enter>x", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_NE(Row(23).find("ACCESS DENIED"), std::string::npos);
  ASSERT_NE(CatalogRoot->firstChild, nullptr);
  EXPECT_TRUE(CatalogChanged);
  // The failed name stays the default; a save under another name then lets the program end.
  EXPECT_FALSE(Run("<Esc>ygood.cat<Enter><Snap>", [&] { shell::MainMenu(); }));
  EXPECT_EQ(ReadFileBytes("good.cat"), kExample);
  EXPECT_NE(Snapshots().at(0).find("EXIT TO DOS"), std::string::npos);
}

TEST_F(CatalogDialogTest, ReadOffersToSaveFirstAndEscKeepsTheCatalog) {
  BuildExample();
  CatalogChanged = true;
  EXPECT_TRUE(Run("<Esc>", [] { ReadCatalogCommand(17, 8); }));
  EXPECT_NE(CatalogRoot->firstChild, nullptr);
  EXPECT_TRUE(CatalogChanged);
}

TEST_F(CatalogDialogTest, LeavingWithChangesOffersToSaveFirst) {
  CatalogChanged = true;
  EXPECT_FALSE(Run("<Esc><Snap><Esc><Snap>", [] { shell::MainMenu(); }));
  ASSERT_GE(Snapshots().size(), 2u);
  EXPECT_NE(Snapshots()[0].find("│ before continuing? (Y/N)                   │"), std::string::npos);
  EXPECT_EQ(Snapshots()[0].find("EXIT TO DOS"), std::string::npos);
  EXPECT_EQ(Snapshots()[1].find("EXIT TO DOS"), std::string::npos);
  EXPECT_NE(Snapshots()[1].find("  Read  Write"), std::string::npos);
  EXPECT_TRUE(Run("<Esc>n<Snap>y", [] { shell::MainMenu(); }));
  EXPECT_NE(Snapshots().at(0).find("EXIT TO DOS"), std::string::npos);
}

// A catalog file that another writer changed or replaced since it was read, or that appeared
// under a name started as a new file, is not overwritten unasked: N keeps it and fails the save.
TEST_F(CatalogDialogTest, FileChangedOnDiskIsOverwrittenOnlyOnY) {
  struct Case {
    const char* what;
    bool readFirst;
    const char* change;  // a shell command run on the catalog after it was read
  } cases[] = {
      {"rewritten", true, "printf '24        0 0 FFFTHEIRS:\\r\\n' > CATALOG.CAT"},
      {"replaced by an editor's copy", true, "cp -p CATALOG.CAT copy && mv copy CATALOG.CAT"},
      {"appeared", false, "printf '24        0 0 FFFTHEIRS:\\r\\n' > CATALOG.CAT"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("CATALOG.CAT");
    Run("", [] { NewCatalog(); });
    if (c.readFirst) WriteFileBytes("CATALOG.CAT", kExample);
    ASSERT_TRUE(Run(c.readFirst ? "<Enter>" : "<Enter>y", [] { ReadCatalogCommand(17, 8); })) << c.what;
    ASSERT_EQ(std::system(c.change), 0) << c.what;
    const std::string before = ReadFileBytes("CATALOG.CAT");
    CatalogChanged = true;
    EXPECT_FALSE(Run("<Enter><Snap>", [] { WriteCatalogCommand(17, 8); })) << c.what;
    EXPECT_EQ(Row(23), std::string(16, ' ') + "CATALOG FILE CHANGED ON DISK - OVERWRITE ? (Y/N)" + std::string(16, ' '))
        << c.what;
    // In capitals: all highlighted, as CheckIO's messages are.
    const int hot = settings::Settings.colours[settings::MenuBackground] * 16 +
                    settings::Settings.colours[settings::MenuHighlights];
    EXPECT_EQ(Attr(17, 23), hot) << c.what;
    // N, also when Y asked the save first: the other writer's file stays, the changes too.
    EXPECT_TRUE(Run("Y<Enter>N", [] { EXPECT_FALSE(SaveChangesPrompt(17, 8)); })) << c.what;
    EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), before) << c.what;
    EXPECT_TRUE(CatalogChanged) << c.what;
    EXPECT_TRUE(CatalogIOError) << c.what;
    EXPECT_TRUE(Run("<Enter><Esc>", [] { WriteCatalogCommand(17, 8); })) << c.what;
    EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), before) << c.what;
    // Y saves, and a save after it asks nothing.
    EXPECT_TRUE(Run("<Enter>y", [] { WriteCatalogCommand(17, 8); })) << c.what;
    EXPECT_FALSE(CatalogChanged) << c.what;
    EXPECT_EQ(ReadFileBytes("CATALOG.CAT"), c.readFirst ? kExample : "") << c.what;
    CatalogChanged = true;
    EXPECT_TRUE(Run("<Enter>", [] { WriteCatalogCommand(17, 8); })) << c.what;
    EXPECT_FALSE(CatalogChanged) << c.what;
  }
}

// Two programs on one catalog: A reads it, B (run from A's Os-shell) reads and saves it, or an
// editor replaces it; A's W then asks, and N leaves the other's file byte for byte.
TEST_F(CatalogDialogTest, ProgramAsksBeforeOverwritingAnotherWritersSave) {
  const std::string volix = testing_support::VolixBinary();
  for (const std::string other : {"'" + volix + "' --keys 'x<Enter>VCb note<Enter><Esc>W<Enter><Esc>y' >/dev/null",
                                  std::string("cp -p CATALOG.CAT copy && mv copy CATALOG.CAT")}) {
    WriteFileBytes("CATALOG.CAT", kExample);
    WriteFileBytes("other.sh", "#!/bin/sh\n" + other + "\n");
    std::filesystem::permissions("other.sh", std::filesystem::perms::owner_all);
    const std::string command = "cd '" + directory_ + "' && COMSPEC='" + directory_ + "/other.sh' '" + volix +
                                "' --keys 'x<Enter>VCa note<Enter>O<Esc>W<Enter><Snap>N<Esc>Ny' > screens.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << other;
    const std::string before = ReadFileBytes("CATALOG.CAT");
    EXPECT_NE(ReadFileBytes("screens.txt").find("CATALOG FILE CHANGED ON DISK - OVERWRITE ? (Y/N)"), std::string::npos)
        << other;
    EXPECT_EQ(before.find("a note"), std::string::npos) << other;
    if (other.starts_with("cp")) EXPECT_EQ(before, kExample);
    else EXPECT_NE(before.find("b note"), std::string::npos);
  }
}

// The built program: the catalog read with R and written with W under another name.
TEST_F(CatalogDialogTest, ProgramReadsAndWritesTheExampleUnchanged) {
  WriteFileBytes("EXAMPLE.CAT", kExample);
  std::string output;
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x<Esc>Rexample.cat<Enter>Wcopy.cat<Enter><Esc>y"}, output, directory_), 0);
  EXPECT_EQ(ReadFileBytes(directory_ + "/copy.cat"), kExample);
  EXPECT_EQ(ReadFileBytes(directory_ + "/EXAMPLE.CAT"), kExample);
  EXPECT_EQ(testing_support::RunVolix({"--keys", "x<Esc>Wempty.cat<Enter><Esc>y"}, output, directory_), 0);
  EXPECT_TRUE(std::filesystem::exists(directory_ + "/empty.cat"));
  EXPECT_EQ(ReadFileBytes(directory_ + "/empty.cat"), "");
}

// Runs the program on BIG.CAT under a file-size limit of one block; answers its screen output.
std::string RunVolixUnderFileLimit(const std::string& directory, const std::string& keys) {
  const std::string command = "cd '" + directory + "' && sh -c 'ulimit -f 1; exec \"$0\" --keys \"$1\" BIG.CAT' '" +
                              testing_support::VolixBinary() + "' '" + keys + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

TEST_F(CatalogDialogTest, ProgramSaveThatMeetsAFileLimitKeepsTheOldFile) {
  std::string big;
  for (int i = 0; i < 100; ++i) big += "24   123904 0 TTFVOLUME" + std::to_string(i) + ":\r\nA comment\r\n";
  big += "24   123904 0 FFFLAST:\r\n";
  WriteFileBytes("BIG.CAT", big);
  const std::string output = RunVolixUnderFileLimit(directory_, "x<Enter>W<Enter><Snap>x<Esc>y");
  EXPECT_NE(output.find("DISK WRITE ERROR - DISK FULL ?"), std::string::npos);
  EXPECT_NE(output.find("Correct and press any key to continue ..."), std::string::npos);
  EXPECT_EQ(ReadFileBytes(directory_ + "/BIG.CAT"), big);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), std::filesystem::directory_iterator()), 1);
}

}  // namespace
