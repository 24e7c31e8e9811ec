// The Update command run on the built program: a directory tree read in path mode and written
// with W gives exactly the catalog file that the reading rules prescribe.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dos_date.hpp"
#include "reader/disk_fixture.hpp"
#include "support/screen_test.hpp"

using platform::PackDosDate;

namespace {

// One node line of the catalog file: attributes, size in 8 characters, signed date, flags, name.
std::string Line(int attributes, long long size, std::uint16_t date, const char* flags, const std::string& name) {
  char text[160];
  std::snprintf(text, sizeof text, "%d %8lld %d %s%s\r\n", attributes, size, static_cast<std::int16_t>(date), flags,
                name.c_str());
  return text;
}

// A DEF file of the built-in defaults without the title screen, with the exclude list on and
// "*.BAK" as its first mask.
void WriteDefFile(const std::string& path) {
  std::string text = "CATALOG.CAT\r\n";
  for (int colour : {0, 15, 1, 10, 7, 4, 3, 10, 14}) text += std::to_string(colour) + "\r\n";
  text += "0\r\n0\r\n1\r\n0\r\n1\r\n";
  for (const char* field : {"*   5  14", "*  20   9", "*  30   9", "*  40  40", "    0  14", "    0  65", "*   0  60"})
    text += std::string(field) + "\r\n";
  const char* include[] = {"*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC", "*.ZIP", "", "", ""};
  for (int i = 0; i < 9; ++i) text += std::string(i == 0 ? "*.BAK" : "") + "\r\n" + include[i] + "\r\n";
  text += "VOLIX.DEF\r\nDISK\r\n";
  std::ofstream(path, std::ios::binary) << text;
}

class ReadWorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_test::UseUtc();
    // The work directory's path holds 8.3 names only: the start directory that the read-disks
    // screen restores is then the same whatever other tests make beside it meanwhile.
    char pattern[] = "/tmp/VRXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
    disk_ = testing_support::MakeTempDirectory();
    WriteDefFile(work_ + "/VOLIX.DEF");
    const std::string tree = disk_ + "/TREE";
    reader_test::MakeFile(tree + "/readme.txt", 1234, 1990, 3, 12);
    reader_test::MakeFile(tree + "/.hidden", 10, 1991, 1, 1);
    reader_test::MakeFile(tree + "/A very long file name.text", 77, 2000, 2, 29);
    reader_test::MakeFile(tree + "/ro.txt", 5, 1995, 6, 15);
    chmod((tree + "/ro.txt").c_str(), 0444);
    reader_test::MakeFile(tree + "/x.bak", 1);
    reader_test::MakeFile(tree + "/SUB/inner.doc", 5, 2001, 1, 1);
    reader_test::MakeFile(tree + "/OLD.BAK/keep.txt", 7, 1998, 8, 8);
    reader_test::MakeFile(tree + "/OLD.BAK/gone.bak", 7);
    reader_test::MakeFolder(tree + "/EMPTY");
    mkfifo((tree + "/pipe").c_str(), 0644);
    std::filesystem::create_directory_symlink("SUB", tree + "/link");
    // An archive whose member is catalogued under an archive directory node of its own.
    reader_test::MakeFile(disk_ + "/STAGE/m.txt", 13, 1993, 4, 5);
    ASSERT_EQ(std::system(("cd " + disk_ + "/STAGE && TZ=UTC arc a data.arc m.txt >/dev/null").c_str()), 0);
    std::filesystem::rename(disk_ + "/STAGE/data.arc", tree + "/data.arc");
    archiveSize_ = static_cast<long long>(std::filesystem::file_size(tree + "/data.arc"));
    reader_test::SetDate(tree + "/data.arc", 1994, 1, 2);
    reader_test::SetDate(tree + "/SUB", 1999, 9, 9);
    reader_test::SetDate(tree + "/OLD.BAK", 1997, 7, 7);
    reader_test::SetDate(tree + "/EMPTY", 1996, 6, 6);
  }

  void TearDown() override { std::filesystem::remove_all(work_); }

  // Runs the program in the work directory with drive D: on the disk directory.
  int Volix(const std::string& keys) {
    std::string output;
    return testing_support::RunVolix({"--keys", keys, "--drive", "D=" + disk_}, output, work_);
  }

  std::string Catalog() const { return testing_support::ReadFileBytes(work_ + "/CATALOG.CAT"); }

  std::string work_, disk_;
  long long archiveSize_ = 0;
};

}  // namespace

TEST_F(ReadWorkflowTest, PathReadWrittenWithW) {
  // A new catalog; Update, path mode, the tree; leave, write, exit.
  ASSERT_EQ(Volix("<Enter>Yu*<Enter>d:\\tree<Enter><Esc>w<Enter><Esc>y"), 0);
  const std::string expected =
      Line(24, 0, 0, "FFT", "D:\\TREE:") +
      // Directory and archive nodes in the reverse order of the walk, which takes the
      // subdirectories and archives of a directory in name order.
      Line(0, 0, 0, "TTT", "") + "D:\\TREE:\\SUB\r\n" +
      Line(32, 5, PackDosDate(2001, 1, 1), "FFF", "INNER.DOC") +
      Line(0, 0, 0, "TTT", "") + "D:\\TREE:\\OLD.BAK\r\n" +  // refused by the masks, still read
      Line(32, 7, PackDosDate(1998, 8, 8), "FFF", "KEEP.TXT") +
      Line(0, 0, 0, "TTF", "") + "D:\\TREE:\\EMPTY\r\n" +
      Line(0, 0, 0, "TTT", "") + "D:\\TREE:\\DATA.ARC\r\n" +
      Line(0, 13, PackDosDate(1993, 4, 5), "FFF", "m.txt") +
      Line(0, 0, 0, "TFT", "") + "D:\\TREE:\r\n" +
      // Entries in byte order; no FIFO, no link to a directory, no excluded file.
      Line(32, 77, PackDosDate(2000, 2, 29), "FTF", "AVERYL~1.TEX") +
      Line(32, archiveSize_, PackDosDate(1994, 1, 2), "FTF", "DATA.ARC") +
      Line(16, -1, PackDosDate(1996, 6, 6), "FTF", "EMPTY") +
      Line(34, 10, PackDosDate(1991, 1, 1), "FTF", "HIDDEN~1") +
      Line(16, -1, PackDosDate(1997, 7, 7), "FTF", "OLD.BAK") +
      Line(32, 1234, PackDosDate(1990, 3, 12), "FTF", "README.TXT") +
      Line(33, 5, PackDosDate(1995, 6, 15), "FTF", "RO.TXT") +
      Line(16, -1, PackDosDate(1999, 9, 9), "FFF", "SUB");
  EXPECT_EQ(Catalog(), expected);
}

TEST_F(ReadWorkflowTest, UpdateCarriesTheCommentsIntoTheWrittenFile) {
  std::ofstream(work_ + "/CATALOG.CAT", std::ios::binary)
      << Line(24, 0, 0, "TFT", "D:\\TREE:") << "my volume\r\n"
      << Line(0, 0, 0, "TFT", "") << "D:\\TREE:\r\n"
      << Line(32, 1234, PackDosDate(1990, 3, 12), "TTF", "README.TXT") << "about readme\r\n"
      << Line(32, 1, 0, "TFF", "OLD.TXT") << "gone with the old read\r\n";
  // Read at start-up; the same path again: the clash prompt, and U.
  ASSERT_EQ(Volix("<Enter>u*<Enter>d:\\tree<Enter>U<Esc>w<Enter><Esc>y"), 0);
  const std::string catalog = Catalog();
  EXPECT_EQ(catalog.rfind(Line(24, 0, 0, "TFT", "D:\\TREE:") + "my volume\r\n", 0), 0u) << catalog;
  EXPECT_NE(catalog.find(Line(32, 1234, PackDosDate(1990, 3, 12), "TTF", "README.TXT") + "about readme\r\n"),
            std::string::npos)
      << catalog;
  EXPECT_EQ(catalog.find("OLD.TXT"), std::string::npos);
  EXPECT_NE(catalog.find("D:\\TREE:\\SUB\r\n"), std::string::npos);

  // Esc at the prompt discards the new read: the file written stays as read.
  const std::string before = Catalog();
  ASSERT_EQ(Volix("<Enter>u*<Enter>d:\\tree<Enter><Esc><Esc>w<Enter><Esc>y"), 0);
  EXPECT_EQ(Catalog(), before);
}
