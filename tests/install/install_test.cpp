// The installed program: the layout that `cmake --install` makes, the manual page, and the
// bash completion.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/fat_images.hpp"
#include "support/test_files.hpp"

namespace {

using testing_support::RunFixtureTool;

std::string SourceDirectory() { return VOLIX_SOURCE_DIR; }
std::string BuildDirectory() { return VOLIX_BUILD_DIR; }

// The options of a usage text: the first word of each line that starts with "--".
std::set<std::string> HelpOptions(const std::string& usage) {
  std::set<std::string> options;
  std::istringstream lines(usage);
  // The option must be the first word after some indentation, and its name ends at the first
  // character that is neither a lower-case letter nor a hyphen: an indented "--drive A=FILE" gives
  // "--drive".
  const std::regex option(R"(^\s+(--[a-z][a-z-]*))");
  std::smatch match;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, match, option)) options.insert(match[1]);
  return options;
}

// The options of the manual page: the tag lines of the OPTIONS section's paragraphs.
std::set<std::string> ManualOptions(const std::string& page) {
  std::set<std::string> options;
  std::istringstream lines(page);
  bool inOptions = false, tag = false;
  // The page writes its hyphens as "\-", so "\-\-keys\-file" is captured as "keys\-file" and then
  // gets plain hyphens and its leading "--" back. A backslash counts as part of the name here, so
  // a space or the line's end has to follow it.
  const std::regex option(R"(\\-\\-([a-z][a-z\\-]*))");
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH")) inOptions = line == ".SH OPTIONS";
    if (inOptions && tag) {
      std::smatch match;
      if (std::regex_search(line, match, option))
        options.insert("--" + std::regex_replace(match[1].str(), std::regex(R"(\\-)"), "-"));
    }
    // Set after the check above, so that the next pass of the loop knows that its line follows a
    // .TP and is a tag.
    tag = line == ".TP";
  }
  return options;
}

TEST(ManualPage, ListsExactlyTheOptionsOfHelp) {
  std::string usage;
  ASSERT_EQ(testing_support::RunVolix({"--help"}, usage), 0);
  const std::set<std::string> help = HelpOptions(usage);
  const std::set<std::string> manual = ManualOptions(testing_support::ReadFileBytes(SourceDirectory() + "/doc/volix.1"));
  // Two empty sets would be equal, so this floor keeps the comparison below from passing when
  // neither parser finds an option.
  EXPECT_GE(help.size(), 9u);
  EXPECT_EQ(manual, help);
}

TEST(ManualPage, RendersWithoutWarningsInTheUsualSections) {
  const std::string page = SourceDirectory() + "/doc/volix.1";
  int status = -1;
  // With -z groff formats the page but prints no result, so whatever comes back is a warning or an
  // error.
  EXPECT_EQ(RunFixtureTool("groff -ww -z -man '" + page + "'", &status), "");
  EXPECT_EQ(status, 0);
  const std::string text = RunFixtureTool("MANWIDTH=80 man -l '" + page + "'", &status);
  EXPECT_EQ(status, 0) << text;
  std::size_t at = 0;
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT",
                              "EXIT STATUS", "EXAMPLES"}) {
    // Searching on from the last heading found checks the order as well as the presence. The
    // newlines on both sides demand a heading alone at the left margin, and a missing one leaves
    // the position as it was for the next.
    const std::size_t found = text.find("\n" + std::string(section) + "\n", at);
    EXPECT_NE(found, std::string::npos) << section << " missing or out of order";
    if (found != std::string::npos) at = found;
  }
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = testing_support::MakeTempDirectory() + "/usr";
    int status = -1;
    // Installs from the build tree, which must already be built; a failure here keeps the test
    // body from running.
    const std::string output = RunFixtureTool("cmake --install '" + BuildDirectory() + "' --prefix '" + prefix_ + "'", &status);
    ASSERT_EQ(status, 0) << output;
  }
  std::string prefix_;
};

TEST_F(InstallTest, LaysOutTheProgramItsPageCompletionAndDocuments) {
  for (const char* file : {"bin/volix", "share/man/man1/volix.1", "share/doc/volix/README.md",
                           "share/doc/volix/LICENSE", "share/bash-completion/completions/volix"})
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix_ + "/" + file)) << file;
  int status = -1;
  EXPECT_EQ(RunFixtureTool("'" + prefix_ + "/bin/volix' --version", &status), "Volix 1.0.0\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RunFixtureTool("groff -ww -z -man '" + prefix_ + "/share/man/man1/volix.1'"), "");
}

// The words that the installed completion offers for the command line `words`, the last of
// which is the word being completed.
std::string Completions(const std::string& prefix, const std::string& words, const std::string& directory) {
  // Plays the part of the interactive shell: it fills the COMP_ variables, calls the completion
  // function and prints its replies sorted. For "volix --ver" COMP_CWORD is 1 and COMP_POINT 11.
  // The script stands in single quotes, so that its dollar signs reach the inner bash, and no
  // argument may hold a single quote.
  return RunFixtureTool("cd '" + directory + "' && PATH='" + prefix + "/bin':$PATH bash -c '" +
                        "source /usr/share/bash-completion/bash_completion;" +
                        "source \"" + prefix + "/share/bash-completion/completions/volix\";" +
                        "COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));" +
                        "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE};" +
                        "_comp_volix volix; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort'");
}

TEST_F(InstallTest, CompletionOffersTheOptionsOfHelpAndFileNamesAfterThem) {
  const std::string directory = testing_support::MakeTempDirectory();
  testing_support::WriteBytes(directory + "/BOX1.CAT", {});
  testing_support::WriteBytes(directory + "/BOX2.IMG", {});
  EXPECT_EQ(Completions(prefix_, "volix --ver", directory), "--version\n");
  EXPECT_EQ(Completions(prefix_, "volix --keys-file B", directory), "BOX1.CAT\nBOX2.IMG\n");
  EXPECT_EQ(Completions(prefix_, "volix --drive A=BOX2", directory), "A=BOX2.IMG\n");
  EXPECT_EQ(Completions(prefix_, "volix --attrs BOX1", directory), "BOX1.CAT\n");
  const std::string all = Completions(prefix_, "volix --", directory);
  // The newline ends the match, so "--keys" is not satisfied by "--keys-file".
  for (const char* option : {"--drive\n", "--printer\n", "--keys\n", "--memory\n", "--help\n"})
    EXPECT_NE(all.find(option), std::string::npos) << option << " in " << all;
}

}  // namespace
