/*
 * Exercises two jobs of the DOS name code: making 8.3 aliases for host names and matching names
 * against DOS wildcards. Aliases are made for a whole directory at once, since the number given to
 * one name depends on the others, and they come back in the order of the input. The expected
 * values pin down that dependence, the limits of a valid short name and the wildcard rules.
 */
#include "platform/dos_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Aliases(std::vector<std::string_view> names) { return platform::ShortNames(names); }

TEST(ShortNames, ValidNamesAreUpperCasedAndOthersGetNumberedAliases) {
  struct Case {
    const char* host;
    const char* alias;
  } cases[] = {
      {"readme.txt", "README.TXT"},       {"Makefile", "MAKEFILE"},           {"a", "A"},
      {"Long File Name.text", "LONGFI~1.TEX"}, {"archive.tar.gz", "ARCHIV~1.GZ"}, {".bashrc", "BASHRC~1"},
      {"x+y=z.c", "X_Y_Z~1.C"},           {"résumé.doc", "RÉSUMÉ.DOC"},       {"日本.txt", "__~1.TXT"},
      {"name.", "NAME~1"},                {"abcdefghi", "ABCDEF~1"},          {"a.b.c", "AB~1.C"},
  };
  // Each name is converted on its own, so an alias that needs a number gets ~1. Spaces and inner
  // dots vanish, other unfit characters become underscores, and the base is cut to six to leave
  // room: "archive.tar.gz" goes through ARCHIVETAR to ARCHIV~1.GZ.
  for (const Case& c : cases) {
    const std::vector<std::string> alias = Aliases({c.host});
    ASSERT_EQ(alias.size(), 1u);
    // "résumé.doc" is UTF-8 here; its 8.3 name is in code page 437.
    EXPECT_EQ(alias[0], std::string(c.host) == "résumé.doc" ? std::string("R\x82SUM\x82.DOC") : std::string(c.alias))
        << c.host;
  }
}

TEST(ShortNames, NumbersFollowNameOrderAndNeverCollide) {
  // Number 1 is taken by the existing PROGRA~1, so the others begin at 2; "Program Files" comes
  // first because capital letters precede small ones in byte order.
  const std::vector<std::string> first =
      Aliases({"program files 2", "Program Files", "PROGRA~1", "program files 1", "readme.txt", "README.TXT"});
  // PROGRA~1 keeps its own name; the long names are numbered in byte order; "README.TXT"
  // sorts before "readme.txt" and keeps the plain name.
  EXPECT_EQ(first, (std::vector<std::string>{"PROGRA~4", "PROGRA~2", "PROGRA~1", "PROGRA~3", "README~1.TXT", "README.TXT"}));
  // The same directory in another order gives the same names.
  const std::vector<std::string> again =
      Aliases({"README.TXT", "readme.txt", "program files 1", "PROGRA~1", "Program Files", "program files 2"});
  EXPECT_EQ(again, (std::vector<std::string>{"README.TXT", "README~1.TXT", "PROGRA~3", "PROGRA~1", "PROGRA~2", "PROGRA~4"}));
}

TEST(ShortNames, ManySimilarNamesStayUniqueAndShrinkTheirBasis) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 20000; ++i) hosts.push_back("photograph number " + std::to_string(i) + ".jpeg");
  // The call gets views into hosts, so hosts must stay alive and unchanged until it returns.
  const std::vector<std::string> aliases = platform::ShortNames({hosts.begin(), hosts.end()});
  std::vector<std::string> sorted = aliases;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const std::string& alias : aliases) EXPECT_TRUE(platform::IsShortName(alias)) << alias;
  // Base, tilde and number share eight characters: ~9 leaves six letters, ~10 five, ~1000 three
  // and ~20000 two.
  EXPECT_NE(std::find(aliases.begin(), aliases.end(), "PHOTOG~9.JPE"), aliases.end());
  EXPECT_NE(std::find(aliases.begin(), aliases.end(), "PHOTO~10.JPE"), aliases.end());
  EXPECT_NE(std::find(aliases.begin(), aliases.end(), "PHO~1000.JPE"), aliases.end());
  EXPECT_NE(std::find(aliases.begin(), aliases.end(), "PH~20000.JPE"), aliases.end());
}

TEST(ShortNames, Validity) {
  for (const char* name : {"A", "ABCDEFGH.TXT", "X.C", "FOO~1", "$&'(){}.!#%", "A-B_C@D"})
    EXPECT_TRUE(platform::IsShortName(name)) << name;
  for (const char* name : {"", ".X", "ABCDEFGHI", "A.TEXT", "A.B.C", "A B", "A+B", "A.", "A[1]", "A;B", "."})
    EXPECT_FALSE(platform::IsShortName(name)) << name;
}

TEST(DosPatterns, MatchAsDosMatches) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"README.TXT", "*.*", true},   {"README", "*.*", true},      {"..", "*.*", true},
      {"README.TXT", "*.TXT", true}, {"README.TXT", "*.CAT", false}, {"readme.txt", "README.*", true},
      {"ABC.X", "A?C.*", true},      {"AC.X", "A?C.*", false},     {"README", "*", true},
      {"README.TXT", "*", false},    {"R.TXT", "R*.T?T", true},    {"README.TXT", "README.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::MatchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
  for (const char* pattern : {"*.*", "????????.???", "*.???", "*.*.*"}) EXPECT_TRUE(platform::MatchesEveryName(pattern)) << pattern;
  for (const char* pattern : {"*", "*.TXT", "A*.*", "?.*", ""}) EXPECT_FALSE(platform::MatchesEveryName(pattern)) << pattern;
}

}  // namespace
