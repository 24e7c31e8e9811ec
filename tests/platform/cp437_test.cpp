/*
 * Checks the conversion between UTF-8 and code page 437 in both directions, through the literal
 * suffix and the plain functions.
 */
#include "platform/cp437.hpp"

#include <gtest/gtest.h>

using namespace platform::literals;

TEST(Cp437, LiteralsBecomeCodePageBytes) {
  // The literal is split because a hex escape would swallow the D and E of DELETED as further
  // digits.
  EXPECT_EQ("»DELETED«"_cp, "\xAF" "DELETED" "\xAE");
  EXPECT_EQ("┌─┐"_cp, "\xDA\xC4\xBF");
  EXPECT_EQ("A\r\n\x1A"_cp, "A\r\n\x1A");
  EXPECT_EQ("░│"_cp, "\xB0\xB3");
}

TEST(Cp437, RoundTripOfEveryCode) {
  for (int code = 1; code < 256; ++code) {
    const std::string bytes(1, static_cast<char>(code));
    const std::string utf8 = platform::Cp437ToUtf8(bytes);
    if (code < 32) continue;  // control codes show as glyphs but are typed as themselves
    EXPECT_EQ(platform::Utf8ToCp437(utf8), bytes) << "code " << code;
  }
}

TEST(Cp437, CharactersTheCodePageLacksAreDropped) {
  EXPECT_EQ(platform::Utf8ToCp437("a€b"), "ab");
  EXPECT_EQ(platform::Utf8ToCp437("é"), "\x82");
}
