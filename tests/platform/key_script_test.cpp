/*
 * Checks how a key script in text form is turned into steps, and what is reported when it cannot
 * be. The good scripts go through one helper that flattens the parsed steps into lists of key
 * codes, which are compared whole. The faulty ones call the parser directly and look at the reason
 * it leaves in its error string.
 */
#include "platform/key_script.hpp"

#include <gtest/gtest.h>

#include "platform/backend.hpp"
#include "platform/keys.hpp"

using platform::kExtendedKey;
using platform::ParseKeyScript;
using platform::ScriptStep;

namespace {

// A snapshot step becomes the list {-1}, so it cannot be mistaken for a step of keys. A refused
// script gives an empty list after the failed expectation, since there is no script to read.
std::vector<std::vector<int>> Steps(const std::string& text) {
  std::string error;
  auto script = ParseKeyScript(text, error);
  EXPECT_TRUE(script.has_value()) << error;
  std::vector<std::vector<int>> steps;
  if (!script) return steps;
  for (const ScriptStep& step : script->steps)
    steps.push_back(step.kind == ScriptStep::Kind::Snap ? std::vector<int>{-1} : step.keys);
  return steps;
}

}  // namespace

TEST(KeyScript, NamedKeysAndCharacters) {
  struct Case {
    const char* script;
    std::vector<std::vector<int>> steps;
  } cases[] = {
      {"ab", {{'a'}, {'b'}}},
      {"<Enter><Esc><Tab><BS>", {{13}, {27}, {9}, {8}}},
      {"<Up><Down><Left><Right>", {{kExtendedKey + 0x48}, {kExtendedKey + 0x50}, {kExtendedKey + 0x4B}, {kExtendedKey + 0x4D}}},
      {"<Home><End><PgUp><PgDn><Ins><Del>",
       {{kExtendedKey + 0x47}, {kExtendedKey + 0x4F}, {kExtendedKey + 0x49}, {kExtendedKey + 0x51}, {kExtendedKey + 0x52}, {kExtendedKey + 0x53}}},
      {"<F1><F10>", {{kExtendedKey + 0x3B}, {kExtendedKey + 0x44}}},
      {"<Alt-C><Ctrl-A><Ctrl-b>", {{kExtendedKey + 0x2E}, {1}, {2}}},
      {"<lt>é", {{'<'}, {0x82}}},
      {"x<Snap>y", {{'x'}, {-1}, {'y'}}},
      {"<Ahead>ab<Enter></Ahead>c", {{'a', 'b', 13}, {'c'}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Steps(c.script), c.steps) << c.script;
}

TEST(KeyScript, FaultsAreRefusedWithAReason) {
  for (const char* bad : {"<Bogus>", "<F11>", "<Enter", "<Ahead>a", "</Ahead>", "<Ahead><Snap></Ahead>", "<Alt-1>"}) {
    std::string error;
    EXPECT_FALSE(ParseKeyScript(bad, error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// A name that is no key is shown with its control bytes written out, so that the reason stays
// one line and sends nothing of its own to the terminal.
TEST(KeyScript, AnUnknownNameIsShownWithoutItsControlBytes) {
  std::string error;
  EXPECT_FALSE(ParseKeyScript(std::string("<a\nb\x1b]0;x\x07\xC3\x84>", 13), error).has_value());
  EXPECT_EQ(error, "key script: unknown key <a\\x0Ab\\x1B]0;x\\x07\\xC3\\x84>");
  // Of a 60-character name the first 40 characters are shown, then three dots.
  EXPECT_FALSE(ParseKeyScript("<" + std::string(60, 'N') + ">", error).has_value());
  EXPECT_EQ(error, "key script: unknown key <" + std::string(40, 'N') + "...>");
}
