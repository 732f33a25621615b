/*
 * Checks that reporting a failure returns false, with or without the optional lists, and that a
 * configuration serialises to compact JSON in a fixed key order.
 */
#include "crash_reporting/crash_reporting.h"

#include <gtest/gtest.h>

namespace {

TEST(crash_reporting, reports_are_never_sent) {
  EXPECT_FALSE(crash_reporting::report_failure("meeting_pi", "worker_crash", "error"));
  EXPECT_FALSE(crash_reporting::report_failure("auth", "token_save_failed", "warning",
                                               {{"reason", "keychain locked"}}, {"extra"}));
  crash_reporting::flush();
}

TEST(crash_reporting, a_configuration_is_written_with_its_keys_in_order) {
  // The whole text is compared, so a renamed, reordered or added key fails here.
  EXPECT_EQ(core::json::write(crash_reporting::CrashReportingConfig{
                .dsn = "https://k@example.invalid/1", .environment = "dev", .release = "1.1.76"}),
            R"({"dsn":"https://k@example.invalid/1","environment":"dev","release":"1.1.76"})");
}

}  // namespace
