/*
 * Checks the text helpers on code page 437 strings, one byte a character. The _cp literals turn
 * readable UTF-8 into those bytes, and Cp437ToUtf8 turns them back for the failure message.
 */
#include "shell/text_utils.hpp"

#include <gtest/gtest.h>

#include "platform/cp437.hpp"

using namespace platform::literals;
using namespace shell;

TEST(TextUtils, UpCaseChar) {
  // Where the code page has the accented capital it is used, as for é; where it has none, as for
  // è, the plain letter comes instead.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a", "A"}, {"z", "Z"}, {"{", "{"}, {"é"_cp, "É"_cp}, {"è"_cp, "E"}, {"ÿ"_cp, "Y"}, {"ü"_cp, "Ü"_cp},
      {"ñ"_cp, "Ñ"_cp}, {"æ"_cp, "Æ"_cp}, {"ª"_cp, "A"}, {"º"_cp, "O"}, {"Ç"_cp, "Ç"_cp}, {"¿"_cp, "¿"_cp},
      {"Ä"_cp, "Ä"_cp}, {"ö"_cp, "Ö"_cp}, {"ì"_cp, "I"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UpCaseChar(c.in[0]), c.out[0]) << platform::Cp437ToUtf8(c.in);
}

TEST(TextUtils, UpperCaseTextLeavesAccentsAndCutsAt80) {
  EXPECT_EQ(UpperCaseText("ä.cat"_cp), "ä.CAT"_cp);
  EXPECT_EQ(UpperCaseText(std::string(100, 'x')), std::string(80, 'X'));
}

TEST(TextUtils, FitAndPad) {
  // FitText pads or cuts to the exact width, while PadLeft leaves a text that is too long whole.
  EXPECT_EQ(FitText("CATALOG.CAT", 12), "CATALOG.CAT ");
  EXPECT_EQ(FitText("MYCATALOG.CAT", 12), "MYCATALOG.CA");
  EXPECT_EQ(FitText("", 3), "   ");
  EXPECT_EQ(PadLeft("1234", 8), "    1234");
  EXPECT_EQ(PadLeft("1234", 2), "1234");
}

TEST(TextUtils, SearchBytes) {
  const auto find = [](std::string_view buffer, std::string_view pattern) {
    return SearchBytes(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::uint16_t>(buffer.size()),
                       reinterpret_cast<const std::uint8_t*>(pattern.data()), static_cast<std::uint16_t>(pattern.size()));
  };
  EXPECT_EQ(find("abcPK", "PK"), 3);
  EXPECT_EQ(find("abc", "abcd"), -1);
  EXPECT_EQ(find("abc", ""), -1);
  // The try at 0 fails on its fourth byte, which is itself the start of the match at 3. A search
  // that went on behind that byte would miss it.
  EXPECT_EQ(find("aXaaXab", "aXab"), 3);
  EXPECT_EQ(find("ABC", "abc"), -1);
}
