/*
 * Checks a spreadsheet serial, rounds it to whole seconds, splits off the time of day and turns
 * the day count into days since 1970-01-01, from which the civil date is worked out in integer
 * arithmetic.
 */
#include "xlsx/dates.h"

#include <cmath>
#include <cstdint>

namespace xlsx {
namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  // The shift moves day 0 to 0000-03-01: with years starting in March the leap day falls last, so
  // the month lengths follow one formula.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(year + (m <= 2 ? 1 : 0));
}

constexpr std::int64_t days_1899_12_31 = -25568;  // days from 1970-01-01
constexpr std::int64_t days_1904_01_01 = -24107;
constexpr double max_serial = 2'958'465.999;  // 9999-12-31 in the 1900 system

}  // namespace

std::optional<CivilDateTime> to_civil(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > max_serial) return std::nullopt;
  // Rounding comes before the split so that it carries: 1.999999 gives 172800 seconds, which is
  // day 2 at 00:00:00 and not a 24th hour of day 1.
  auto seconds = static_cast<std::int64_t>(std::llround(serial * 86'400.0));
  std::int64_t days = seconds / 86'400;
  seconds %= 86'400;
  std::int64_t epoch_days = 0;
  if (date1904) {
    epoch_days = days_1904_01_01 + days;
  } else {
    if (days == 60) return std::nullopt;
    // Serials past the phantom 1900-02-29 are one day ahead of the calendar; day 0
    // is 1900-01-00, shown as 1899-12-31.
    epoch_days = days_1899_12_31 + (days > 60 ? days - 1 : days);
  }
  CivilDateTime out;
  civil_from_days(epoch_days, out.year, out.month, out.day);
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  return out;
}

}  // namespace xlsx
