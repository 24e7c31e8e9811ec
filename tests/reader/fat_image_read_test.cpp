// Diskette and disk images read through the built program as drive A:: the catalog written
// holds what mdir lists and the members of a ZIP inside, labels typed in the program reach the
// image, and images that cannot be read give their message.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "support/fat_images.hpp"
#include "support/screen_test.hpp"

namespace {

using testing_support::Catalog;
using testing_support::ReadCatalog;

class FatImageReadTest : public ::testing::Test {
 protected:
  // The work directory's path holds 8.3 names only, so that the start directory that the
  // read-disks screen restores stays the same whatever other tests make beside it meanwhile.
  void SetUp() override {
    char pattern[] = "/tmp/VFXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(work_); }
  std::string Image() const { return work_ + "/disk.img"; }
  // Runs the program past its title screen and the start of a new catalog.
  int Volix(const std::string& keys, std::string& output) {
    return testing_support::RunVolix({"--keys", " <Enter>Y" + keys, "--drive", "A=" + Image()}, output, work_);
  }
  std::string work_;
};

struct Layout {
  const char* name;
  const char* mkfs;
};

class FatImageLayoutTest : public FatImageReadTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(FatImageLayoutTest, ReadsWhatMdirListsIntoTheCatalog) {
  ASSERT_EQ(testing_support::MakeFilledImage(work_, GetParam().mkfs, "MYDISK"), "");
  std::string output;
  ASSERT_EQ(Volix("ua<Enter><Esc>w<Enter><Esc>y", output), 0) << output;
  const Catalog catalog = ReadCatalog(work_ + "/CATALOG.CAT");
  ASSERT_EQ(catalog.volume, "MYDISK:");
  std::string freeBytes;
  const auto listing = testing_support::MdirListing(Image(), freeBytes);
  EXPECT_EQ(std::to_string(catalog.freeBytes), freeBytes);

  // mdir's listing without "." and "..", and without the system file, which the scan leaves out.
  std::map<std::string, std::set<std::tuple<std::string, long long, int>>> expected, read;
  for (const auto& [directory, entries] : listing) {
    std::string path = "MYDISK:" + std::string(directory.empty() ? "" : "\\") + directory;
    std::replace(path.begin(), path.end(), '/', '\\');
    auto& names = expected[path];
    for (const auto& e : entries)
      if (e.name != "." && e.name != ".." && e.name != "SYS.BIN") names.insert({e.name, e.size, e.date});
  }
  // The ZIP inside is read as its archive directory, with the members' names as stored and their sizes.
  std::set<std::pair<std::string, long long>> members;
  for (const auto& [directory, entries] : catalog.directories) {
    auto& names = read[directory];
    for (const auto& [name, size, date, attributes] : entries) {
      if (directory == "MYDISK:\\DOCS\\ARCH.ZIP") members.insert({name, size});
      else names.insert({name, size, date});
    }
  }
  read.erase("MYDISK:\\DOCS\\ARCH.ZIP");
  EXPECT_EQ(read, expected);
  EXPECT_EQ(members, (std::set<std::pair<std::string, long long>>{{"m1.txt", 12}, {"m2.txt", 3}}));
  const auto& sub = catalog.directories.at("MYDISK:\\DOCS\\SUB");
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(std::get<3>(*sub.begin()) & 0x02, 0x02);  // the hidden file, with its bit
}

INSTANTIATE_TEST_SUITE_P(Layouts, FatImageLayoutTest,
                         ::testing::Values(Layout{"Fat12Diskette", "-C disk.img 1440"}, Layout{"Fat16", "-F 16 -C disk.img 20480"},
                                           Layout{"Fat32", "-F 32 -s 1 -C disk.img 34000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The image's label as mlabel shows it, and whether fsck.fat finds the image clean.
void ExpectLabelOnImage(const std::string& image, const std::string& label) {
  EXPECT_EQ(testing_support::RunFixtureTool("mlabel -s -i '" + image + "' ::"), " Volume label is " + label + "\n");
  int status = 0;
  const std::string fsck = testing_support::RunFixtureTool("fsck.fat -n '" + image + "'", &status);
  EXPECT_EQ(status, 0) << fsck;
  EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;
}

TEST_F(FatImageReadTest, AnUnlabelledDiskGetsTheLabelTypedInTheDialog) {
  ASSERT_EQ(testing_support::MakeFilledImage(work_, "-F 16 -C disk.img 20480", ""), "");
  std::string output;
  ASSERT_EQ(Volix("ua<Enter><Snap>work<Enter>Y<Esc>w<Enter><Esc>y", output), 0) << output;
  EXPECT_NE(output.find("This volume has no label"), std::string::npos) << output;
  EXPECT_EQ(ReadCatalog(work_ + "/CATALOG.CAT").volume, "WORK:");
  ExpectLabelOnImage(Image(), "WORK       ");
}

TEST_F(FatImageReadTest, TheHashKeyRelabelsTheDisk) {
  ASSERT_EQ(testing_support::MakeFilledImage(work_, "-F 32 -s 1 -C disk.img 34000", "OLDNAME"), "");
  std::string output;
  ASSERT_EQ(Volix("ua#<Snap>newname<Enter>Y<Esc><Esc>y", output), 0) << output;
  EXPECT_NE(output.find("Current volume label is OLDNAME:"), std::string::npos) << output;
  ExpectLabelOnImage(Image(), "NEWNAME    ");
}

TEST_F(FatImageReadTest, ALabelHoldingLineBreaksGivesACatalogThatLoadsAgain) {
  ASSERT_EQ(testing_support::MakeFilledImage(work_, "-C disk.img 1440", "XXXXXXXXXXX"), "");
  // The label entry and the boot sector's field: CR, LF and the end-of-file mark inside, and
  // another control byte, which a stored catalog may already hold.
  std::vector<std::uint8_t> image = testing_support::ReadBytes(Image());
  const std::string hostile("A\rB\nC\x1A" "D\x01" "E   ", 11);
  const std::string placeholder(11, 'X');
  int replaced = 0;
  for (auto at = image.begin(); (at = std::search(at, image.end(), placeholder.begin(), placeholder.end())) != image.end();
       ++replaced)
    at = std::copy(hostile.begin(), hostile.end(), at);
  ASSERT_EQ(replaced, 2);
  testing_support::WriteBytes(Image(), image);
  std::ofstream(work_ + "/CATALOG.CAT", std::ios::binary) << "24        0 0 FFTOTHER:\r\n0        0 0 TFF\r\nOTHER:\r\n";

  std::string output;
  ASSERT_EQ(testing_support::RunVolix({"--keys", " <Enter>ua<Enter><Esc>w<Enter><Esc>y", "--drive", "A=" + Image()},
                                      output, work_),
            0)
      << output;
  const std::string written = testing_support::ReadFileBytes(work_ + "/CATALOG.CAT");
  EXPECT_TRUE(written.substr(0, written.find('\n') + 1).ends_with(" FTTA_B_C_D\x01" "E:\r\n")) << written;
  // Read back and written again: the same file, with both volumes.
  ASSERT_EQ(testing_support::RunVolix({"--keys", " <Enter>w<Enter><Esc>y"}, output, work_), 0) << output;
  EXPECT_EQ(testing_support::ReadFileBytes(work_ + "/CATALOG.CAT"), written);
  EXPECT_NE(written.find("OTHER:\r\n"), std::string::npos) << written;
}

TEST_F(FatImageReadTest, ImagesThatCannotBeReadGiveTheirMessage) {
  const struct {
    const char* name;
    const char* make;  // run in the work directory
    const char* message;
  } cases[] = {
      {"missing image", "rm -f disk.img", "DRIVE NOT READY"},
      {"not a FAT volume", "head -c 4096 /dev/zero | tr '\\0' x > disk.img", "UNKNOWN MEDIA TYPE"},
      {"cut before its root directory", "rm -f disk.img && mkfs.fat -C disk.img 1440 >/dev/null && truncate -s 9000 disk.img",
       "SECTOR NOT FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    testing_support::RunFixtureTool("cd '" + work_ + "' && " + c.make, &status);
    ASSERT_EQ(status, 0);
    std::string output;
    Volix("ua<Enter><Snap>", output);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

}  // namespace
