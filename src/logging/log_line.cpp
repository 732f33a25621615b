/*
 * Builds the text of a log line by putting a UTC timestamp, the process id and the calling
 * thread's name and id before the message.
 */
#include "logging/log_line.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>

#include "core/thread_name.h"

namespace logging {

std::string rfc3339_millis(core::clock::WallTime time) {
  using namespace std::chrono;
  // floor, not truncation toward zero, so times before 1970 stay in their second.
  const auto ms = floor<milliseconds>(time.time_since_epoch());
  // Flooring again keeps the time of day non-negative: -1 ms gives day -1 with 86399999 ms left
  // over, printed as 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(ms);
  const year_month_day date{sys_days{day}};
  const hh_mm_ss clock_time{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock_time.hours().count(), clock_time.minutes().count(),
                     clock_time.seconds().count(), clock_time.subseconds().count());
}

// The thread fields are read during this call, so it has to run on the thread that logs.
std::string log_line(core::clock::WallTime time, std::string_view cleaned_message) {
  return fmt::format("{} [pid:{} thread:{} ThreadId({})] {}", rfc3339_millis(time), ::getpid(),
                     core::thread_name::current(), core::thread_name::current_id(),
                     cleaned_message);
}

}  // namespace logging
