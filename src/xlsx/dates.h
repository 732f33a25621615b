// Date-time serials of spreadsheets as calendar dates and times of day. The 1900
// system counts 1900-01-01 as day 1 and keeps the historical 1900-02-29 (day 60);
// the 1904 system counts 1904-01-01 as day 0. Pure functions; any thread.
#pragma once
#include <optional>

namespace xlsx {

struct CivilDateTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const CivilDateTime&) const = default;
};

// The date and time a serial stands for, rounded to the nearest second; nothing
// for a negative, non-finite or too large serial (beyond the year 9999), and for
// day 60 of the 1900 system, which no calendar has.
std::optional<CivilDateTime> to_civil(double serial, bool date1904);

}  // namespace xlsx
