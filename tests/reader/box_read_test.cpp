// A box of diskette images read through the built program in one run: each image is one
// volume, the next image goes in after every read, and the box ends with an empty drive.
// Images are written only where a label was asked for and allowed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "support/cd_images.hpp"
#include "support/fat_images.hpp"
#include "support/screen_test.hpp"

namespace {

using testing_support::ReadBytes;
using testing_support::RunFixtureTool;

// The names of the volumes in a written catalog.
std::set<std::string> VolumeNames(const std::string& catalog) {
  std::ifstream file(catalog, std::ios::binary);
  const std::regex volume(R"(^24 +\d+ \d+ [TF]{3}(.*)\r$)");
  std::set<std::string> names;
  std::string line;
  std::smatch m;
  while (std::getline(file, line))
    if (std::regex_match(line, m, volume)) names.insert(m[1]);
  return names;
}

class BoxReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/VBXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
    box_ = work_ + "/box";
    std::filesystem::create_directory(box_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }
  // Makes a 1.44 MB image in the box with the label (none when empty) and a file on it.
  void MakeImage(const std::string& name, const std::string& label) {
    int status = 0;
    const std::string output = RunFixtureTool("cd '" + box_ + "' && mkfs.fat -C " + (label.empty() ? "" : "-n " + label + " ") +
                                                  name + " 1440 >/dev/null && printf hi > /tmp/$$.txt && mcopy -i " + name +
                                                  " /tmp/$$.txt ::HI.TXT && rm /tmp/$$.txt",
                                              &status);
    ASSERT_EQ(status, 0) << output;
  }
  std::string work_, box_;
};

TEST_F(BoxReadTest, OneRunCataloguesEveryImageOfTheBox) {
  MakeImage("disk1.img", "ALPHA");
  MakeImage("disk2.img", "");     // labelled BETA in the dialog, written
  MakeImage("disk3.img", "CUT");  // cut before its root directory
  std::filesystem::resize_file(box_ + "/disk3.img", 9000);
  std::ofstream(box_ + "/disk4.txt") << "a note, not an image\n";
  MakeImage("disk5.img", "");  // named DISK001 in the catalog only
  MakeImage("disk6.img", "");  // read-only: the label write is refused
  chmod((box_ + "/disk6.img").c_str(), 0444);
  std::map<std::string, std::vector<std::uint8_t>> before;
  for (const auto& entry : std::filesystem::directory_iterator(box_)) before[entry.path().filename()] = ReadBytes(entry.path());

  std::string output;
  const std::string keys = " <Enter>Yua<Snap>"
                           "<Enter>"                      // ALPHA
                           "<Enter>beta<Enter>Y"          // the unlabelled disk2
                           "<Enter><Snap> "               // disk3: damaged
                           "<Enter><Enter>N"              // disk5
                           "<Enter><Enter>Y<Snap> "       // disk6: write-protected
                           "<Snap><Enter><Snap> "         // the box is used up
                           "<Esc>w<Enter><Esc>y";
  ASSERT_EQ(testing_support::RunVolix({"--keys", keys, "--box", "A=" + box_}, output, work_), 0) << output;

  std::vector<std::string> snaps;
  for (std::size_t start = 0, end; (end = output.find('\f', start)) != std::string::npos; start = end + 2)
    snaps.push_back(output.substr(start, end - start));
  ASSERT_EQ(snaps.size(), 5u) << output;
  EXPECT_NE(snaps[0].find("│ In drive: disk1.img (1 of 5)"), std::string::npos) << snaps[0];
  EXPECT_NE(snaps[1].find("SECTOR NOT FOUND"), std::string::npos) << snaps[1];
  EXPECT_NE(snaps[1].find("In drive: disk3.img (3 of 5)"), std::string::npos) << snaps[1];
  EXPECT_NE(snaps[2].find("DISK IS WRITE PROTECTED"), std::string::npos) << snaps[2];
  EXPECT_NE(snaps[3].find("In drive: <empty>"), std::string::npos) << snaps[3];
  EXPECT_NE(snaps[4].find("DRIVE NOT READY"), std::string::npos) << snaps[4];

  EXPECT_EQ(VolumeNames(work_ + "/CATALOG.CAT"), (std::set<std::string>{"ALPHA:", "BETA:", "DISK001:", "DISK002:"}));
  for (const auto& [name, bytes] : before) {
    if (name == "disk2.img") continue;
    EXPECT_EQ(ReadBytes(box_ + "/" + name), bytes) << name << " was changed";
  }
  EXPECT_EQ(RunFixtureTool("mlabel -s -i '" + box_ + "/disk2.img' ::"), " Volume label is BETA       \n");
  int status = 0;
  const std::string fsck = RunFixtureTool("fsck.fat -n '" + box_ + "/disk2.img'", &status);
  EXPECT_EQ(status, 0) << fsck;
}

TEST_F(BoxReadTest, TheHashKeyLabelsTheImageThatEnterReadsNext) {
  MakeImage("a.img", "");
  MakeImage("b.img", "");
  std::string output;
  ASSERT_EQ(testing_support::RunVolix({"--keys", " <Enter>Yua#first<Enter>Y<Snap><Enter><Enter><Enter>N<Esc>w<Enter><Esc>y", "--box",
                                       "A=" + box_},
                                      output, work_),
            0)
      << output;
  EXPECT_NE(output.find("In drive: a.img (1 of 2)"), std::string::npos) << output;
  EXPECT_EQ(VolumeNames(work_ + "/CATALOG.CAT"), (std::set<std::string>{"FIRST:", "DISK001:"}));
}

TEST_F(BoxReadTest, CdImagesAreTakenByTheirContentAndACueSheetByItsBinFile) {
  ASSERT_EQ(testing_support::MakeIsoImage(work_, box_ + "/a.iso", ""), "");
  testing_support::WriteBytes(box_ + "/b.bin", testing_support::RawSectors(ReadBytes(box_ + "/a.iso"), 2));
  std::ofstream(box_ + "/b.cue") << "FILE \"b.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  MakeImage("c.img", "FATDISK");
  std::string output;
  // The BIN file holds the disc of the ISO image again: U updates the volume.
  ASSERT_EQ(testing_support::RunVolix({"--keys", " <Enter>Yua<Snap><Enter><Enter><Snap>U<Enter><Esc>w<Enter><Esc>y", "--box", "A=" + box_},
                                      output, work_),
            0)
      << output;
  EXPECT_NE(output.find("In drive: a.iso (1 of 3)"), std::string::npos) << output;
  EXPECT_NE(output.find("Volume LONGVOLUMEN: already exists."), std::string::npos) << output;
  EXPECT_NE(output.find("In drive: b.bin (2 of 3)"), std::string::npos) << output;
  EXPECT_EQ(VolumeNames(work_ + "/CATALOG.CAT"), (std::set<std::string>{"LONGVOLUMEN:", "FATDISK:"}));
}

TEST_F(BoxReadTest, AFolderThatCannotServeAsABoxIsRefusedAtStart) {
  std::string output;
  EXPECT_EQ(testing_support::RunVolix({"--box", "A=" + work_ + "/none", "--keys", "<Esc>"}, output, work_), 2);
  EXPECT_EQ(testing_support::RunVolix({"--box", "A=" + box_, "--drive", "A=" + box_, "--keys", "<Esc>"}, output, work_), 2);
}

}  // namespace
