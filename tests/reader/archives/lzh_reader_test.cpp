/*
 * Checks the LZH member reader against three sources: fixture archives with header listings beside
 * them, archives put together byte by byte, and archives made on the spot by jlha. For the
 * fixtures, ReadHeaderListing parses the listing, Expect works out from it what the reader should
 * catalog, and Comparable brings the reader's own lines into the same form. The byte-built cases
 * state their members outright and use Level0 and LaterLevel to lay out headers. Header levels 2
 * and 3 store a time stamp that becomes a date in local time, so the time zone in force is part of
 * each expected result.
 */
#include "reader/archives/lzh_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/dos_date.hpp"
#include "reader/archives/archive_test.hpp"

using namespace archive_test;

namespace {

// The time zone the fixture listings were made in; their time stamps are read back in it.
constexpr const char* kListingZone = "GMT0BST,M3.5.0/1,M10.5.0";

// Runs each test in the listings' time zone and puts the old TZ back afterwards, so that a test
// may change TZ itself without undoing it.
class LzhReaderTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    const char* zone = std::getenv("TZ");
    // Copied, because the text getenv points to may not outlive the setenv below.
    savedZone_ = zone != nullptr ? zone : "";
    // Keeps a TZ that was not set apart from one set to an empty text; TearDown has to unset the
    // first and restore the second.
    hadZone_ = zone != nullptr;
    setenv("TZ", kListingZone, 1);
    // Makes the C library take up the changed variable at once.
    tzset();
  }
  void TearDown() override {
    if (hadZone_) setenv("TZ", savedZone_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    ArchiveTest::TearDown();
  }

 private:
  std::string savedZone_;
  bool hadZone_ = false;
};

// DOS dates start in 1980, so an earlier stamp becomes 1 January 1980. Stamp 0, which
// ReadHeaderListing gives when a header has no time, falls in 1970 and ends up there too.
std::uint16_t LocalDosDate(std::time_t stamp) {
  const std::tm* local = std::localtime(&stamp);
  if (local->tm_year < 80) return platform::PackDosDate(1980, 1, 1);
  return platform::PackDosDate(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
}

// Separators as one character, so that stored "\", "/" and FFh compare alike; lower case, as the
// listings show names from MS-DOS.
std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // name bytes above 7Fh would be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Listed {
  std::string name;  // the whole stored name: path and file name
  std::string method;
  double size = 0;
  int level = 0;
  std::time_t stamp = 0;
};

// A listing is a run of "key: value" lines with "--" between headers. The lines of one header
// collect in `fields` until flush turns them into a Listed; "length: 5", for one, becomes size 5.
std::vector<Listed> ReadHeaderListing(const std::string& path) {
  std::ifstream in(path);
  std::vector<Listed> headers;
  std::map<std::string, std::string> fields;
  const auto flush = [&] {
    // A "--" with no fields before it adds no header.
    if (fields.empty()) return;
    // A missing path or file name counts as empty, since operator[] creates the entry.
    std::string name = fields["path"] + fields["filename"];
    if (fields.count("symlink_target")) name += "|" + fields["symlink_target"];
    // The length and the level must be in the listing: stod and stoi throw on the empty text that
    // a missing key gives.
    headers.push_back({name, fields["compress_method"], std::stod(fields["length"]), std::stoi(fields["header_level"]),
                       static_cast<std::time_t>(std::stoll(fields.count("timestamp") ? fields["timestamp"] : "0"))});
    fields.clear();
  };
  for (std::string line; std::getline(in, line);) {
    if (line == "--") flush();
    // Splits at the first ": ", so a value may hold further colons.
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
    else if (!line.empty() && line.back() == ':') fields[line.substr(0, line.size() - 1)] = "";
  }
  // The last header need not have a "--" after it.
  flush();
  return headers;
}

// What the walk gives for a listing: level-0 names longer than 12 characters end it after the
// first member, and a long level-0 name in the last header read leaves the note.
struct Expected {
  std::vector<std::string> members;
  bool note = false;
};

// `family` is what the archive holds at bytes 3 and 4.
Expected Expect(const std::vector<Listed>& headers, std::string_view family) {
  Expected expected;
  if (headers.empty() || family != "lh") return expected;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const Listed& h = headers[i];
    const bool longName = h.level == 0 && h.name.size() > 12;
    if (longName && i > 0) {
      expected.note = true;
      break;
    }
    // The name is cut after its separators are made alike, as Comparable does to the reader's cut
    // names; the attributes are 0 because Comparable writes 00 there as well.
    expected.members.push_back(MemberLine(Slashed(h.name).substr(0, 12), h.size, LocalDosDate(h.stamp), 0));
    // This can set the note only for an archive with a single header, as a long name further on
    // has already left the loop.
    if (i + 1 == headers.size()) expected.note = longName;
  }
  std::sort(expected.members.begin(), expected.members.end());
  return expected;
}

// The members with separators made alike and the attributes left out (the listings lack them).
std::vector<std::string> Comparable(std::vector<std::string> members) {
  for (std::string& line : members) {
    std::size_t cut = line.size();
    // Counts three spaces back from the end, because a name may hold spaces itself. The cut lands
    // before the size: "SUB\A.TXT 5 1A81 20" becomes "sub/a.txt 5 1A81 00".
    for (int i = 0; i < 3; ++i) cut = line.rfind(' ', cut - 1);
    line = Slashed(line.substr(0, cut)) + line.substr(cut, line.size() - cut - 2) + "00";
  }
  std::sort(members.begin(), members.end());
  return members;
}

}  // namespace

TEST_F(LzhReaderTest, FixturesAgreeWithTheirListings) {
  const std::string fixtures = testing_support::FixtureFolder("lzh");
  ASSERT_TRUE(std::filesystem::is_directory(fixtures)) << fixtures;
  // Cut short on purpose; and a level-0 name field of 43 bytes, a comment after the name's zero byte.
  const std::vector<std::string> damaged = {"regression/truncated.lzh", "morphos_lha_2717/h0_metadata.lzh"};
  int compared = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(fixtures)) {
    const std::string path = file.path().string();
    if (!file.is_regular_file() || path.ends_with(".txt") || file.path().filename() == "README") continue;
    const std::string name = std::filesystem::relative(file.path(), fixtures).string();
    // Each fixture is read under the same short name, whatever its own name is.
    std::filesystem::copy_file(file.path(), directory_ + "/F.LZH", std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(Read(reader::ReadLzhMembers, "F.LZH")) << name;
    // Without a listing, a file is only checked for being read without a wait for a key.
    if (!std::filesystem::exists(path + "-hdr.txt")) continue;
    if (!path.ends_with(".lzh") && !path.ends_with(".lzs")) {
      EXPECT_EQ(Directory(), nullptr) << name;  // self-extracting programs and other families
    } else if (std::find(damaged.begin(), damaged.end(), name) != damaged.end()) {
      // For the damaged files only the note is compared, not the members.
      EXPECT_EQ(Note(), std::string(reader::kCorruptedLzh)) << name;
    } else {
      std::ifstream archive(path, std::ios::binary);
      // Zero-filled, so that a file shorter than five bytes yields a family other than "lh".
      char start[5] = {};
      archive.read(start, 5);
      const Expected expected = Expect(ReadHeaderListing(path + "-hdr.txt"), std::string_view(start + 3, 2));
      EXPECT_EQ(Comparable(Members()), expected.members) << name;
      EXPECT_EQ(Note(), expected.note ? std::string(reader::kCorruptedLzh) : "") << name;
      if (expected.members.empty()) {
        EXPECT_EQ(Directory(), nullptr) << name;
      }
      ++compared;
    }
    NewVolume();
  }
  // Keeps the test from passing when the listings are not found and nothing was compared.
  EXPECT_GE(compared, 150);
}

namespace {

constexpr std::uint16_t kDay = platform::PackDosDate(1993, 4, 1);
// Noon keeps the local date at 1 January in zones less than 12 hours from UTC.
constexpr std::uint32_t kJanuaryStamp = 1262347200;  // 1 January 2010, noon UTC

// A level-0 header followed by its data. The first byte counts the header without its first two
// bytes: 22 and the name, so 27 for A.TXT and 29 bytes in all. The checksum byte stays zero, and
// the cases expect such headers to be read. The level is at byte 20 and the name length at byte
// 21.
std::string Level0(const std::string& name, std::uint32_t size, std::uint8_t attributes = 0x20,
                   const std::string& method = "-lh0-") {
  std::string h;
  h += static_cast<char>(22 + name.size());
  h += '\0';
  h += method;
  // Packed and original size are equal, as -lh0- stores data unpacked.
  Put32(h, size), Put32(h, size), Put16(h, 0), Put16(h, kDay);
  h += static_cast<char>(attributes);
  h += '\0';
  h += static_cast<char>(name.size());
  h += name;
  Put16(h, 0xABCD);
  return h + std::string(size, 'd');
}

struct Ext {
  // The cases use 01h for the file name, 02h for the directory and 40h for the attributes.
  std::uint8_t type;
  std::string data;
};

// A level-2 or level-3 header with its extended headers, and the member's data.
std::string LaterLevel(int level, std::uint32_t size, const std::vector<Ext>& extended, std::uint16_t crc = 0x40FF) {
  const std::size_t width = level == 3 ? 4 : 2;
  std::string chain;
  for (const Ext& e : extended) {
    // Hides the parameter of the same name inside the loop; the member size is used again below.
    std::string size;
    if (width == 2) Put16(size, static_cast<std::uint16_t>(1 + e.data.size() + width));
    else Put32(size, static_cast<std::uint32_t>(1 + e.data.size() + width));
    chain += size + static_cast<char>(e.type) + e.data;
  }
  chain += std::string(width, '\0');
  std::string h;
  // Level 2 puts the whole header length here, 24 fixed bytes and the chain. Level 3 puts the
  // width of its size fields, 4, and gives the length in four more bytes after the 'M', hence 28
  // below.
  Put16(h, level == 3 ? 4 : static_cast<std::uint16_t>(24 + chain.size()));
  h += "-lh0-";
  Put32(h, size), Put32(h, size), Put32(h, kJanuaryStamp);
  h += '\x20';
  h += static_cast<char>(level);
  // The default 0x40FF puts FFh at byte 21, where a level-0 header has its name length, so a
  // reader that applied the 12-character limit to every level would stop here.
  Put16(h, crc);
  h += 'M';
  if (level == 3) Put32(h, static_cast<std::uint32_t>(28 + chain.size()));
  return h + chain + std::string(size, 'd');
}

// A zero where the next header's size byte would be ends the archive.
const std::string kEnd(1, '\0');

}  // namespace

TEST_F(LzhReaderTest, ByteBuiltArchives) {
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  std::string cutHeader = Level0("A.TXT", 4) + Level0("B.TXT", 4);
  // Takes off the 4 data bytes and 10 of the second header's 29 bytes.
  cutHeader.resize(cutHeader.size() - 4 - 10);
  std::string badChain = LaterLevel(2, 3, {{0x01, "X.TXT"}});
  badChain[24] = '\x70';  // the first extended header runs past the archive
  const std::string level1 = [] {
    std::string h;
    const std::string ext = std::string(1, '\x02') + "DIR\xFF";  // directory header, then a closing size
    h += static_cast<char>(25 + 6);
    h += '\0';
    h += "-lh5-";
    // At level 1 the packed size also covers the extended headers: 3 data bytes, 5 of the
    // directory header and the 2 of the closing size make 10. The case expects the original size,
    // 9, in the catalog.
    Put32(h, static_cast<std::uint32_t>(3 + ext.size() + 2)), Put32(h, 9), Put16(h, 0), Put16(h, kDay);
    h += '\x21';
    h += '\x01';
    h += '\x06';
    h += "LEVEL1";
    Put16(h, 0), h += 'M';
    Put16(h, static_cast<std::uint16_t>(ext.size() + 2));
    h += ext;
    Put16(h, 0);
    return h + "ddd";
  }();
  const std::uint16_t january = platform::PackDosDate(2010, 1, 1);
  // `directory` and `note` vary separately: another method family gives neither, a missing end
  // byte keeps both members and adds the note, and a broken first header leaves an empty directory
  // with the note.
  struct Case {
    const char* what;
    std::string bytes;
    bool directory;
    std::vector<std::string> members;
    bool note;
  } cases[] = {
      {"one member", Level0("A.TXT", 5) + kEnd, true, {MemberLine("A.TXT", 5, kDay, 0x20)}, false},
      {"name order", Level0("B.TXT", 1) + Level0("A.TXT", 2) + kEnd, true,
       {MemberLine("A.TXT", 2, kDay, 0x20), MemberLine("B.TXT", 1, kDay, 0x20)}, false},
      {"second name of 20", Level0("A.TXT", 5) + Level0(twenty, 1) + kEnd, true, {MemberLine("A.TXT", 5, kDay, 0x20)}, true},
      {"only name of 20", Level0(twenty, 5) + kEnd, true, {MemberLine("ABCDEFGHIJKL", 5, kDay, 0x20)}, true},
      {"no end byte", Level0("A.TXT", 5) + Level0("B.TXT", 6), true,
       {MemberLine("A.TXT", 5, kDay, 0x20), MemberLine("B.TXT", 6, kDay, 0x20)}, true},
      {"header cut short", cutHeader, true, {MemberLine("A.TXT", 4, kDay, 0x20)}, true},
      {"other method family", Level0("A.TXT", 5, 0x20, "-lz5-") + kEnd, false, {}, false},
      {"empty file", "", false, {}, false},
      {"hidden member", Level0("SECRET", 1, 0x22) + kEnd, true, {MemberLine("SECRET", 1, kDay, 0x22)}, false},
      {"directory part kept", Level0("SRC\\MAIN.C", 1) + kEnd, true, {MemberLine("SRC\\MAIN.C", 1, kDay, 0x20)}, false},
      {"level 1 with a directory header", level1 + kEnd, true, {MemberLine("DIR\\LEVEL1", 9, kDay, 0x21)}, false},
      {"level 2, CRC byte above 12", LaterLevel(2, 3, {{0x01, "X.TXT"}}) + kEnd, true, {MemberLine("X.TXT", 3, january, 0x20)}, false},
      {"level 2 directory and attribute", LaterLevel(2, 3, {{0x02, "SRC\xFFLIB\xFF"}, {0x01, "U.C"}, {0x40, "\x03\x00"}}) + kEnd,
       true, {MemberLine("SRC\\LIB\\U.C", 3, january, 0x03)}, false},
      {"level 3", LaterLevel(3, 7, {{0x01, "THREE.DAT"}}) + kEnd, true, {MemberLine("THREE.DAT", 7, january, 0x20)}, false},
      {"level 2 then level 0", LaterLevel(2, 3, {{0x01, "X.TXT"}}) + Level0("A.TXT", 1) + kEnd, true,
       {MemberLine("A.TXT", 1, kDay, 0x20), MemberLine("X.TXT", 3, january, 0x20)}, false},
      {"extended header past the end", badChain + kEnd, true, {}, true},
      {"unknown level", [] { std::string h = Level0("A.TXT", 1); h[20] = 7; return h + kEnd; }(), true, {}, true},
  };
  for (const Case& c : cases) {
    WriteFile("T.LZH", c.bytes);
    ASSERT_TRUE(Read(reader::ReadLzhMembers, "T.LZH")) << c.what;
    EXPECT_EQ(Directory() != nullptr, c.directory) << c.what;
    EXPECT_EQ(Members(), c.members) << c.what;
    EXPECT_EQ(Note(), c.note ? std::string(reader::kCorruptedLzh) : "") << c.what;
    NewVolume();
  }
}

TEST_F(LzhReaderTest, ArchivesMadeByJlhaAtEachHeaderLevel) {
  ASSERT_EQ(Shell("mkdir -p sub && printf 'hello' > sub/b.txt && printf 'abc' > A.TXT && "
                  "touch -d '1996-02-29 10:00' A.TXT sub/b.txt && jlha a0q L0.LZH A.TXT sub/b.txt && "
                  "jlha a1q L1.LZH A.TXT sub/b.txt && jlha a2q L2.LZH A.TXT sub/b.txt && "
                  "printf 'x' > LONGFILENAME.TXT && jlha a0q LONG.LZH A.TXT LONGFILENAME.TXT sub/b.txt >/dev/null"),
            0);
  // Shell set the file times in UTC, so the stamps have to be turned back into dates in UTC.
  setenv("TZ", "UTC0", 1);
  tzset();
  const std::uint16_t day = platform::PackDosDate(1996, 2, 29);
  for (const char* name : {"L0.LZH", "L1.LZH", "L2.LZH"}) {
    ASSERT_TRUE(Read(reader::ReadLzhMembers, name));
    EXPECT_EQ(Members(), (std::vector<std::string>{MemberLine("A.TXT", 3, day, 0x20), MemberLine("sub\\b.txt", 5, day, 0x20)}))
        << name;
    EXPECT_EQ(Note(), "") << name;
    NewVolume();
  }
  // A level-0 name longer than 12 characters after the first member ends the walk.
  ASSERT_TRUE(Read(reader::ReadLzhMembers, "LONG.LZH"));
  // sub/b.txt comes after the long name in the archive and is therefore not listed.
  EXPECT_EQ(Members(), (std::vector<std::string>{MemberLine("A.TXT", 3, day, 0x20)}));
  EXPECT_EQ(Note(), std::string(reader::kCorruptedLzh));
}
