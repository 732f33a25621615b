// Crash reporting, which is inert: the application has no crash-reporting client,
// endpoint or configuration. Components still report their failures here (the
// Meeting Pi reader, token storage, audio start-up, capture checks, self-update),
// so a client can be added in one place; today every report is dropped.
//
// Any thread; nothing blocks, nothing fails.
//
//   crash_reporting::report_failure("meeting_pi", "worker_crash", "error",
//                                   {{"session", id}});
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace crash_reporting {

// The shape a configuration would have: written as {"dsn","environment","release"}
// in that order. No configuration exists (get_crash_reporting_config answers null).
struct CrashReportingConfig {
  std::string dsn;
  std::string environment;
  std::string release;
};

constexpr auto json_record(core::json::Tag<CrashReportingConfig>) {
  using core::json::field;
  return core::json::record<CrashReportingConfig>(
      "CrashReportingConfig", field<&CrashReportingConfig::dsn>("dsn"),
      field<&CrashReportingConfig::environment>("environment"),
      field<&CrashReportingConfig::release>("release"));
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Reports a component's failure: its name, the kind of failure, a level
// ("error", "warning" ...), context fields and further values. Answers whether the
// report was sent: always false.
bool report_failure(std::string_view component, std::string_view kind, std::string_view level,
                    const Fields& context = {}, const std::vector<std::string>& values = {});

// Sends what is queued; there is nothing to send.
void flush();

}  // namespace crash_reporting
