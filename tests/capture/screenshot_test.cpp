// The screenshot for the AI apart from the screen: which monitor a window is
// on, the capture job on a scripted screen, and the hide period that
// overlapping screenshots share.
#include "capture/screenshot.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/env.h"
#include "core/runtime.h"
#include "support/fake_desktop.h"
#include "support/files.h"
#include "window/assist_detectability.h"

namespace {

namespace cs = capture::screenshot;
namespace ad = window::assist_detectability;
namespace fake = platform::desktop::fake;
using platform::screen::MonitorArea;
using namespace std::chrono_literals;

TEST(screenshot_monitor, the_largest_overlap_wins_else_the_nearest_centre) {
  const std::vector<MonitorArea> side_by_side = {{"A", 0, 0, 1000, 800, true},
                                                 {"B", 1000, 0, 1000, 800, false}};
  struct Case {
    const char* name;
    cs::Frame frame;
    std::optional<std::size_t> chosen;
  };
  // Frames are left, top, right and bottom edges, and the monitors meet at x = 1000. From 900 to
  // 1050 a window has 100 columns on A and 50 on B, from 950 to 1100 it is the other way round,
  // and from 900 to 1100 the shares are equal. The last two frames touch neither monitor, so the
  // distance between centres decides.
  const Case cases[] = {
      {"inside the second", {1200, 100, 1500, 200}, 1},
      {"mostly on the first", {900, 0, 1050, 100}, 0},
      {"mostly on the second", {950, 0, 1100, 100}, 1},
      {"equal parts: the first listed", {900, 0, 1100, 100}, 0},
      {"off to the right: nearest centre", {5000, 300, 5100, 400}, 1},
      {"above the first: nearest centre", {100, -900, 200, -800}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cs::choose_target_monitor(side_by_side, c.frame), c.chosen);
  }
  // With no monitors there is no nearest centre either, so the answer is empty and not index 0.
  EXPECT_EQ(cs::choose_target_monitor({}, {0, 0, 10, 10}), std::nullopt);
}

// A screen whose monitors and pictures the test gives.
class ScriptedScreen final : public platform::screen::ScreenSource {
 public:
  Result<std::vector<MonitorArea>> monitors() override { return areas; }
  Result<platform::screen::Image> capture(const MonitorArea& area) override {
    // Recorded before the size check, so a refused capture is listed too.
    captured.push_back(area.name);
    if (area.width == 0 || area.height == 0) return error("empty monitor area");
    // Four bytes a pixel, each of them 200. The width is widened first so that the product is made
    // in size_t.
    return platform::screen::Image{
        area.width, area.height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(area.width) * area.height * 4, 200)};
  }
  std::vector<MonitorArea> areas;
  std::vector<std::string> captured;
};

TEST(screenshot_job, a_large_monitor_comes_back_as_a_smaller_lossy_webp) {
  ScriptedScreen screen;
  screen.areas = {{"left", 0, 0, 1280, 1024, true}, {"big", 1280, 0, 2880, 1800, false}};
  // The window spans x 1500 to 1600, inside "big", which runs from 1280 to 4160. The
  // primary-looking first entry must not win just by its place in the list.
  const auto answer = cs::capture_job(screen, {1500, 100, 1600, 200});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(screen.captured, std::vector<std::string>{"big"});
  const auto bytes = core::encoding::base64_decode(*answer);
  ASSERT_TRUE(bytes.has_value());
  WebPBitstreamFeatures features{};
  ASSERT_EQ(WebPGetFeatures(bytes->data(), bytes->size(), &features), VP8_STATUS_OK);
  // 2880 columns come down to 1600, and the height keeps the ratio: 1800 * 1600 / 2880 = 1000.
  EXPECT_EQ(features.width, 1600);
  EXPECT_EQ(features.height, 1000);
  // In libwebp's features, format 1 is the lossy bitstream and 2 the lossless one.
  EXPECT_EQ(features.format, 1);
}

TEST(screenshot_job, failures_answer_their_texts) {
  ScriptedScreen none;
  EXPECT_EQ(cs::capture_job(none, {}).error(), "No monitors found");
  ScriptedScreen empty;
  // One side of zero is enough for the screen to refuse. The monitor is still the one chosen, so
  // the screen's own text comes back behind the job's prefix.
  empty.areas = {{"zero", 0, 0, 0, 1440, true}};
  EXPECT_EQ(cs::capture_job(empty, {}).error(), "Failed to capture image: empty monitor area");
}

// A screen that records which windows it was asked to leave out, and can
// refuse to.
class ConcealingScreen final : public platform::screen::ScreenSource {
 public:
  // No monitors are needed, because these tests drive the hide scope directly and do not run a
  // capture.
  Result<std::vector<MonitorArea>> monitors() override { return std::vector<MonitorArea>{}; }
  Result<platform::screen::Image> capture(const MonitorArea&) override { return error("unused"); }
  Result<std::size_t> conceal(std::span<const std::uint64_t> windows) override {
    // A refused call returns before it is recorded, so the list holds only the calls that
    // succeeded.
    if (refusal.has_value()) return error(*refusal);
    // One inner list for each call, so the outer size counts the calls. The ids are copied because
    // a span does not own them.
    concealed.emplace_back(windows.begin(), windows.end());
    return windows.size();
  }
  void reveal(std::span<const std::uint64_t> windows) override {
    revealed.emplace_back(windows.begin(), windows.end());
  }
  std::optional<std::string> refusal;
  std::vector<std::vector<std::uint64_t>> concealed;
  std::vector<std::vector<std::uint64_t>> revealed;
};

// "main" and "summary" showing: the fake names them 0x1001 and 0x1002.
struct AssistWindows {
  AssistWindows() {
    // The switch is reached through free functions and is not part of this fixture, so a value set
    // by one test would otherwise carry over into the next. It is loaded before the windows are
    // created.
    ad::load(env);
    for (const char* label : {"main", "summary"}) {
      EXPECT_TRUE(desktop->create_window({.label = label}).has_value());
    }
  }
  ~AssistWindows() { ad::load(env); }
  bool protected_now() const { return desktop->window_state("main")->content_protected; }

  // The order of these members matters: env reads the path of home while it is being built. The
  // destructor's body runs before any member is destroyed, so it can still use env.
  test_support::TempDir home{"screenshot-hide"};
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", home.path().string()}};
  std::unique_ptr<fake::FakeDesktop> desktop = fake::create({});
  std::shared_ptr<ConcealingScreen> screen = std::make_shared<ConcealingScreen>();
};

using Ids = std::vector<std::vector<std::uint64_t>>;

TEST(screenshot_hiding, overlapping_screenshots_share_one_hide_period) {
  AssistWindows w;
  // A scope of the test's own, so its depth starts at zero whatever the process-wide one holds.
  cs::HideScope scope(w.env);
  auto first = scope.enter(*w.desktop, w.screen);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->hidden);
  EXPECT_TRUE(w.protected_now());
  EXPECT_EQ(w.screen->concealed, (Ids{{0x1001, 0x1002}}));
  auto second = scope.enter(*w.desktop, w.screen);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->hidden);
  // The second entry joins the running period: it reports hidden as well, but the screen is not
  // asked again.
  EXPECT_EQ(w.screen->concealed.size(), 1U);
  scope.leave(*w.desktop);  // the first ends while the second still captures
  EXPECT_TRUE(w.protected_now());
  EXPECT_TRUE(w.screen->revealed.empty());
  scope.leave(*w.desktop);
  EXPECT_EQ(w.screen->revealed, (Ids{{0x1001, 0x1002}}));
  EXPECT_FALSE(w.protected_now());
  // The protection was only lent for the capture; the user's switch did not move.
  EXPECT_TRUE(ad::is_detectable());
  EXPECT_EQ(scope.depth(), 0);
}

TEST(screenshot_hiding, a_switch_to_hidden_during_a_screenshot_is_kept) {
  AssistWindows w;
  cs::HideScope scope(w.env);
  ASSERT_TRUE(scope.enter(*w.desktop, w.screen).has_value());
  // The windows are already protected by the scope at this point, so the switch changes what has
  // to be true after the period, not what is visible now.
  ASSERT_TRUE(ad::set(*w.desktop, w.env, false).has_value());
  scope.leave(*w.desktop);
  // Leaving follows the switch as it stands now. Restoring the state seen on entry would uncover
  // windows the user has just hidden.
  EXPECT_TRUE(w.protected_now());
  EXPECT_FALSE(ad::is_detectable());
  // Putting the windows back on the screen is separate from their protection and happens either
  // way.
  EXPECT_EQ(w.screen->revealed.size(), 1U);
}

// The switch already hides them: their protection is left as it is, but X11
// shows protected windows like any other, so they still leave the screen for
// the capture.
TEST(screenshot_hiding, windows_already_hidden_keep_their_protection_and_still_leave_the_picture) {
  AssistWindows w;
  ASSERT_TRUE(ad::set(*w.desktop, w.env, false).has_value());
  // Taken after the switch is set, so the comparison below covers only what entering and leaving
  // do to the desktop.
  const std::size_t before = w.desktop->operation_count();
  cs::HideScope scope(w.env);
  auto entered = scope.enter(*w.desktop, w.screen);
  ASSERT_TRUE(entered.has_value());
  EXPECT_TRUE(entered->hidden);
  EXPECT_EQ(w.screen->concealed, (Ids{{0x1001, 0x1002}}));
  scope.leave(*w.desktop);
  EXPECT_EQ(w.screen->revealed, (Ids{{0x1001, 0x1002}}));
  EXPECT_EQ(w.desktop->operation_count(), before);
  EXPECT_TRUE(w.protected_now());
}

TEST(screenshot_hiding, only_showing_windows_are_left_out_and_none_showing_needs_no_pause) {
  AssistWindows w;
  ASSERT_TRUE(w.desktop->hide("summary").has_value());
  cs::HideScope scope(w.env);
  ASSERT_EQ(scope.enter(*w.desktop, w.screen).value().hidden, true);
  EXPECT_EQ(w.screen->concealed, (Ids{{0x1001}}));
  scope.leave(*w.desktop);

  ASSERT_TRUE(w.desktop->hide("main").has_value());
  // With nothing to leave out, entering succeeds with hidden false, so a caller can tell this from
  // a failure and knows there is no change to wait for.
  auto entered = scope.enter(*w.desktop, w.screen);
  ASSERT_TRUE(entered.has_value());
  EXPECT_FALSE(entered->hidden);
  // Still the one list from the first round, and the reveal count below stays at one for the same
  // reason.
  EXPECT_EQ(w.screen->concealed.size(), 1U);
  scope.leave(*w.desktop);
  EXPECT_EQ(w.screen->revealed.size(), 1U);
}

// A screen that cannot leave the windows out fails the screenshot rather than
// send a picture of windows the user hid; the protection is given back.
TEST(screenshot_hiding, a_screen_that_cannot_leave_windows_out_fails_the_screenshot) {
  AssistWindows w;
  w.screen->refusal = "the X server has no SHAPE extension";
  cs::HideScope scope(w.env);
  const auto entered = scope.enter(*w.desktop, w.screen);
  ASSERT_FALSE(entered.has_value());
  EXPECT_EQ(entered.error(),
            "Failed to hide the assist windows from the screenshot: the X server has no SHAPE "
            "extension");
  // A failed entry takes its own count back, otherwise later screenshots would join a period that
  // never began.
  EXPECT_EQ(scope.depth(), 0);
  EXPECT_FALSE(w.protected_now());
  // A leave without a successful entry must not reveal windows that were never concealed.
  scope.leave(*w.desktop);
  EXPECT_TRUE(w.screen->revealed.empty());
}

}  // namespace

namespace {

// A screen whose capture hangs until the test lets it go.
class HangingScreen final : public platform::screen::ScreenSource {
 public:
  Result<std::vector<MonitorArea>> monitors() override {
    // One ordinary monitor, so that the job gets as far as the capture.
    return std::vector<MonitorArea>{{"A", 0, 0, 64, 48, true}};
  }
  Result<platform::screen::Image> capture(const MonitorArea&) override {
    // Blocks the calling thread with no limit of its own; only the test's promise ends it.
    released.wait();
    return error("released");
  }
  Result<std::size_t> conceal(std::span<const std::uint64_t> windows) override {
    // Reports all windows as left out, so that entering the hide period succeeds and the capture
    // is reached.
    return windows.size();
  }
  std::shared_future<void> released;
};

// The pointers are taken by value, so the coroutine's frame keeps the objects alive after the
// spawning call has returned.
boost::asio::awaitable<void> screenshot_into(
    std::shared_ptr<platform::desktop::Desktop> desktop,
    std::shared_ptr<capture::area::CaptureState> state,
    std::shared_ptr<std::optional<Result<std::string>>> out,
    std::shared_ptr<std::atomic<bool>> done) {
  // Named, not braced inline: see the compiler hazard in core/runtime.h.
  ipc::CallingWindow caller{"main", "main"};
  // The result is written before the flag is set, so whoever reads true from the flag may read the
  // result.
  out->emplace(co_await cs::capture_to_base64(desktop, std::move(caller), state));
  done->store(true);
  (void)desktop->post_to_main([] {});
}

TEST(screenshot_command, a_hanging_capture_is_abandoned_at_its_limit) {
  std::shared_ptr<fake::FakeDesktop> desktop = fake::create({});
  ASSERT_TRUE(desktop->create_window({.label = "main"}).has_value());
  std::promise<void> release;
  auto screen = std::make_shared<HangingScreen>();
  screen->released = release.get_future().share();
  auto state = std::make_shared<capture::area::CaptureState>(screen);
  auto out = std::make_shared<std::optional<Result<std::string>>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  (void)core::async::runtime().spawn(screenshot_into(desktop, state, out, done));
  // The 60 seconds only keep a broken limit from stalling the test. The release comes after this
  // wait, because an earlier one would let the capture answer with its own error.
  EXPECT_TRUE(desktop->run_until([&] { return done->load(); }, 60s));
  release.set_value();  // the abandoned job ends; its result is dropped
  ASSERT_TRUE(out->has_value());
  ASSERT_FALSE((*out)->has_value());
  EXPECT_EQ((*out)->error(), "Screen capture took too long; sent without the screen.");
  // The command uses the process-wide scope, and giving up on the capture must still leave it.
  EXPECT_EQ(cs::process_hide_scope().depth(), 0);
  // Compared with the switch and not with a fixed value, since this test does not load the switch
  // itself.
  EXPECT_EQ(desktop->window_state("main")->content_protected, !ad::is_detectable());
}

}  // namespace
