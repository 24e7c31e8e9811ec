/*
 * Checks the ZIP member reader against what unzip lists for the same file, and against archives
 * built byte by byte whose members are stated outright. CommandOutput runs unzip, UnzipListing and
 * UnzipNames parse its text, and ComparableLines and CatalogedNames bring the reader's lines into
 * the same form, so that both sides can be compared as sorted lists. CentralRecord and EndRecord
 * are the pieces from which Zip and Zip64 put archives together; several cases then change single
 * bytes at offsets that depend on this layout. Further tests cover bytes in front of the archive,
 * output of zip and bsdtar, and the limit set by free memory.
 */
#include "reader/archives/zip_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/dos_date.hpp"
#include "platform/memory.hpp"
#include "reader/archives/archive_common.hpp"
#include "reader/archives/archive_test.hpp"

using namespace archive_test;

namespace {

std::string CommandOutput(const std::string& command) {
  std::string output;
  // The pipe is closed by pclose on every way out. A pipe that cannot be opened gives an empty
  // text, and the command's exit status is not looked at.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), got);
  return output;
}

// A name for comparing listings: cut to 12 bytes, "*" when those hold anything but printable ASCII
// (the listing tools show such names converted).
std::string Comparable(std::string name) {
  // Cut before the check, so a byte beyond the twelfth cannot turn the name into "*".
  name = name.substr(0, 12);
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) return "*";
  return name;
}

std::vector<std::string> ComparableLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // The name is everything before the last three fields.
    std::size_t cut = line.size();
    // Counts three spaces back from the end, since a name may hold spaces too.
    for (int i = 0; i < 3; ++i) cut = line.rfind(' ', cut - 1);
    out.push_back(Comparable(line.substr(0, cut)) + line.substr(cut));
  }
  // Sorted after the names are changed, because cutting them or replacing them by "*" can alter
  // the order.
  std::sort(out.begin(), out.end());
  return out;
}

// The members as `unzip -Z -v` lists them.
std::vector<std::string> UnzipListing(const std::string& path) {
  // Name, date and size are gathered from separate lines of an entry and kept until its MS-DOS
  // attributes line, which completes the member. That line has to come last of the four; an entry
  // without it adds nothing.
  std::istringstream in(CommandOutput("unzip -Z -v '" + path + "' 2>/dev/null"));
  static const std::array<std::string, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> lines;
  std::string line, name;
  double size = 0;
  std::uint16_t date = 0;
  while (std::getline(in, line)) {
    if (line.rfind("Central directory entry #", 0) == 0) {
      // Skips the line after the heading. The loop below then passes over empty lines and the
      // notice about extra bytes, and stops at the name.
      std::getline(in, line);
      while (std::getline(in, name) && (name.empty() || name.rfind("  There are an extra", 0) == 0)) {
      }
      // Drops the two blanks of indentation. The min keeps substr from throwing when the name is
      // shorter than that, as when the output ends early.
      name = name.substr(std::min<std::size_t>(2, name.size()));
    } else if (line.find("file last modified on (DOS date/time):") != std::string::npos) {
      std::istringstream fields(line.substr(line.find(':') + 1));
      int year = 0, day = 0;
      std::string month;
      fields >> year >> month >> day;
      // "Jun" is at index 5 and gives 6. A month that is not found gives 13, which the next line
      // turns into date 0.
      const int m = static_cast<int>(std::find(months.begin(), months.end(), month) - months.begin()) + 1;
      date = m > 12 ? 0 : platform::PackDosDate(year, m, day);
    } else if (line.find("  uncompressed size:") != std::string::npos) {
      size = std::stod(line.substr(line.find(':') + 1));
    } else if (line.find("MS-DOS file attributes (") != std::string::npos) {
      // Reads the two hex digits after the parenthesis: "(20 hex)" gives 0x20.
      const unsigned attributes = std::stoul(line.substr(line.find('(') + 1, 2), nullptr, 16);
      lines.push_back(MemberLine(name, size, date, static_cast<std::uint8_t>(attributes)));
    }
  }
  return ComparableLines(lines);
}

class ZipReaderTest : public ArchiveTest {};

}  // namespace

// The members' names cut to 12, sorted, as the reader catalogued them and as `unzip -Z1` lists them.
std::vector<std::string> CatalogedNames(const std::vector<std::string>& members) {
  std::vector<std::string> names;
  for (const std::string& line : ComparableLines(members)) {
    // Takes off the size, date and attributes that ComparableLines left in place.
    std::size_t cut = line.size();
    for (int i = 0; i < 3; ++i) cut = line.rfind(' ', cut - 1);
    names.push_back(line.substr(0, cut));
  }
  // Names alone can sort differently from whole lines: "A 0" of size 3 comes before "A" of size 5
  // as a line, but after it as a name.
  std::sort(names.begin(), names.end());
  return names;
}
std::vector<std::string> UnzipNames(const std::string& path) {
  // Warnings go to stderr and are dropped, so only the names are left.
  std::istringstream in(CommandOutput("unzip -Z1 '" + path + "' 2>/dev/null"));
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) names.push_back(Comparable(line));
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes put in front of an archive without its stored offsets moving with it: the directory is
// read from where it really ends, as the listing tools read it (with a warning).
TEST_F(ZipReaderTest, BytesInFrontOfTheArchiveAreSkipped) {
  ASSERT_EQ(Shell("mkdir -p in/sub && echo a > in/one.txt && echo b > in/sub/a-long-member-name.txt && "
                  "(cd in && zip -qr ../plain.zip .)"),
            0);
  const std::string zip64 = testing_support::FixtureFolder("zip") + "/zip64b.zip";
  // Each command starts F.ZIP anew with ">" and then appends the archive, so nothing of the case
  // before remains.
  const struct {
    const char* what;
    std::string make;
  } cases[] = {
      {"43 bytes in front", "head -c 43 /dev/zero | tr '\\0' x > F.ZIP && cat plain.zip >> F.ZIP"},
      {"the code of a self-extracting archive", "head -c 6000 /bin/true > F.ZIP && cat plain.zip >> F.ZIP"},
      {"a Zip64 archive with bytes in front", "head -c 43 /dev/zero > F.ZIP && cat '" + zip64 + "' >> F.ZIP"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Shell(c.make), 0) << c.what;
    ASSERT_TRUE(Read(reader::ReadZipMembers, "F.ZIP")) << c.what;
    EXPECT_EQ(Note(), "") << c.what;
    const std::vector<std::string> expected = UnzipNames(directory_ + "/F.ZIP");
    // If unzip gave nothing, an empty member list would match it and the comparison would prove
    // nothing.
    EXPECT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(CatalogedNames(Members()), expected) << c.what;
    NewVolume();
  }
  // A directory that is neither where its end record says nor right before it is damage.
  ASSERT_EQ(Shell("head -c 43 /dev/zero > F.ZIP && cat plain.zip >> F.ZIP"), 0);
  std::string bytes = testing_support::ReadFileBytes(directory_ + "/F.ZIP");
  // Spoils the last byte of the first central record's signature. The stored offset is already 43
  // too small, so now the place right before the end record does not fit either.
  bytes[bytes.find(std::string("PK\x01\x02", 4)) + 3] = 9;
  WriteFile("F.ZIP", bytes);
  ASSERT_TRUE(Read(reader::ReadZipMembers, "F.ZIP"));
  EXPECT_EQ(Note(), "*** CORRUPTED ARCHIVE ***");
  EXPECT_TRUE(Members().empty());
}

TEST_F(ZipReaderTest, FixturesAgreeWithUnzip) {
  const std::string fixtures = testing_support::FixtureFolder("zip");
  ASSERT_TRUE(std::filesystem::is_directory(fixtures)) << fixtures;
  // padded1, padded3 and sfx have bytes in front that their stored offsets leave out.
  int read = 0;
  for (const auto& file : std::filesystem::directory_iterator(fixtures)) {
    const std::string name = file.path().filename().string();
    std::filesystem::copy_file(file.path(), directory_ + "/F.ZIP", std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(Read(reader::ReadZipMembers, "F.ZIP")) << name;
    // No fixture may leave a note, not even those with bytes in front.
    EXPECT_EQ(Note(), "") << name;
    EXPECT_EQ(ComparableLines(Members()), UnzipListing(file.path().string())) << name;
    ++read;
    NewVolume();
  }
  // Keeps the test from passing on a folder that holds few or no archives.
  EXPECT_GE(read, 20);
}

namespace {

struct ZipMember {
  std::string name;
  std::uint32_t size = 0;
  std::uint16_t date = 0;
  // The low byte holds the MS-DOS attributes, which is what the member lines show.
  std::uint32_t external = 0;
  std::string extra = {};
};

// 46 fixed bytes, then the name and the extra field, so A.TXT without an extra field takes 51. The
// name length is at byte 28, where a case below changes it.
std::string CentralRecord(const ZipMember& member) {
  std::string r = "PK\x01\x02";
  Put16(r, 20), Put16(r, 20), Put16(r, 0), Put16(r, 8), Put16(r, 0), Put16(r, member.date);
  // The packed size is half the original, so a reader that took the wrong field would show 5 for a
  // member of 10.
  Put32(r, 0x12345678), Put32(r, member.size / 2), Put32(r, member.size);
  Put16(r, static_cast<std::uint16_t>(member.name.size())), Put16(r, static_cast<std::uint16_t>(member.extra.size()));
  Put16(r, 0), Put16(r, 0), Put16(r, 0), Put32(r, member.external), Put32(r, 0);
  return r + member.name + member.extra;
}

// 22 bytes and the comment. Counted from the end of an archive without a comment, the directory
// offset starts 6 bytes back and the directory size 10 bytes back, which is where cases below
// change them.
std::string EndRecord(std::uint64_t directorySize, std::uint64_t directoryOffset, const std::string& comment = "",
                      std::uint16_t disk = 0) {
  std::string r = "PK\x05\x06";
  // Both entry counts are 1 however many members there are. The cases expect two or three members,
  // or none, from such archives, so the reader has to go by the size of the directory and not by
  // these counts.
  Put16(r, disk), Put16(r, disk), Put16(r, 1), Put16(r, 1);
  Put32(r, static_cast<std::uint32_t>(directorySize)), Put32(r, static_cast<std::uint32_t>(directoryOffset));
  Put16(r, static_cast<std::uint16_t>(comment.size()));
  return r + comment;
}

// Member data stand-in, the central directory, the end record.
std::string Zip(const std::vector<ZipMember>& members, const std::string& comment = "") {
  // The 40 bytes put the first central record at offset 40, which the cases that damage a record
  // count on.
  std::string body(40, 'D'), directory;
  for (const ZipMember& m : members) directory += CentralRecord(m);
  return body + directory + EndRecord(directory.size(), body.size(), comment);
}

std::string Zip64(const std::vector<ZipMember>& members) {
  std::string body(40, 'D'), directory;
  for (const ZipMember& m : members) directory += CentralRecord(m);
  std::string record = "PK\x06\x06";
  // 44 is the length of this record without its first 12 bytes, the signature and this field; it
  // takes 56 in all.
  Put64(record, 44), Put16(record, 45), Put16(record, 45), Put32(record, 0), Put32(record, 0);
  Put64(record, members.size()), Put64(record, members.size()), Put64(record, directory.size()), Put64(record, body.size());
  std::string locator = "PK\x06\x07";
  // Points to the Zip64 record, which follows the directory: for A.TXT and B.COM at 40 + 102 =
  // 142.
  Put32(locator, 0), Put64(locator, body.size() + directory.size()), Put32(locator, 1);
  std::string end = "PK\x05\x06";
  // Disk numbers, counts, size and offset are all FFh, which sends the reader to the Zip64 record
  // for the real values; only the comment length after them is a true zero.
  for (int i = 0; i < 8; ++i) end += '\xFF';
  end += std::string(8, '\xFF') + std::string(2, '\0');
  return body + directory + record + locator + end;
}

constexpr std::uint16_t kDay = platform::PackDosDate(1994, 3, 15);

}  // namespace

TEST_F(ZipReaderTest, ByteBuiltArchives) {
  std::string zip64Extra;
  // The reader has to step over these 5 bytes by the field's own length to reach the Zip64 field.
  Put16(zip64Extra, 0x5455), Put16(zip64Extra, 1), zip64Extra += '\x01';  // another field first
  // The original size comes first, then the packed one. It applies because the member using this
  // field gives its 32-bit size as 0xFFFFFFFF.
  Put16(zip64Extra, 0x0001), Put16(zip64Extra, 16), Put64(zip64Extra, 5000000000ull), Put64(zip64Extra, 1000);
  const ZipMember a{"A.TXT", 10, kDay, 0x20}, b{"B.COM", 2000, kDay, 0x01};
  std::string brokenChain = Zip({a, b});
  // Hits the second byte of B.COM's signature, at 40 + 51 + 1. A.TXT before it is still expected
  // in the catalog.
  brokenChain[40 + CentralRecord(a).size() + 1] = 'X';
  std::string nameTooLong = Zip({a, b});
  // Makes B.COM's name length 127, so that its record would need 173 bytes where 51 are left.
  nameTooLong[40 + CentralRecord(a).size() + 28] = '\x7F';
  const std::string inner = Zip({{"INNER.TXT", 5, kDay, 0}});
  std::string nested = std::string(30, 'D') + inner;  // a ZIP stored inside, with its own end record
  const std::string nestedDirectory = CentralRecord({"IN.ZIP", static_cast<std::uint32_t>(inner.size()), kDay, 0x20});
  // nested.size() is taken before the append and is thus the offset of the outer directory: 30 and
  // the 117 bytes of the inner archive, 147. The inner end record comes earlier in the file and
  // must not be the one used.
  nested += nestedDirectory + EndRecord(nestedDirectory.size(), nested.size());
  std::string pastEnd = Zip({a});
  // This is the third byte of the offset, so 40 becomes 1048616. The size is still right, and the
  // directory can be found by counting back from the end record.
  pastEnd[pastEnd.size() - 4] = '\x10';  // the directory offset, now beyond the file
  std::string sizePastEnd = pastEnd;
  sizePastEnd[sizePastEnd.size() - 8] = '\x10';  // and the size, so that no place fits
  // No end record within reach, or one for a further disk, means no directory and no note; damage
  // found after a usable end record gives the note. A comment may have 65535 bytes, so the one "X"
  // more puts the end record out of reach. Control characters in a name come out as "_".
  struct Case {
    const char* what;
    std::string bytes;
    bool directory;
    std::vector<std::string> members;
    std::string note;
  } cases[] = {
      {"empty archive", EndRecord(0, 0), true, {}, ""},
      {"two members, name order", Zip({b, a}), true, {MemberLine("A.TXT", 10, kDay, 0x20), MemberLine("B.COM", 2000, kDay, 1)}, ""},
      {"paths kept, cut to 12", Zip({{"TOOLS/UTIL/X.EXE", 7, kDay, 0}, {"SRC/MAIN.C", 3, kDay, 0}, {"DOCS/", 0, kDay, 0x10}}), true,
       {MemberLine("DOCS/", 0, kDay, 0x10), MemberLine("SRC/MAIN.C", 3, kDay, 0), MemberLine("TOOLS/UTIL/X", 7, kDay, 0)}, ""},
      {"comment of 1000 bytes", Zip({a}, std::string(1000, 'c')), true, {MemberLine("A.TXT", 10, kDay, 0x20)}, ""},
      {"comment of 65535 bytes", Zip({a}, std::string(65535, 'c')), true, {MemberLine("A.TXT", 10, kDay, 0x20)}, ""},
      {"end record beyond the largest comment", Zip({a}, std::string(65535, 'c')) + "X", false, {}, ""},
      {"multi-disk", EndRecord(0, 0, "", 1), false, {}, ""},
      {"not a ZIP", "plain text, no end record here", false, {}, ""},
      {"offset past the end, directory before the end record", pastEnd, true, {MemberLine("A.TXT", 10, kDay, 0x20)}, ""},
      {"directory past the end", sizePastEnd, false, {}, "*** CORRUPTED ARCHIVE ***"},
      {"broken chain", brokenChain, true, {MemberLine("A.TXT", 10, kDay, 0x20)}, "*** CORRUPTED ARCHIVE ***"},
      {"record past the block", nameTooLong, true, {MemberLine("A.TXT", 10, kDay, 0x20)}, "*** CORRUPTED ARCHIVE ***"},
      {"Zip64 size", Zip({{"BIG.DAT", 0xFFFFFFFF, kDay, 0x20, zip64Extra}}), true, {MemberLine("BIG.DAT", 5000000000.0, kDay, 0x20)}, ""},
      {"Zip64 end record", Zip64({a, b}), true, {MemberLine("A.TXT", 10, kDay, 0x20), MemberLine("B.COM", 2000, kDay, 1)}, ""},
      {"ZIP stored inside", nested, true, {MemberLine("IN.ZIP", static_cast<double>(inner.size()), kDay, 0x20)}, ""},
      {"line ends in a name", Zip({{"A\r\nB\x1A", 1, kDay, 0}}), true, {MemberLine("A__B_", 1, kDay, 0)}, ""},
  };
  for (const Case& c : cases) {
    WriteFile("T.ZIP", c.bytes);
    ASSERT_TRUE(Read(reader::ReadZipMembers, "T.ZIP")) << c.what;
    EXPECT_EQ(Directory() != nullptr, c.directory) << c.what;
    // Some cases expect no directory, so the pointer is checked before its comment is read.
    if (Directory() != nullptr) {
      EXPECT_EQ(Directory()->comment.view(), "\\WORK\\T.ZIP") << c.what;
    }
    EXPECT_EQ(Members(), c.members) << c.what;
    EXPECT_EQ(Note(), c.note) << c.what;
    NewVolume();
  }
}

TEST_F(ZipReaderTest, ArchivesMadeByZipAndBsdtar) {
  // C.ZIP is A.ZIP with a comment of 3000 bytes, which moves the end record away from the end of
  // the file. E.ZIP gets an empty list of files and has no members.
  ASSERT_EQ(Shell("mkdir -p src/lib docs && printf 'int main(){}' > src/main.c && printf 'x' > src/lib/util.c && "
                  "printf 'read me' > docs/readme.txt && touch -d '1995-06-30 12:00' src/main.c && "
                  "zip -qr A.ZIP src docs && head -c 3000 /dev/zero | tr '\\0' 'c' > comment.txt && "
                  "cp A.ZIP C.ZIP && zip -qz C.ZIP < comment.txt && bsdtar --format=zip -cf E.ZIP -T /dev/null"),
            0);
  for (const char* name : {"A.ZIP", "C.ZIP"}) {
    ASSERT_TRUE(Read(reader::ReadZipMembers, name));
    EXPECT_EQ(Note(), "") << name;
    const std::vector<std::string> members = Members();
    // Three files and the entries zip adds for src/, src/lib/ and docs/.
    EXPECT_EQ(members.size(), 6u) << name;
    EXPECT_NE(std::find(members.begin(), members.end(), MemberLine("src/main.c", 12, platform::PackDosDate(1995, 6, 30), 0)),
              members.end())
        << name;
    EXPECT_EQ(ComparableLines(members), UnzipListing(directory_ + "/" + name)) << name;
    NewVolume();
  }
  ASSERT_TRUE(Read(reader::ReadZipMembers, "E.ZIP"));
  // An archive without members still gets its directory node, which tells it from a file that is
  // not taken as a ZIP.
  ASSERT_NE(Directory(), nullptr);
  EXPECT_TRUE(Members().empty());
  EXPECT_EQ(Note(), "");
}

TEST_F(ZipReaderTest, LoadedDirectoryCountsAgainstFreeMemory) {
  std::vector<ZipMember> members;
  // One digit each keeps the names at 11 characters, which the block size below relies on.
  for (int i = 0; i < 10; ++i) members.push_back({"MEMBER" + std::to_string(i) + ".TXT", 1, kDay, 0});
  WriteFile("M.ZIP", Zip(members));
  // 10 * 57 + 20 = 590 bytes. With 5690 free the archive is passed over, with 6190 it is read
  // whole, so the limit lies between the two; Read has to end without a wait for a key both times.
  const std::int64_t block = 10 * (46 + 11) + 20;  // the central directory and 20 bytes of the end record
  ASSERT_TRUE(Read(reader::ReadZipMembers, "M.ZIP", "", 5100 + block));
  EXPECT_EQ(Directory(), nullptr);
  NewVolume();
  ASSERT_TRUE(Read(reader::ReadZipMembers, "M.ZIP", "", 5100 + block + 500));
  EXPECT_EQ(Members().size(), 10u);
}
