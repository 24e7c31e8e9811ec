/*
 * Calls ParseCommandLine on argument lists and checks the parsed options or, for a faulty list,
 * that no result comes back and the error is a single line. The first two tests cover the general
 * options and their faults, the last one the find, export and list modes.
 */
#include "shell/command_line.hpp"

#include <gtest/gtest.h>

using shell::ParseCommandLine;

TEST(CommandLine, OptionsAndCatalog) {
  std::string error;
  // A value may follow its option as the next argument or after the first =, so --drive=D=/home
  // splits into option, letter and path. Drive letters come back as capitals, in the order given.
  auto line = ParseCommandLine({"--drive", "a=/tmp/x.img", "--memory=8000", "cat.cat", "--keys", "<Esc>", "--attrs",
                                "--drive=D=/home", "other", "--box", "b=/tmp/box"},
                               error);
  ASSERT_TRUE(line.has_value()) << error;
  EXPECT_EQ(line->catalog, "cat.cat");
  EXPECT_EQ(line->memory, 8000);
  EXPECT_EQ(line->keys, "<Esc>");
  EXPECT_TRUE(line->attributes);
  ASSERT_EQ(line->drives.size(), 2u);
  EXPECT_EQ(line->drives[0], (std::pair<char, std::string>{'A', "/tmp/x.img"}));
  EXPECT_EQ(line->drives[1], (std::pair<char, std::string>{'D', "/home"}));
  EXPECT_EQ(line->boxes, (std::vector<std::pair<char, std::string>>{{'B', "/tmp/box"}}));
}

TEST(CommandLine, FaultsGiveOneLine) {
  // The box and drive pair clashes only once a is taken as A.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--memory", "lots"}, {"--memory"}, {"--drive", "1=/x"}, {"--drive", "A:/x"}, {"--box", "A"}, {"--box", "a=/x", "--drive", "A=/y"}, {"-x"}, {"--keys", "a", "--keys-file", "f"}}) {
    std::string error;
    EXPECT_FALSE(ParseCommandLine(bad, error).has_value()) << bad[0];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, ModesWithoutTheScreen) {
  std::string error;
  // The argument after --find is taken as the pattern even though it starts with a dash.
  auto line = ParseCommandLine({"--find", "-x*", "--comments", "cat.cat"}, error);
  ASSERT_TRUE(line.has_value()) << error;
  EXPECT_EQ(line->mode, shell::CommandMode::Find);
  EXPECT_EQ(line->findPattern, "-x*");
  EXPECT_TRUE(line->findComments);
  EXPECT_EQ(line->catalog, "cat.cat");
  line = ParseCommandLine({"--export=ncdu", "cat.cat", "WORK1"}, error);
  ASSERT_TRUE(line.has_value()) << error;
  EXPECT_EQ(line->mode, shell::CommandMode::ExportNcdu);
  EXPECT_EQ(line->volume, "WORK1");
  EXPECT_EQ(ParseCommandLine({"--export", "csv", "c"}, error)->mode, shell::CommandMode::ExportCsv);
  EXPECT_EQ(ParseCommandLine({"--list", "c"}, error)->mode, shell::CommandMode::List);
  // A mode needs a catalog, --comments needs --find, two modes exclude each other, and a volume
  // name goes with the ncdu export but not with csv.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--export", "xml", "c"}, {"--find", "*"}, {"--list"}, {"--comments", "c"}, {"--list", "--find", "*", "c"},
           {"--export", "csv", "--export", "ncdu", "c"}, {"--export", "csv", "c", "VOLUME"}, {"--find"}}) {
    EXPECT_FALSE(ParseCommandLine(bad, error).has_value()) << bad[0] << " " << bad.back();
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}
