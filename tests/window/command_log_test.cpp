// The detailed-log lines of showing the assist bar, the dashboard tasks and the
// meeting banner. Runs in a child process with detailed logging on; the child
// checks its own log and exits 0 when every line is there, in order, and no page
// argument reached the log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "links_fixture.h"
#include "support/files.h"
#include "window/banner.h"
#include "window/dashboard.h"
#include "window/main_window.h"
#include "window/show_main.h"
#include "window/summary.h"

namespace {

namespace fake = platform::desktop::fake;
using window_test::finish;
using window_test::TestLinks;

TEST(window_command_log, lines_name_what_happened) {
  // In this style the child runs the test binary afresh up to the exit statement, and does not
  // carry on from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each step that goes wrong ends the child with its own code, so the status names the step: 2 to
  // 8 for the calls, 10 to 32 for the first expected line not found, 50 and up for the last
  // checks.
  const auto child = [] {
    test_support::TempDir data("window-command-log");
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::setenv("BRISVALE_LOG", "1", 1);
    // The hex escape ends at the p, which is no hex digit. The log is later searched only for the
    // readable part, so a leak shows even if the control character was changed on the way.
    const std::string page_text = "route-\x7Fpage-argument";
    core::async::Runtime runtime({.threads = 1});
    runtime.start();
    auto desktop = std::shared_ptr<fake::FakeDesktop>(fake::create({}));

    // Three scripted answers for three attempts: no user, an error, no user. The error uses up an
    // attempt like the others and does not end the retries.
    TestLinks refused(runtime, *desktop, {false, error("boom"), false}, false);
    if (finish(runtime, *desktop, window::show_main_window(desktop, true, true, refused.links))
            ->has_value()) {
      std::exit(2);
    }
    TestLinks signed_in(runtime, *desktop, {true}, false);
    const auto show = [&](bool start_capture) {
      return finish(runtime, *desktop,
                    window::show_main_window(desktop, true, start_capture, signed_in.links))
          ->has_value();
    };
    // The first call builds the window and queues a capture request. The second finds the window
    // in place and asks for no capture, so the expected lines hold the queued request once.
    if (!show(true) || !show(false)) std::exit(3);
    // With the window gone the next show has to build it again, and the desktop call right after
    // this point is made to fail, so showing must fail too.
    if (!desktop->destroy_window("main").has_value()) std::exit(4);
    desktop->fail_call(desktop->operation_count() + 1);
    if (show(false)) std::exit(5);

    // The order drives the lines: hiding before a banner exists logs "not found", the first show
    // creates it and the second reuses it. The dismissal gets the page text, yet its log lines
    // must not carry it.
    window::banner::hide(*desktop, signed_in.links);
    window::banner::show(desktop);
    window::banner::show(desktop);
    window::banner::hide(*desktop, signed_in.links);
    window::banner::dismiss(*desktop, page_text, signed_in.links);

    TestLinks signed_out(runtime, *desktop, {false}, false);
    window::dashboard::open_dashboard(desktop, signed_out.links);
    window::dashboard::open_dashboard_to(desktop, page_text, signed_out.links);
    // Both tasks must have ended before the log is read, or their lines might still be missing.
    if (!desktop->run_until([&] { return signed_out.finished->load() == 2; },
                            window_test::must_happen_within)) {
      std::exit(6);
    }
    // With the summary window already built, the route needs no second task for a delayed send, so
    // one finished task is enough to wait for below.
    if (!window::summary::create(*desktop).has_value()) std::exit(7);
    window::dashboard::open_dashboard_to(desktop, page_text, signed_in.links);
    if (!desktop->run_until([&] { return signed_in.finished->load() == 1; },
                            window_test::must_happen_within)) {
      std::exit(8);
    }

    const std::vector<std::string> expected = {
        "[show_main_window] auth read returned no user (attempt 1/3)",
        "[show_main_window] auth check failed (attempt 2/3): boom",
        "[show_main_window] auth read returned no user (attempt 3/3)",
        "[show_main_window] User not authenticated after retries, cannot show assist bar",
        "[show_main_window] Assist bar window (re)created, shown and focused",
        "[show_main_window] Summary window hidden (off-screen) behind assist bar",
        "[show_main_window] queued start-capture request for the assist bar",
        "[show_main_window] Assist bar window shown and focused",
        "[show_main_window] Summary window hidden (off-screen) behind assist bar",
        "[show_main_window] Main window not found and could not be created",
        "[hide_banner_window] Meeting banner window not found",
        "[show_banner_window] Created meeting banner window",
        "[show_banner_window] Positioned meeting banner",
        "[show_banner_window] Banner shown",
        "[show_banner_window] Emitted banner-window-shown signal",
        "[show_banner_window] Reusing existing meeting banner window",
        "[show_banner_window] Positioned meeting banner",
        "[show_banner_window] Banner shown",
        "[show_banner_window] Emitted banner-window-shown signal",
        "[hide_banner_window] Banner hidden",
        "[dismiss_meeting_banner] Banner hidden for Google Meet",
        "[dismiss_meeting_banner] Setting cooldown for Google Meet",
        "[DIAG-SUMMARY] open_dashboard_to SHOWING summary (path=<not logged>)",
    };
    const std::string log =
        test_support::read_file(data.path() / "Brisvale" / "logs" / "brisvale.log");
    std::size_t from = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The closing bracket before and the newline after pin the whole message. Searching on from
      // the last match makes a repeated line, such as the two "Banner shown" ones, need its own
      // occurrence. Other lines may stand in between.
      const std::size_t at = log.find("] " + expected[i] + "\n", from);
      if (at == std::string::npos) std::exit(10 + static_cast<int>(i));
      from = at + 1;
    }
    // The two signed-out dashboard tasks ran concurrently: their lines in any order.
    for (const char* line : {"] [open_dashboard] User not authenticated, cannot open dashboard\n",
                             "] [open_dashboard_to] User not authenticated, cannot open "
                             "dashboard\n"}) {
      if (log.find(line) == std::string::npos) std::exit(50);
    }
    if (log.find("page-argument") != std::string::npos) std::exit(51);
    if (log.find("(attempt 2/3)") == std::string::npos) std::exit(52);
    std::exit(0);
  };
  // The lambda runs only in the child. The empty pattern accepts whatever it prints, so the exit
  // code alone decides.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
