/*
 * Takes one reading of the system clock and breaks it into local-time fields.
 */
#include "core/platform/clock.h"

#include <ctime>

namespace greetcard {

LocalTime localNow() {
  constexpr int kYearBase = 1900;
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm_year counts from 1900, tm_mon from 0.
  return LocalTime{parts.tm_year + kYearBase, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,             parts.tm_min,     parts.tm_sec};
}

}  // namespace greetcard
