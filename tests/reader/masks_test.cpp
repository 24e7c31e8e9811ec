/*
 * Pins how file names match wildcard masks and how the include and exclude lists combine. Pattern
 * and text pairs go to the matcher alone; then one settings record is changed step by step, so
 * each check rests on the assignments above it. The last test uses the global settings, which the
 * one-argument PassesMasks reads.
 */
#include "reader/masks.hpp"

#include <gtest/gtest.h>

using reader::PassesMasks;
using reader::WildcardMatch;

TEST(Masks, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*A", "A", true},         {"*A", "BA", true},       {"*A", "ABA", false},     {"*?X", "ABX", false},
      {"*?X", "AX", true},       {"AB??", "AB", true},     {"AB??", "ABC", true},    {"AB??", "ABCD", true},
      {"AB??", "ABCDE", false},  {"*.COM", "PROG.COM", true}, {"A*.EXE", "ABC.EXE", true}, {"*.C*", "X.COM", true},
      {"*.C*", "X.C", true},     {"*", "", true},          {"*", "ANY.THING", true}, {"*.com", "PROG.COM", false},
      {"*.*", "README", false},  {"*.*", "READ.ME", true}, {"?", "", true},          {"A", "", false},
      {"", "", true},            {"   ", "   ", true},      {"   ", "A", false},     {"A*", "A", true},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(Masks, ListsAndSwitches) {
  settings::SettingsRecord s = settings::BuiltInDefaults();
  const auto passes = [&](const char* name) {
    return PassesMasks(name, reader::MaskLists{s.includeMasks, s.excludeMasks, s.includeActive, s.excludeActive});
  };
  for (const char* name : {"README", "A.BAT", "GAME.EXE"}) EXPECT_TRUE(passes(name)) << name;
  s.includeActive = true;
  EXPECT_FALSE(passes("README"));
  EXPECT_FALSE(passes("A.BAT"));
  EXPECT_TRUE(passes("GAME.EXE"));
  s.includeMasks = {"*.*", "", "", "", "", "", "", "", ""};
  EXPECT_TRUE(passes("A.BAT"));
  EXPECT_FALSE(passes("README"));
  s.includeActive = false;
  s.excludeActive = true;
  s.excludeMasks[0] = "*.BAK";
  EXPECT_FALSE(passes("OLD.BAK"));
  EXPECT_TRUE(passes("OLD.TXT"));
  // With both lists on, the include list decides: OLD.BAK matches "*.*" and passes despite
  // "*.BAK".
  s.includeActive = true;
  EXPECT_TRUE(passes("OLD.BAK"));
  // An active include list of empty masks lets OLD.TXT through no more, while an empty exclude
  // list refuses nothing.
  s.includeMasks.fill("");
  EXPECT_FALSE(passes("OLD.TXT"));
  s.includeActive = false;
  s.excludeMasks.fill("");
  EXPECT_TRUE(passes("OLD.TXT"));
}

TEST(Masks, MembersPassWhateverTheSettingsSay) {
  settings::Settings = settings::BuiltInDefaults();
  settings::Settings.includeActive = true;
  EXPECT_FALSE(PassesMasks("README"));
  EXPECT_TRUE(reader::PassesMemberMasks("README"));
  EXPECT_TRUE(reader::PassesMemberMasks("X.BAT"));
}
