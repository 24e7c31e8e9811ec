#pragma once
// DOS dates and times as the directory entries and archives hold them: a date is the year
// from 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in bits 0 to 4; a time is
// the hour in bits 11 to 15, the minute in bits 5 to 10 and half the second in bits 0 to 4.
// The local date and time of a time stamp is HostTimeToDos (host_listing.hpp).

#include <cstdint>

#include "platform/dos.hpp"

namespace platform {

constexpr std::uint16_t PackDosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

constexpr std::uint16_t PackDosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

constexpr DosDate UnpackDosDate(std::uint16_t date) { return {(date >> 9) + 1980, (date >> 5) & 0x0F, date & 0x1F}; }

}  // namespace platform
