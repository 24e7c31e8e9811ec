#pragma once
// Little-endian fields of binary formats (FAT, ARC, ZIP, LZH), read and written through a span
// whose bounds are checked on every access: a field that lies outside the data is reported,
// never read or written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

using ByteSpan = std::span<const std::uint8_t>;

// True when the field of `size` bytes at `offset` lies inside the data.
inline bool FieldInside(ByteSpan data, std::size_t offset, std::size_t size) {
  return offset <= data.size() && size <= data.size() - offset;
}

inline std::optional<std::uint8_t> Load8(ByteSpan data, std::size_t offset) {
  if (!FieldInside(data, offset, 1)) return std::nullopt;
  return data[offset];
}

inline std::optional<std::uint16_t> Load16(ByteSpan data, std::size_t offset) {
  if (!FieldInside(data, offset, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline std::optional<std::uint32_t> Load32(ByteSpan data, std::size_t offset) {
  if (!FieldInside(data, offset, 4)) return std::nullopt;
  return static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

inline std::optional<std::uint64_t> Load64(ByteSpan data, std::size_t offset) {
  const auto low = Load32(data, offset);
  const auto high = Load32(data, offset + 4);
  if (!low || !high) return std::nullopt;
  return *low | (static_cast<std::uint64_t>(*high) << 32);
}

// Stores write the field and answer true; a field outside the data is left unwritten (false).
inline bool Store16(std::span<std::uint8_t> data, std::size_t offset, std::uint16_t value) {
  if (!FieldInside(data, offset, 2)) return false;
  data[offset] = static_cast<std::uint8_t>(value);
  data[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  return true;
}

inline bool Store32(std::span<std::uint8_t> data, std::size_t offset, std::uint32_t value) {
  if (!FieldInside(data, offset, 4)) return false;
  for (std::size_t i = 0; i < 4; ++i) data[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

}  // namespace platform
