/*
 * Runs the call that shows the assist bar from end to end on a fake desktop, with scripted sign-in
 * answers, a recording timer and counted requests. A call first checks the sign-in, then finds or
 * builds the main window, places and shows it, and finally sends the click-through and optional
 * capture requests. Each test prepares the desktop first, then the links, then calls `show`,
 * because the links are built from the desktop and `show` needs them. The tests fix which failures
 * stop the call, namely a refused sign-in and a window that cannot be built, and which do not.
 */
#include "window/show_main.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "links_fixture.h"
#include "window/main_window.h"
#include "window/summary.h"
#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using namespace std::chrono_literals;
using window_test::finish;
using window_test::monitor;
using window_test::page_window;
using window_test::TestLinks;

// Holds the desktop, the runtime and the links for one call. No main window exists at the start; a
// test that wants one calls `build_main`.
class ShowMainTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime_.start(); }
  // Runs before the members are destroyed, so work still pending on the desktop finds the links
  // and the runtime alive.
  void TearDown() override {
    window::summary::sync(*desktop_, false);
    desktop_->run_pending();
  }

  // Links with a sign-in check that answers `answers` in turn.
  TestLinks& links(std::vector<Result<bool>> answers = {true}) {
    links_.emplace(runtime_, *desktop_, std::move(answers), false);
    return *links_;
  }

  // The outer optional tells whether the call finished, the inner status what it answered. `links`
  // must have been called before, or `value()` throws.
  std::optional<Status> show(bool always_on_top, bool start_capture = false) {
    return finish(
        runtime_, *desktop_,
        window::show_main_window(desktop_, always_on_top, start_capture, links_.value().links));
  }

  fake::FakeWindow main() const { return desktop_->window_state("main").value(); }

  void build_main() { ASSERT_TRUE(window::create_main_window(*desktop_, false).has_value()); }

  // Counts builds, not windows that still exist, so a window built twice under one label is
  // noticed. Each comparison adds 0 or 1.
  std::size_t builds_of(const std::string& label) const {
    std::size_t n = 0;
    for (const pd::WindowOptions& o : desktop_->created_windows()) n += o.label == label;
    return n;
  }

  // A primary monitor 2560 pixels wide, right of a smaller one.
  std::shared_ptr<fake::FakeDesktop> desktop_ =
      std::shared_ptr<fake::FakeDesktop>(window_test::make_desktop(
          {monitor(-1280, 0, 1280, 1024), monitor(0, 0, 2560, 1440, 1.0, true)}));
  // Two threads, so that two calls can really overlap.
  core::async::Runtime runtime_{{.threads = 2}};
  // Built from the runtime and the desktop, hence declared last and destroyed before them.
  std::optional<TestLinks> links_;
};

// Three checks have two pauses between them, 240 ms in all, and none after the last. The timer
// only records what was requested. An error counts like a missing user, and its own text gives way
// to the one fixed refusal.
TEST_F(ShowMainTest, signed_out_three_checks_120_ms_apart_then_refused) {
  struct Case {
    std::string name;
    std::vector<Result<bool>> answers;
  };
  const Case cases[] = {
      {"no user each time", {false}},
      {"an error each time", {error("Session expired. Please sign in again.")}},
      {"no user, then errors", {false, error("offline")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced before `links` is called, since the new links have to be built on this desktop.
    desktop_ = std::shared_ptr<fake::FakeDesktop>(fake::create({}));
    TestLinks& l = links(c.answers);
    // Capture is asked for on purpose; otherwise its count of zero below would prove nothing.
    const std::optional<Status> shown = show(true, true);
    ASSERT_TRUE(shown.has_value());
    ASSERT_FALSE(shown->has_value());
    EXPECT_EQ(shown->error(), "User is not authenticated. Sign in before opening the assist bar.");
    EXPECT_EQ(l.script->calls(), 3);
    EXPECT_EQ(l.timer->requested(), (std::vector<std::chrono::milliseconds>{120ms, 120ms}));
    // Nothing else happened: no window, no request.
    EXPECT_TRUE(desktop_->operations().empty());
    EXPECT_EQ(l.requests->start_capture.load(), 0);
    EXPECT_EQ(l.requests->click_through.load(), 0);
  }
}

// A failed check is retried like a missing user. The second one succeeds, so there is one pause
// and no third check.
TEST_F(ShowMainTest, a_later_check_that_finds_the_user_shows_the_bar) {
  build_main();
  TestLinks& l = links({error("network down"), true});
  const std::optional<Status> shown = show(true);
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->has_value());
  EXPECT_EQ(l.script->calls(), 2);
  EXPECT_EQ(l.timer->requested(), (std::vector<std::chrono::milliseconds>{120ms}));
  EXPECT_TRUE(main().visible);
}

// The other monitor starts at x -1280, so centring over the whole desktop or on the wrong monitor
// would give a different position. The window that already exists is reused: one build in total.
TEST_F(ShowMainTest, the_bar_gets_its_size_and_place_on_the_primary_monitor) {
  build_main();
  // Whatever size the page had set before.
  ASSERT_TRUE(desktop_->set_size("main", pd::LogicalSize{640, 400}).has_value());
  TestLinks& l = links();
  ASSERT_EQ(show(false), std::optional<Status>(Status{}));
  const fake::FakeWindow bar = main();
  EXPECT_EQ(bar.inner_size, (pd::PhysicalSize{600, 54}));
  // (2560 - 600) / 2 on the primary monitor, 54 from its top.
  EXPECT_EQ(bar.outer_position, (pd::PhysicalPosition{980, 54}));
  EXPECT_TRUE(bar.visible);
  EXPECT_TRUE(bar.focused);
  EXPECT_FALSE(bar.always_on_top);
  EXPECT_EQ(l.requests->click_through.load(), 1);
  EXPECT_EQ(builds_of("main"), 1u);
}

// Alternates the flag on one window, so turning it off again is tested as well as turning it on.
TEST_F(ShowMainTest, always_on_top_follows_each_call) {
  build_main();
  links();
  for (const bool on_top : {true, false, true, false}) {
    SCOPED_TRACE(on_top);
    ASSERT_EQ(show(on_top), std::optional<Status>(Status{}));
    EXPECT_EQ(main().always_on_top, on_top);
  }
}

// The capture request does not depend on the bar being hidden before: the third call finds it
// already shown and still adds one.
TEST_F(ShowMainTest, each_call_with_start_capture_queues_one_request) {
  build_main();
  TestLinks& l = links();
  ASSERT_EQ(show(false, false), std::optional<Status>(Status{}));
  EXPECT_EQ(l.requests->start_capture.load(), 0);
  ASSERT_EQ(show(false, true), std::optional<Status>(Status{}));
  EXPECT_EQ(l.requests->start_capture.load(), 1);
  ASSERT_EQ(show(false, true), std::optional<Status>(Status{}));
  EXPECT_EQ(l.requests->start_capture.load(), 2);
}

TEST_F(ShowMainTest, the_summary_window_is_parked_behind_the_bar) {
  build_main();
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  // Shown first, so that being hidden afterwards must be the work of the call under test.
  window::bring_to_front(*desktop_, "summary", false);
  links();
  ASSERT_EQ(show(true), std::optional<Status>(Status{}));
  const fake::FakeWindow summary = desktop_->window_state("summary").value();
  EXPECT_FALSE(summary.visible);
  EXPECT_EQ(summary.outer_position, (pd::PhysicalPosition{-32000, -32000}));
}

// The rebuilt window starts hidden and far off screen, so nothing shows at a wrong place before it
// is moved to 980,54. It already takes the on-top flag of this call.
TEST_F(ShowMainTest, a_missing_main_window_is_rebuilt_then_shown) {
  links();
  ASSERT_EQ(show(true), std::optional<Status>(Status{}));
  ASSERT_EQ(builds_of("main"), 1u);
  const pd::WindowOptions built = desktop_->created_windows().front();
  EXPECT_FALSE(built.visible);
  EXPECT_TRUE(built.always_on_top);
  EXPECT_EQ(built.position, (pd::LogicalPosition{-32000, -32000}));
  const fake::FakeWindow bar = main();
  EXPECT_TRUE(bar.visible);
  EXPECT_EQ(bar.outer_position, (pd::PhysicalPosition{980, 54}));
}

// Neither call finds a main window at first, so both may want to build it. Both must succeed, and
// the later one has to use the window the other has built.
TEST_F(ShowMainTest, two_calls_at_once_build_the_main_window_once) {
  TestLinks& l = links();
  auto first = std::make_shared<std::optional<Status>>();
  auto second = std::make_shared<std::optional<Status>>();
  // Atomic because the calls may finish on different runtime threads. It is raised after the
  // result is stored, so a count of 2 means both results can be read.
  std::atomic<int> done{0};
  // The coroutines reach the captured variables through this lambda object, so it must stay in
  // scope until both have finished.
  auto run = [&](std::shared_ptr<std::optional<Status>> into,
                 bool on_top) -> boost::asio::awaitable<void> {
    *into = co_await window::show_main_window(desktop_, on_top, false, l.links);
    ++done;
    // An empty task gives the main loop something to run, so it looks at its condition again after
    // the last call.
    desktop_->post_to_main([] {});
  };
  (void)runtime_.spawn(run(first, true));
  (void)runtime_.spawn(run(second, false));
  // The test's thread acts as the main thread here and keeps running its tasks while the calls are
  // under way. The time limit turns a deadlock into a failure.
  ASSERT_TRUE(desktop_->run_until([&] { return done == 2; }, window_test::must_happen_within));
  EXPECT_EQ(*first, std::optional<Status>(Status{}));
  EXPECT_EQ(*second, std::optional<Status>(Status{}));
  EXPECT_EQ(builds_of("main"), 1u);
  EXPECT_TRUE(main().visible);
}

// Failing to build the window is an error for the caller, unlike the failed requests in the next
// test, because without a window there is nothing to show.
TEST_F(ShowMainTest, a_main_window_that_cannot_be_built_is_reported) {
  links();
  // Calls: the look-up is not counted; 1 is the build.
  desktop_->fail_call(1);
  const std::optional<Status> shown = show(true);
  ASSERT_TRUE(shown.has_value());
  ASSERT_FALSE(shown->has_value());
  EXPECT_EQ(shown->error(), "Main window not found and could not be created");
  EXPECT_FALSE(desktop_->window_state("main").has_value());
}

TEST_F(ShowMainTest, failed_window_requests_still_answer_null) {
  build_main();
  TestLinks& l = links();
  // From the next operation on all of them fail, yet the call still answers with success and sends
  // both requests. A success is therefore no proof that the bar is visible.
  desktop_->fail_call(desktop_->operation_count() + 1, fake::FailMode::from_then_on);
  ASSERT_EQ(show(true, true), std::optional<Status>(Status{}));
  EXPECT_FALSE(main().visible);
  EXPECT_EQ(l.requests->click_through.load(), 1);
  EXPECT_EQ(l.requests->start_capture.load(), 1);
}

}  // namespace
