/*
 * Gives the local date; tm counts years from 1900 and months from 0.
 */
#include <ctime>

#include "platform/dos.hpp"

namespace platform {

DosDate TodayDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace platform
