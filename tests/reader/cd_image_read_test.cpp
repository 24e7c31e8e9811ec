// CD images read through the built program as drive D:: ISO images made by genisoimage are
// catalogued as isoinfo -l lists them, with the members of the ZIP inside; the same image as
// raw BIN sectors, bare or named by a cue sheet, or in a Nero image gives the same catalog; damaged images give
// their message, and the label cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "platform/dos_date.hpp"
#include "platform/dos_names.hpp"
#include "support/cd_images.hpp"
#include "support/fat_images.hpp"
#include "support/screen_test.hpp"

namespace {

using testing_support::Catalog;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// What isoinfo -l lists of an image, as DOS would show it: by directory, the entries (without
// "." and "..") with their 8.3 names, sizes, dates and attributes, under the volume's name.
std::map<std::string, std::set<Catalog::Entry>> ExpectedCatalog(const std::string& image, const std::string& volume) {
  std::istringstream out(testing_support::RunFixtureTool("isoinfo -l -i '" + image + "'"));
  const std::regex heading(R"(^Directory listing of /(.*)$)");
  // The groups are the type letter, size, month, day, year, flags and name. The last group is
  // lazy, so a blank at the end of the line stays out of the name.
  const std::regex entry(R"(^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+) (\w{3}) +(\d+) (\d{4}) \[ *\d+ +(\d+)\]  (.*?) ?$)");
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  struct Listed {
    std::string name;
    long long size;
    int date, attributes;
  };
  std::vector<std::pair<std::string, std::vector<Listed>>> listings;
  std::string line;
  std::smatch m;
  while (std::getline(out, line)) {
    if (std::regex_match(line, m, heading)) {
      std::string path = m[1];
      // A subdirectory's heading ends in a slash, so "SUB/" becomes "SUB", while the root gives an
      // empty path with nothing to cut.
      if (!path.empty()) path.pop_back();
      listings.push_back({path, {}});
    } else if (std::regex_match(line, m, entry) && !listings.empty()) {
      std::string name = m[7];
      if (name == "." || name == "..") continue;
      // A name such as "NOEXT.;1" first loses its version and then the bare dot, giving "NOEXT".
      // Without a semicolon find answers npos, and substr keeps the whole name.
      name = name.substr(0, name.find(';'));
      if (name.ends_with('.')) name.pop_back();
      const bool directory = m[1] == "d";
      const bool hidden = std::stoi(m[6]) & 1;
      // A month takes three letters in the string, so "Feb" is found at 3 and gives 3 / 3 + 1 = 2.
      const int month = static_cast<int>(months.find(m[3].str()) / 3 + 1);
      const int date = platform::PackDosDate(std::stoi(m[5]), month, std::stoi(m[4]));
      // Directories carry size -1, by which the second pass tells them from files. Files get the
      // read-only bit 0x01 and hidden entries add 0x02, so a hidden file ends as 0x03.
      listings.back().second.push_back({name, directory ? -1 : std::stoll(m[2]), date, (directory ? 0x10 : 0x01) | (hidden ? 0x02 : 0)});
    }
  }
  // Parents are listed before their subdirectories, so each path's DOS form is known first.
  std::map<std::string, std::string> dosPaths{{"", volume}};
  std::map<std::string, std::set<Catalog::Entry>> expected;
  for (const auto& [path, entries] : listings) {
    std::vector<std::string_view> names;
    for (const Listed& e : entries) names.push_back(e.name);
    const std::vector<std::string> aliases = platform::ShortNames(names);
    // Indexing creates the key even when the directory has no entries, so an empty directory is
    // expected too. The at call throws if a directory is listed before its parent.
    auto& listed = expected[dosPaths.at(path)];
    for (std::size_t i = 0; i < entries.size(); ++i) {
      listed.insert({aliases[i], entries[i].size, entries[i].date, entries[i].attributes});
      // With the volume LONGVOLUMEN:, path "SUB" and entry "DEEP" map the key "SUB/DEEP" to
      // "LONGVOLUMEN:\SUB\DEEP": keys keep isoinfo's names, values hold the DOS ones.
      if (entries[i].size < 0) dosPaths[(path.empty() ? "" : path + "/") + entries[i].name] = dosPaths.at(path) + "\\" + aliases[i];
    }
  }
  return expected;
}

class CdImageReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/VCXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(work_); }
  // Reads drive D: into a new catalog and writes it; answers the catalog file's bytes.
  std::string ReadDrive(const std::string& image, const std::string& keys = "ud<Enter><Esc>") {
    std::string output;
    // If this run wrote no catalog, one left by an earlier call in the same test would otherwise
    // be taken for its result.
    std::filesystem::remove(work_ + "/CATALOG.CAT");
    const int status = testing_support::RunVolix({"--keys", " <Enter>Y" + keys + "w<Enter><Esc>y", "--drive", "D=" + image}, output, work_);
    // ASSERT returns without a value, so it cannot stand in a function that returns a string.
    EXPECT_EQ(status, 0) << output;
    output_ = output;
    return testing_support::ReadFileBytes(work_ + "/CATALOG.CAT");
  }
  std::string work_, output_;
};

class IsoLevelTest : public CdImageReadTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IsoLevelTest, ListsAsIsoinfoDoesAndTheBinFormsGiveTheSameCatalog) {
  const std::string iso = work_ + "/disc.iso";
  ASSERT_EQ(testing_support::MakeIsoImage(work_, iso, GetParam()), "");
  const std::string fromIso = ReadDrive(iso);
  const Catalog catalog = testing_support::ReadCatalog(work_ + "/CATALOG.CAT");
  EXPECT_EQ(catalog.volume, "LONGVOLUMEN:");
  EXPECT_EQ(catalog.freeBytes, 0);
  auto directories = catalog.directories;
  ASSERT_EQ(directories.count("LONGVOLUMEN:\\SUB\\ARCH.ZIP"), 1u) << fromIso;
  std::set<std::pair<std::string, long long>> members;
  for (const auto& [name, size, date, attributes] : directories["LONGVOLUMEN:\\SUB\\ARCH.ZIP"]) members.insert({name, size});
  EXPECT_EQ(members, (std::set<std::pair<std::string, long long>>{{"M1.TXT", 12}, {"M2.TXT", 3}}));
  // isoinfo does not look inside the ZIP, so the archive's directory is checked on its own above
  // and taken out before the comparison.
  directories.erase("LONGVOLUMEN:\\SUB\\ARCH.ZIP");
  const auto expected = ExpectedCatalog(iso, "LONGVOLUMEN:");
  EXPECT_EQ(expected.size(), 4u);  // the root, SUB, SUB\DEEP and the long-named directory
  EXPECT_EQ(directories, expected);
  // The first entry of the root lends its date, so no fixed day is needed, but the check holds
  // only while SECRET.TXT shares that date. 0x03 is read-only plus hidden.
  EXPECT_EQ(directories.at("LONGVOLUMEN:").count({"SECRET.TXT", 1, std::get<2>(*directories.at("LONGVOLUMEN:").begin()), 0x03}), 1u);
  EXPECT_EQ(directories.at("LONGVOLUMEN:").count({"README.TXT", 5, platform::PackDosDate(2001, 2, 3), 0x01}), 1u);
  EXPECT_EQ(directories.at("LONGVOLUMEN:").count({"NOEXT", 1, std::get<2>(*directories.at("LONGVOLUMEN:").begin()), 0x01}), 1u);

  const std::vector<std::uint8_t> bytes = ReadBytes(iso);
  WriteBytes(work_ + "/mode1.bin", testing_support::RawSectors(bytes, 1));
  WriteBytes(work_ + "/mode2.bin", testing_support::RawSectors(bytes, 2));
  std::ofstream(work_ + "/mode1.cue") << "FILE \"mode1.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n";
  std::ofstream(work_ + "/mode2.cue") << "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  // The two Nero images differ in their sectors as well: plain 2048-byte ones here, raw 2352-byte
  // ones in the next.
  WriteBytes(work_ + "/tao.nrg", testing_support::NeroImage(bytes, 2048, false));
  WriteBytes(work_ + "/dao.nrg", testing_support::NeroImage(testing_support::RawSectors(bytes, 1), 2352, true));
  for (const char* image : {"mode1.bin", "mode2.bin", "mode1.cue", "mode2.cue", "tao.nrg", "dao.nrg"})
    EXPECT_EQ(ReadDrive(work_ + "/" + image), fromIso) << image;
}

// Test names may not hold the blanks and hyphens of the option strings, so they are made from the
// index.
INSTANTIATE_TEST_SUITE_P(Levels, IsoLevelTest, ::testing::Values("-iso-level 1", "-iso-level 2"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Level1" : "Level2"); });

TEST_F(CdImageReadTest, TheLabelCannotBeWritten) {
  const std::string iso = work_ + "/disc.iso";
  ASSERT_EQ(testing_support::MakeIsoImage(work_, iso, ""), "");
  const std::vector<std::uint8_t> before = ReadBytes(iso);
  // The first snapshot catches the current label at the prompt, the second the refusal after Y;
  // the blank then dismisses the message.
  ReadDrive(iso, "ud#<Snap>other<Enter>Y<Snap> <Esc>");
  EXPECT_NE(output_.find("Current volume label is LONGVOLUMEN:"), std::string::npos) << output_;
  EXPECT_NE(output_.find("DISK IS WRITE PROTECTED"), std::string::npos) << output_;
  EXPECT_EQ(ReadBytes(iso), before);
}

TEST_F(CdImageReadTest, DamagedImagesGiveTheirMessage) {
  const std::string iso = work_ + "/disc.iso";
  ASSERT_EQ(testing_support::MakeIsoImage(work_, iso, ""), "");
  const std::vector<std::uint8_t> good = ReadBytes(iso);
  // ISO 9660 puts the primary volume descriptor in sector 16, at byte 32768. Being a constant, it
  // can be used in the lambdas without a capture, and only captureless lambdas convert to the
  // function pointer below.
  const std::size_t pvd = 16 * 2048;
  const struct {
    const char* name;
    // Patches the image in memory. Bytes 0 and 2 at offset 128 of the descriptor read, low byte
    // first, as 0x0200 = 512; the cut leaves 16 + 4 = 20 sectors; the root directory's record is
    // at offset 156, with its start sector 2 bytes in.
    void (*damage)(std::vector<std::uint8_t>&);
    const char* message;
  } cases[] = {
      {"descriptor without its standard id", [](std::vector<std::uint8_t>& b) { b[pvd + 1] = 'X'; }, "UNKNOWN MEDIA TYPE"},
      {"sectors of 512 bytes", [](std::vector<std::uint8_t>& b) { b[pvd + 128] = 0; b[pvd + 129] = 2; }, "UNKNOWN MEDIA TYPE"},
      {"cut before its root directory", [](std::vector<std::uint8_t>& b) { b.resize(pvd + 4 * 2048); }, "SECTOR NOT FOUND"},
      {"root directory past the end", [](std::vector<std::uint8_t>& b) { testing_support::StoreBoth32(b, pvd + 156 + 2, 0x7FFFFFF0); },
       "SECTOR NOT FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the good image, so the damages do not add up.
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    WriteBytes(iso, bytes);
    ReadDrive(iso, "ud<Enter><Snap> <Esc>");
    EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
  }
}

}  // namespace
