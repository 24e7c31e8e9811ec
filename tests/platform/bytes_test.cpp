#include "platform/bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(Bytes, FieldsAreLittleEndianAndNeverReachPastTheData) {
  std::array<std::uint8_t, 6> data{};
  EXPECT_TRUE(platform::Store32(data, 1, 0x12345678));
  EXPECT_TRUE(platform::Store16(data, 4, 0xABCD));
  EXPECT_EQ(data, (std::array<std::uint8_t, 6>{0x00, 0x78, 0x56, 0x34, 0xCD, 0xAB}));
  EXPECT_EQ(platform::Load32(data, 1), 0xCD345678u);  // the 16-bit field took the top byte
  EXPECT_EQ(platform::Load16(data, 4), 0xABCDu);
  // A field that runs past the end is neither written nor read.
  EXPECT_FALSE(platform::Store16(data, 5, 0xFFFF));
  EXPECT_FALSE(platform::Store32(data, 3, 0xFFFFFFFF));
  EXPECT_EQ(data[5], 0xAB);
  EXPECT_EQ(platform::Load16(data, 5), std::nullopt);
  EXPECT_EQ(platform::Load32(data, 3), std::nullopt);
}

}  // namespace
