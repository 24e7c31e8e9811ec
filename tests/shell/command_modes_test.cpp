// --find, --export csv, --export ncdu and --list, run as the built program on a catalog file
// written for the test, and checked against the browser, Python's csv module, ncdu and gdu.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fat_images.hpp"
#include "support/test_files.hpp"

namespace {

using testing_support::RunFixtureTool;

// One record of a catalog file with the records of its children.
struct Record {
  int attributes;
  double size;
  int date;
  std::string name;  // code page 437
  std::optional<std::string> comment;
  std::vector<Record> children;
};

void AppendChain(const std::vector<Record>& chain, std::string& text) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Record& r = chain[i];
    char size[32];
    std::snprintf(size, sizeof size, "%8.0f", r.size);
    text += std::to_string(r.attributes) + " " + size + " " + std::to_string(r.date) + " " + (r.comment ? "T" : "F") +
            (i + 1 < chain.size() ? "T" : "F") + (r.children.empty() ? "F" : "T") + r.name + "\r\n";
    if (r.comment) text += *r.comment + "\r\n";
    AppendChain(r.children, text);
  }
}

constexpr int kDate = 5228;  // 1990-03-12

Record File(const std::string& name, double size, const std::optional<std::string>& comment = std::nullopt) {
  return {32, size, kDate, name, comment, {}};
}
Record Subdirectory(const std::string& name) { return {16, -1, kDate, name, std::nullopt, {}}; }
Record Directory(const std::string& path, std::vector<Record> entries) { return {0, 0, 0, "", path, std::move(entries)}; }

// Two volumes: WORK1: with nested directories, a ZIP read as an archive, names that repeat
// in different directories, a name in code page 437 (CAF\x90 is CAFÉ) and 60 numbered files;
// DISK002: with a subdirectory and an entry without a date.
std::string TestCatalog() {
  std::vector<Record> many;
  for (int i = 1; i <= 60; ++i) many.push_back(File("F" + std::to_string(100 + i) + ".TXT", i * 10));
  const std::vector<Record> volumes = {
      {24, 123904, 0, "DISK002:", std::nullopt,
       {Directory("DISK002:\\SAVE", {File("SLOT1.SAV", 700, "Demo version")}),
        Directory("DISK002:", {{32, 50, 0, "GAME.EXE", std::nullopt, {}}, Subdirectory("SAVE")})}},
      {24, 5000, 0, "WORK1:", "Backup of work files",
       {Directory("WORK1:\\MANY", many),
        Directory("WORK1:\\TOOLS.ZIP", {File("README.TXT", 30), File("X.COM", 300)}),
        Directory("WORK1:\\UTIL\\DOC", {File("MANUAL.DOC", 4000, "The manual, \"all\" of it")}),
        Directory("WORK1:\\UTIL", {File("A.EXE", 5000), Subdirectory("DOC"), File("README.TXT", 20)}),
        Directory("WORK1:", {File("CAF\x90.TXT", 12), File("README.TXT", 1234, "Read me first"),
                             File("TOOLS.ZIP", 20480), Subdirectory("MANY"), Subdirectory("UTIL")})}},
  };
  std::string text;
  AppendChain(volumes, text);
  return text;
}

class CommandModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = testing_support::MakeTempDirectory();
    Write("WORK.CAT", TestCatalog());
  }
  void Write(const std::string& name, const std::string& text) {
    testing_support::WriteBytes(directory_ + "/" + name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // Runs the program in the test's directory; standard output only.
  int Volix(const std::vector<std::string>& arguments, std::string& output) {
    return testing_support::RunVolix(arguments, output, directory_);
  }
  // A shell command in the test's directory, with the program as $VOLIX.
  std::string Shell(const std::string& command, int* status = nullptr) {
    return RunFixtureTool("cd '" + directory_ + "' && VOLIX='" + testing_support::VolixBinary() + "' && { " + command + "; }",
                          status);
  }
  std::string directory_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
    fields.push_back(line.substr(start, at - start));
  fields.push_back(line.substr(start));
  return fields;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// What the browser's Find shows for each match, from the snapshots of the information box:
// "VOLUME\tPATH\tNAME", the path below the volume as the box gives it.
std::vector<std::string> BrowserMatches(const std::string& snapshots) {
  std::vector<std::string> matches;
  const std::regex title("┌── (.*?)─");
  const std::vector<std::string> lines = Lines(snapshots);
  for (std::size_t top = 0; top + 26 <= lines.size(); top += 26) {
    std::smatch name;
    if (!std::regex_search(lines[top + 2], name, title)) continue;
    const auto field = [&](int row) {
      const std::string& line = lines[top + static_cast<std::size_t>(row) - 1];
      const std::size_t colon = line.find(": ");
      return Trimmed(line.substr(colon + 2, line.rfind("│") - colon - 2));
    };
    matches.push_back(field(4) + "\t" + field(5) + "\t" + name[1].str());
  }
  return matches;
}

// The same three fields of the lines --find printed.
std::vector<std::string> FoundMatches(const std::string& output) {
  std::vector<std::string> matches;
  for (const std::string& line : Lines(output)) {
    const std::vector<std::string> fields = Fields(line, '\t');
    EXPECT_EQ(fields.size(), 7u) << line;
    const std::string below = fields[1].substr(fields[1].find(':') + 1);
    matches.push_back(fields[0] + "\t" + below + "\t" + fields[2]);
  }
  return matches;
}

TEST_F(CommandModesTest, FindGivesTheMatchesOfTheBrowsersFindInItsOrder) {
  for (const bool autoSort : {false, true}) {
    // S toggles auto-sort in the Set-defaults menu, and W there writes VOLIX.DEF.
    std::string ignored;
    ASSERT_EQ(Volix({"--keys", autoSort ? "x<Esc>SSW<Esc><Esc>y" : "x<Esc>SW<Esc><Esc>y"}, ignored), 0);
    for (const std::string pattern : {"*readme*", "*.T?T", "F1?5.*", "*E*"}) {
      std::string found;
      ASSERT_EQ(Volix({"--find", pattern, "WORK.CAT"}, found), 0) << pattern;
      const std::vector<std::string> matches = FoundMatches(found);
      ASSERT_GE(matches.size(), 3u) << pattern;
      std::string keys = "xWORK.CAT<Enter>VIFF" + pattern + "<Enter><Snap>";
      for (std::size_t i = 1; i < matches.size(); ++i) keys += "N<Snap>";
      keys += "<Esc><Esc>y";
      std::string screens;
      Volix({"--keys", keys}, screens);
      EXPECT_EQ(BrowserMatches(screens), matches) << pattern << (autoSort ? " sorted" : "");
    }
  }
}

TEST_F(CommandModesTest, FindLinesStatusesAndComments) {
  std::string output;
  EXPECT_EQ(Volix({"--find", "caf*", "WORK.CAT"}, output), 0);
  EXPECT_EQ(output, "WORK1\tWORK1:\tCAFÉ.TXT\t12\t1990-03-12\t-----A\t\n");
  EXPECT_EQ(Volix({"--find", "*.exe", "WORK.CAT"}, output), 0);
  EXPECT_EQ(output,
            "DISK002\tDISK002:\tGAME.EXE\t50\t\t-----A\t\n"
            "WORK1\tWORK1:\\UTIL\tA.EXE\t5000\t1990-03-12\t-----A\t\n");
  EXPECT_EQ(Volix({"--find", "UT*", "WORK.CAT"}, output), 0);
  EXPECT_EQ(output, "WORK1\tWORK1:\tUTIL\t<DIR>\t1990-03-12\t----D-\t\n");
  EXPECT_EQ(Volix({"--comments", "--find", "*DEMO*", "WORK.CAT"}, output), 0);
  EXPECT_EQ(output, "DISK002\tDISK002:\\SAVE\tSLOT1.SAV\t700\t1990-03-12\t-----A\tDemo version\n");
  // The whole name must match, as in the browser.
  EXPECT_EQ(Volix({"--find", "README", "WORK.CAT"}, output), 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(Volix({"--find", "", "WORK.CAT"}, output), 1);
}

TEST_F(CommandModesTest, ACatalogThatCannotBeReadGivesItsMessageAndStatusTwo) {
  Write("BAD.CAT", "24 12x 0 FFFV:\r\n");
  int status = -1;
  for (const char* mode : {"--find '*'", "--export csv", "--export ncdu", "--list"}) {
    EXPECT_EQ(Shell("$VOLIX " + std::string(mode) + " NONE.CAT 2>&1 >/dev/null", &status), "volix: NONE.CAT: File not found\n");
    EXPECT_EQ(status, 2) << mode;
    EXPECT_EQ(Shell("$VOLIX " + std::string(mode) + " BAD.CAT 2>&1 >/dev/null", &status),
              "volix: BAD.CAT: IMPROPER NUMERIC FORMAT\n");
    EXPECT_EQ(status, 2) << mode;
  }
  EXPECT_EQ(Shell("$VOLIX --export ncdu WORK.CAT NOSUCH 2>&1 >/dev/null", &status), "volix: no volume NOSUCH in WORK.CAT\n");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(Shell("$VOLIX --memory 350 --export csv WORK.CAT 2>&1 >/dev/null", &status),
            "volix: WORK.CAT: NOT ENOUGH MEMORY TO READ THIS CATALOG\n");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(Shell("$VOLIX --find '*' WORK.CAT 2>&1 >/dev/full", &status), "volix: cannot write the output\n");
  EXPECT_EQ(status, 2);
}

TEST_F(CommandModesTest, CsvReadsBackWithPythonIntoTheEntriesOfTheCatalog) {
  std::string csv;
  ASSERT_EQ(Volix({"--export", "csv", "WORK.CAT"}, csv), 0);
  Write("out.csv", csv);
  // Python's reader joins each row's fields with "|"; a field with a comma or quotes survives.
  const std::string rows = Shell(
      "python3 -c 'import csv,sys\nfor row in csv.reader(open(\"out.csv\", newline=\"\", encoding=\"utf-8\")): "
      "print(\"|\".join(row))' | grep -v \"^WORK1|WORK1:.MANY|F1\"");
  EXPECT_EQ(rows,
            "volume|path|name|kind|size|date|attributes|comment\n"
            "DISK002||DISK002:|volume|123904||---VD-|\n"
            "DISK002|DISK002:\\SAVE|SLOT1.SAV|file|700|1990-03-12|-----A|Demo version\n"
            "DISK002|DISK002:|GAME.EXE|file|50||-----A|\n"
            "DISK002|DISK002:|SAVE|directory||1990-03-12|----D-|\n"
            "WORK1||WORK1:|volume|5000||---VD-|Backup of work files\n"
            "WORK1|WORK1:\\TOOLS.ZIP|README.TXT|member|30|1990-03-12|-----A|\n"
            "WORK1|WORK1:\\TOOLS.ZIP|X.COM|member|300|1990-03-12|-----A|\n"
            "WORK1|WORK1:\\UTIL\\DOC|MANUAL.DOC|file|4000|1990-03-12|-----A|The manual, \"all\" of it\n"
            "WORK1|WORK1:\\UTIL|A.EXE|file|5000|1990-03-12|-----A|\n"
            "WORK1|WORK1:\\UTIL|DOC|directory||1990-03-12|----D-|\n"
            "WORK1|WORK1:\\UTIL|README.TXT|file|20|1990-03-12|-----A|\n"
            "WORK1|WORK1:|CAFÉ.TXT|file|12|1990-03-12|-----A|\n"
            "WORK1|WORK1:|README.TXT|file|1234|1990-03-12|-----A|Read me first\n"
            "WORK1|WORK1:|TOOLS.ZIP|file|20480|1990-03-12|-----A|\n"
            "WORK1|WORK1:|MANY|directory||1990-03-12|----D-|\n"
            "WORK1|WORK1:|UTIL|directory||1990-03-12|----D-|\n");
  EXPECT_EQ(Shell("grep -c '^WORK1,WORK1:.MANY,F1' out.csv"), "60\n");
  EXPECT_EQ(csv.find('\n'), csv.find("\r\n") + 1);
}

// Files and bytes of an ncdu export, counted by Python over the directory arrays.
std::string NcduTotals(const std::string& shell) {
  return shell +
         " | python3 -c 'import json,sys\n"
         "def walk(x):\n"
         "  if isinstance(x, dict): return (1, x.get(\"asize\", 0), 0)\n"
         "  t = [walk(c) for c in x[1:]]\n"
         "  return (sum(a for a, b, c in t), sum(b for a, b, c in t), 1 + sum(c for a, b, c in t))\n"
         "files, size, dirs = walk(json.load(sys.stdin)[3])\n"
         "print(files, size, dirs)'";
}

TEST_F(CommandModesTest, NcduExportLoadsInNcduAndGduWithTheCatalogsTotals) {
  // Every file and member once; TOOLS.ZIP counts as its two members, and the volumes' free
  // space is no file. Directories: the root, two volumes, SAVE, MANY, TOOLS.ZIP, UTIL, DOC.
  const int files = 2 + 60 + 2 + 1 + 2 + 2;
  const long long size = 700 + 50 + 18300 + 30 + 300 + 4000 + 5000 + 20 + 12 + 1234;
  const std::string expected = std::to_string(files) + " " + std::to_string(size) + " 8\n";
  int status = -1;
  EXPECT_EQ(Shell(NcduTotals("$VOLIX --export ncdu WORK.CAT"), &status), expected);
  Shell("$VOLIX --export ncdu WORK.CAT > all.json");
  EXPECT_EQ(Shell(NcduTotals("ncdu -f all.json -o -"), &status), expected);
  EXPECT_EQ(status, 0);
  // gdu gives each directory 4096 bytes of its own.
  EXPECT_EQ(Shell("gdu -f all.json -n -p -s -a --no-prefix | awk '{ print $1, $2 }'", &status),
            std::to_string(size + 8 * 4096) + " WORK.CAT\n");
  EXPECT_EQ(status, 0);
  // One volume, named with or without its colon and in any case.
  EXPECT_EQ(Shell(NcduTotals("$VOLIX --export ncdu WORK.CAT disk002: | ncdu -f - -o -")), "2 750 2\n");
  EXPECT_EQ(Shell("$VOLIX --export ncdu WORK.CAT DISK002 | head -c 200 | sed -n 2p"), "[{\"name\":\"DISK002\"},\n");
}

TEST_F(CommandModesTest, NcduExportMergesRepeatedAndCutPathsAndEscapesNames) {
  // Seven levels of 12-character names: the seventh path is cut at 80 characters to the sixth's.
  std::string sixth = "V:", seventh;
  for (int level = 1; level <= 7; ++level) (level <= 6 ? sixth : seventh) += "\\DDDDDDDD.DDD";
  seventh = (sixth + seventh).substr(0, 80);
  const std::vector<Record> volume = {
      {24, 0, 0, "V:", std::nullopt,
       {Directory(seventh, {File("B\"\\.TXT", 2)}), Directory(sixth, {File("A.TXT", 1)}),
        Directory("V:\\Q", {File("C.TXT", 3)}), Directory("V:\\Q", {File("", 5), File("D.TXT", 4)}),
        Directory("V:", {Subdirectory("DDDDDDDD.DDD"), Subdirectory("Q")})}}};
  std::string text;
  AppendChain(volume, text);
  Write("DEEP.CAT", text);
  // V, six levels of D and Q; the entry without a name is named "_", as ncdu needs a name.
  EXPECT_EQ(Shell(NcduTotals("$VOLIX --export ncdu DEEP.CAT V | ncdu -f - -o -")), "5 15 8\n");
  EXPECT_NE(Shell("$VOLIX --export ncdu DEEP.CAT V").find("{\"name\":\"B\\\"\\\\.TXT\""), std::string::npos);
}

TEST_F(CommandModesTest, ListIsWhatPrintWritesToAListFile) {
  for (const char* keys : {"x<Esc>SW<Esc><Esc>y", "x<Esc>SSW<Esc><Esc>y"}) {
    std::string output;
    ASSERT_EQ(Volix({"--keys", keys}, output), 0);
    // P, D and Enter print the list on the screen into the default list file, WORK.LST.
    ASSERT_EQ(Volix({"--keys", "xWORK.CAT<Enter>VPD<Enter><Esc><Esc>y"}, output), 0);
    const std::string printed = testing_support::ReadFileBytes(directory_ + "/WORK.LST");
    ASSERT_EQ(Volix({"--list", "WORK.CAT"}, output), 0);
    EXPECT_EQ(output, printed) << keys;
    EXPECT_NE(output.find("\r\n\f\r\nCATALOG LIST of WORK.CAT"), std::string::npos);
  }
}

}  // namespace
