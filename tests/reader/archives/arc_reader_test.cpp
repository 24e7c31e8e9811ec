/*
 * Checks how ARC archives are cataloged, with archives built byte by byte, made by the real arc
 * program, or cut short on diskette images. Read runs a reader on one archive; the tests then look
 * at the directory node it hung under the volume, the member lines and the note that marks damage.
 * Damage does not make a read fail: members found before it are kept and the note is set.
 * NewVolume separates the cases, so that one case's directory is not taken for the next one's. The
 * ZIP and LZH readers join in where the behaviour is shared.
 */
#include "reader/archives/arc_reader.hpp"

#include <gtest/gtest.h>

#include "platform/dos.hpp"
#include "platform/dos_date.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "reader/archives/archive_common.hpp"
#include "reader/archives/archive_test.hpp"
#include "reader/archives/lzh_reader.hpp"
#include "reader/archives/zip_reader.hpp"
#include "settings/settings.hpp"

using namespace archive_test;

namespace {

// A fixed packed date, used both in the headers and in the expected lines.
constexpr std::uint16_t kDay = platform::PackDosDate(1991, 7, 4);

// One member header (29 bytes) and its packed data. `nameField` fills the 13 name bytes as given.
std::string Member(const std::string& nameField, std::uint32_t size, std::uint8_t method = 2) {
  std::string h = "\x1A";
  h += static_cast<char>(method);
  std::string name = nameField;
  // The field has 13 bytes whatever the name's length: a short name is filled with zeros, a longer
  // one cut.
  name.resize(13, '\0');
  h += name;
  // Packed size, date, time, checksum and original size add 14 bytes to the marker, method and
  // name, 1 + 1 + 13, which gives 29. Both sizes are equal, so these archives cannot tell which
  // one is reported; BIG.TXT in the test with arc can.
  Put32(h, size), Put16(h, kDay), Put16(h, 0), Put16(h, 0), Put32(h, size);
  return h + std::string(size, 'd');
}

// The explicit length keeps the zero byte, which as a plain literal would end the string after the
// marker.
const std::string kEnd("\x1A\x00", 2);

class ArcReaderTest : public ArchiveTest {};

}  // namespace

TEST_F(ArcReaderTest, ByteBuiltArchives) {
  std::string badMarker = Member("A.TXT", 3) + Member("B.TXT", 4) + kEnd;
  // The first member takes 29 header bytes and 3 data bytes, so offset 32 is the marker of the
  // second.
  badMarker[29 + 3] = 'X';
  std::string cutHeader = Member("A.TXT", 3) + Member("B.TXT", 4);
  // Leaves ten bytes of the second header, too few to read a member from.
  cutHeader.resize(29 + 3 + 10);
  struct Case {
    const char* what;
    std::string bytes;
    bool directory;
    std::vector<std::string> members;
    bool note;
  } cases[] = {
      {"end header only", kEnd, true, {}, false},
      {"name order", Member("ZED.COM", 1) + Member("ALPHA.EXE", 2, 8) + kEnd, true,
       {MemberLine("ALPHA.EXE", 2, kDay, 0), MemberLine("ZED.COM", 1, kDay, 0)}, false},
      {"12-character name", Member("ABCDEFGH.TXT", 5) + kEnd, true, {MemberLine("ABCDEFGH.TXT", 5, kDay, 0)}, false},
      {"13 name bytes without a zero", Member("ABCDEFGHIJKLM", 5) + kEnd, true, {MemberLine("ABCDEFGHIJKL", 5, kDay, 0)}, false},
      {"bytes after the name's zero", Member(std::string("B.TXT\0.TXT", 10), 5) + kEnd, true, {MemberLine("B.TXT", 5, kDay, 0)}, false},
      {"no end header", Member("A.TXT", 3) + Member("B.TXT", 4), true,
       {MemberLine("A.TXT", 3, kDay, 0), MemberLine("B.TXT", 4, kDay, 0)}, true},
      {"damaged marker", badMarker, true, {MemberLine("A.TXT", 3, kDay, 0)}, true},
      {"header cut short", cutHeader, true, {MemberLine("A.TXT", 3, kDay, 0)}, true},
      {"plain text", "TOOLS and more tools", false, {}, false},
      {"empty file", "", false, {}, false},
  };
  for (const Case& c : cases) {
    WriteFile("TOOLS.ARC", c.bytes);
    ASSERT_TRUE(Read(reader::ReadArcMembers, "TOOLS.ARC")) << c.what;
    EXPECT_EQ(Directory() != nullptr, c.directory) << c.what;
    EXPECT_EQ(Members(), c.members) << c.what;
    EXPECT_EQ(Note(), c.note ? "*** CORRUPTED ARCHIVE ***" : "") << c.what;
    NewVolume();
  }
}

TEST_F(ArcReaderTest, ArchivesMadeByArc) {
  // The greps make the setup fail unless arc really used both a crunched and an unpacked member.
  // Cutting 2 bytes removes just the end header; cutting 20 also takes 18 of the 29 header bytes
  // of EMPTY.DAT, the last member. Offset 31 is the second marker, after 29 header bytes and the
  // two bytes "ab".
  ASSERT_EQ(Shell("for i in $(seq 60); do echo 'hello world, hello world, hello world'; done > BIG.TXT && "
                  ": > EMPTY.DAT && printf 'ab' > ABCDEFGH.TXT && touch -d '1999-12-31 08:00' BIG.TXT EMPTY.DAT ABCDEFGH.TXT && "
                  "arc a T.ARC BIG.TXT EMPTY.DAT ABCDEFGH.TXT >/dev/null && arc v T.ARC | grep -q Crunched && "
                  "arc v T.ARC | grep -q ' -- ' && size=$(stat -c %s T.ARC) && "
                  "head -c $((size - 2)) T.ARC > NOEND.ARC && head -c $((size - 20)) T.ARC > CUT.ARC && "
                  "cp T.ARC MARK.ARC && printf 'X' | dd of=MARK.ARC bs=1 seek=31 conv=notrunc 2>/dev/null"),
            0);
  const std::uint16_t day = platform::PackDosDate(1999, 12, 31);
  // BIG.TXT has 60 lines of 38 bytes, 2280 in all, so the original size is expected and not the
  // packed one.
  const std::vector<std::string> all = {MemberLine("ABCDEFGH.TXT", 2, day, 0), MemberLine("BIG.TXT", 2280, day, 0),
                                        MemberLine("EMPTY.DAT", 0, day, 0)};
  struct Case {
    const char* name;
    std::vector<std::string> members;
    bool note;
  } cases[] = {
      {"T.ARC", all, false},
      {"NOEND.ARC", all, true},
      {"CUT.ARC", {all[0], all[1]}, true},
      {"MARK.ARC", {all[0]}, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Read(reader::ReadArcMembers, c.name)) << c.name;
    EXPECT_EQ(Members(), c.members) << c.name;
    EXPECT_EQ(Note(), c.note ? "*** CORRUPTED ARCHIVE ***" : "") << c.name;
    NewVolume();
  }
}

// The archive becomes a directory with an empty name and its full path as the comment. Its own
// size, date and attributes stay 0; only the members carry values.
TEST_F(ArcReaderTest, ArchiveDirectoryNodeAndItsPathOnScreen) {
  WriteFile("TOOLS.ARC", Member("A.TXT", 3) + kEnd);
  ASSERT_TRUE(Read(reader::ReadArcMembers, "TOOLS.ARC"));
  const catalog::CatalogNode* directory = Directory();
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory->name.view(), "");
  EXPECT_EQ(directory->comment.view(), "\\WORK\\TOOLS.ARC");
  EXPECT_EQ(directory->attributes, 0);
  EXPECT_EQ(directory->size, 0);
  EXPECT_EQ(directory->date, 0);
  EXPECT_EQ(volume_->firstChild, directory);  // an empty name goes to the front of the chain
  // The path is padded with blanks to 43 columns, 24 to 66, which wipes the rest of a longer path
  // shown before.
  EXPECT_EQ(Text(24, 15, 43), "\\WORK\\TOOLS.ARC" + std::string(43 - 15, ' '));
  EXPECT_EQ(Attr(66, 15), settings::ColourAttribute(settings::WindowBackground, settings::WindowText));
  EXPECT_FALSE(directory->firstChild->comment.has_value());
  EXPECT_EQ(directory->firstChild->parent, directory);
}

TEST_F(ArcReaderTest, UnreadableArchivesWaitOnlyForTheFirstMessage) {
  // No key: the message waits, and the script runs out.
  EXPECT_FALSE(Read(reader::ReadArcMembers, "GONE.ARC"));
  const std::string message = "ERROR - contents ofGONE.ARC not cataloged";
  // The message is centred in 79 columns: it has 41 characters, so 19 blanks go on either side,
  // and column 80 stays blank.
  const std::string padding((79 - message.size()) / 2, ' ');
  EXPECT_EQ(Text(1, 23, 80), padding + message + padding + " ");
  EXPECT_EQ(Text(20, 24, 32), " Previous operation was aborted ");
  EXPECT_EQ(Directory(), nullptr);
  // One key: the first message takes it as waiting; the second finds it waiting and goes on.
  EXPECT_TRUE(Run("x", [&] {
    reader::ReadArcMembers(volume_, "", entry_);
    reader::ReadZipMembers(volume_, "", entry_);
  }));
  EXPECT_EQ(Note(), "");
}

TEST_F(ArcReaderTest, LowMemory) {
  std::string many;
  for (int i = 0; i < 400; ++i) many += Member("M" + std::to_string(i), 1);
  WriteFile("MANY.ARC", many + kEnd);
  // With exactly the skip limit free, the archive is passed over without a message or a directory.
  ASSERT_TRUE(Read(reader::ReadArcMembers, "MANY.ARC", "", reader::kArchiveSkipMemory));
  EXPECT_EQ(Directory(), nullptr);
  NewVolume();
  // A little more memory lets the reader start and then run short among the 400 members. Those
  // already read stay in the catalog, and the note stays empty because the archive itself is not
  // damaged.
  EXPECT_FALSE(Read(reader::ReadArcMembers, "MANY.ARC", "", reader::kArchiveSkipMemory + 2000));  // the message waits
  EXPECT_EQ(Text(1, 23, 80).find("TOO LITTLE MEMORY FOR THIS OPERATION"), 22u);
  ASSERT_NE(Directory(), nullptr);
  EXPECT_GT(Members().size(), 0u);
  EXPECT_LT(Members().size(), 400u);
  EXPECT_EQ(Note(), "");
}

TEST_F(ArcReaderTest, ReadFailuresGiveTheDamageNote) {
  // Three archives on diskette images cut short in the second cluster of their one file: every
  // read beyond the first 512 bytes of it fails.
  ASSERT_EQ(Shell("head -c 600 /dev/urandom > R.BIN && printf 'abc' > S.TXT && "
                  "arc as T.ARC R.BIN S.TXT >/dev/null && zip -q0 T.ZIP R.BIN S.TXT && jlha a0q T.LZH R.BIN S.TXT && "
                  "for kind in ARC ZIP LZH; do mkfs.fat -C $kind.IMG 1440 >/dev/null && "
                  "MTOOLS_SKIP_CHECK=1 mcopy -i $kind.IMG T.$kind ::T.$kind && "
                  "truncate -s 17500 $kind.IMG; done && rm T.ARC T.ZIP T.LZH"),
            0);
  struct Case {
    const char* image;
    const char* archive;
    Reader reader;
    std::vector<std::string> members;
    std::string note;
  } cases[] = {
      {"ARC.IMG", "T.ARC", reader::ReadArcMembers, {"R.BIN"}, "*** CORRUPTED ARCHIVE ***"},
      {"ZIP.IMG", "T.ZIP", reader::ReadZipMembers, {}, "*** CORRUPTED ARCHIVE ***"},
      {"LZH.IMG", "T.LZH", reader::ReadLzhMembers, {"R.BIN"}, "*** THIS LZH FILE MAY BE CORRUPTED ***"},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(platform::ConfigureDrives({{'A', directory_ + "/" + c.image}}, error)) << error;
    ASSERT_EQ(platform::ChangeDirectory("A:\\"), 0) << c.image;
    EXPECT_TRUE(Read(c.reader, c.archive)) << c.image;
    std::vector<std::string> names;
    // Only the names are compared, since the files were just made and their dates vary.
    for (const std::string& line : Members()) names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, c.members) << c.image;
    EXPECT_EQ(Note(), c.note) << c.image;
    // The reader has to take up the read error itself; one left pending would surface in a later,
    // unrelated file operation.
    EXPECT_EQ(platform::PendingIOResult(), 0) << c.image;
    NewVolume();
  }
  std::string error;
  // Drive assignments are global, so the image must not stay mounted as A: for later tests.
  platform::ConfigureDrives({}, error);
}
