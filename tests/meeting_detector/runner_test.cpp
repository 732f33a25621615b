// The detector task on a scripted probe and a manual clock: every pause moves the
// clock instead of waiting, so a whole meeting plays out at once, with the poll
// times the task would see.
#include "meeting_detector/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime.h"

namespace {

using namespace std::chrono_literals;
using meeting_detector::MeetingApp;
namespace runner = meeting_detector::runner;
using Script = std::vector<std::optional<MeetingApp>>;

boost::asio::awaitable<void> advance_clock(core::clock::ManualClock* clock,
                                           std::chrono::milliseconds duration) {
  clock->advance(duration);
  co_return;
}

boost::asio::awaitable<Result<bool>> answer_signed_in(Result<bool> answer) { co_return answer; }

struct RunnerEvent {
  std::string name;
  std::string payload;
  std::chrono::milliseconds at;  // since the task started
};

// Everything the task did, recorded from whichever thread did it.
class DetectorRecording {
 public:
  explicit DetectorRecording(Script script) : script_(std::move(script)) {}

  runner::Hooks hooks() {
    runner::Hooks hooks;
    hooks.state = state;
    hooks.clock = &clock;
    hooks.sleep = [this](std::chrono::milliseconds d) { return advance_clock(&clock, d); };
    hooks.keep_running = [this] { return next_.load() < script_.size(); };
    hooks.release_gate = [this] { ++gate_releases; };
    hooks.capture_running = [this] { return capture_running.load(); };
    hooks.signed_in = [this] {
      ++sign_in_checks;
      return answer_signed_in(signed_in_answer);
    };
    hooks.show_banner = [this] { ++banners_shown; };
    hooks.hide_banner = [this](bool) { ++banners_hidden; };
    hooks.emit = [this](std::string_view event, std::string payload) -> Status {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload), since_start()});
      return {};
    };
    hooks.log = [this](std::string line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    };
    return hooks;
  }

  runner::PlatformDetector detector() {
    return {"linux", [this] { return script_.at(next_++); }};
  }

  std::vector<RunnerEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

  void run(bool legacy = false) {
    core::async::Runtime runtime({.threads = 1});
    runtime.start();
    auto task = legacy ? runner::run_legacy(hooks(), detector()) : runner::run(hooks(), detector());
    ASSERT_TRUE(runtime.spawn(std::move(task)).wait().has_value());
  }

  core::clock::ManualClock clock;
  std::shared_ptr<meeting_detector::state::MeetingDetectorState> state =
      std::make_shared<meeting_detector::state::MeetingDetectorState>(clock);
  std::atomic<bool> capture_running{false};
  Result<bool> signed_in_answer = true;
  std::atomic<int> gate_releases{0};
  std::atomic<int> sign_in_checks{0};
  std::atomic<int> banners_shown{0};
  std::atomic<int> banners_hidden{0};

 private:
  std::chrono::milliseconds since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - start_);
  }

  const Script script_;
  std::atomic<std::size_t> next_{0};
  const core::clock::MonoTime start_ = clock.monotonic_now();
  mutable std::mutex mutex_;
  std::vector<RunnerEvent> events_;  // guarded by mutex_
  std::vector<std::string> lines_;   // guarded by mutex_
};

Script zoom_then_gone(std::size_t gone_polls) {
  Script script{MeetingApp::Zoom};
  script.insert(script.end(), gone_polls, std::nullopt);
  return script;
}

TEST(DetectorRunner, a_meeting_ends_at_the_first_poll_30_whole_seconds_after_it_was_last_seen) {
  DetectorRecording rec(zoom_then_gone(25));
  rec.run();
  const std::vector<RunnerEvent> events = rec.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "meeting-detected");
  EXPECT_EQ(events[0].payload, R"({"app":"Zoom"})");
  EXPECT_EQ(events[0].at, 1500ms + 250ms);
  // Unseen from poll 2 (3.0 s); poll 22 is the first 30 whole seconds later.
  EXPECT_EQ(events[1].name, "meeting-ended");
  EXPECT_EQ(events[1].payload, "null");
  EXPECT_EQ(events[1].at, 22 * 1500ms + 250ms);
  EXPECT_EQ(rec.banners_hidden, 1);
  EXPECT_EQ(rec.state->pending_banner(), std::nullopt);
  // Elapsed seconds at the polls run 1, 3, 4, 6, 7, 9, 10, ...: 5 and 20 never come.
  EXPECT_EQ(
      rec.lines_starting("runner.tentative_lost"),
      (std::vector<std::string>{"runner.tentative_lost app=Zoom elapsed=10s (waiting for 30s)",
                                "runner.tentative_lost app=Zoom elapsed=15s (waiting for 30s)",
                                "runner.tentative_lost app=Zoom elapsed=25s (waiting for 30s)"}));
  EXPECT_EQ(rec.lines_starting("runner.transition Zoom -> idle"),
            std::vector<std::string>{"runner.transition Zoom -> idle (hysteresis 30s elapsed)"});
  EXPECT_EQ(
      rec.lines_starting("runner.heartbeat"),
      std::vector<std::string>{
          "runner.heartbeat tick=20 active=Some(\"Zoom\") detected=None lost_since=Some(27)"});
}

TEST(DetectorRunner, a_meeting_seen_again_within_the_hysteresis_recovers_without_a_second_banner) {
  Script script = zoom_then_gone(5);
  script.push_back(MeetingApp::Zoom);
  script.insert(script.end(), 3, std::nullopt);
  DetectorRecording rec(script);
  rec.run();
  ASSERT_EQ(rec.events().size(), 1u);
  EXPECT_EQ(rec.banners_shown, 1);
  EXPECT_EQ(rec.lines_starting("runner.recovered").size(), 1u);
}

TEST(DetectorRunner, a_switch_starts_the_new_app_without_ending_the_old_one) {
  DetectorRecording rec({MeetingApp::Zoom, MeetingApp::Teams, MeetingApp::Teams});
  rec.run();
  const std::vector<RunnerEvent> events = rec.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "meeting-detected");
  EXPECT_EQ(events[1].payload, R"({"app":"Teams"})");
  EXPECT_EQ(rec.banners_hidden, 0);
  EXPECT_EQ(rec.state->pending_banner(), "Teams");
  EXPECT_EQ(rec.lines_starting("runner.transition Zoom -> Teams (switch)").size(), 1u);
}

struct SkipCase {
  std::string name;
  bool capture_running;
  bool cooldown;
  Result<bool> signed_in;
  std::string line;
  int sign_in_checks;
};

class DetectorRunnerSkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(DetectorRunnerSkipTest, a_skipped_start_sends_nothing_and_stays_active) {
  const SkipCase& c = GetParam();
  DetectorRecording rec({MeetingApp::Zoom, MeetingApp::Zoom, std::nullopt, MeetingApp::Zoom});
  rec.capture_running = c.capture_running;
  if (c.cooldown) rec.state->set_cooldown(MeetingApp::Zoom);
  rec.signed_in_answer = c.signed_in;
  rec.run();
  EXPECT_TRUE(rec.events().empty());
  EXPECT_EQ(rec.banners_shown, 0);
  EXPECT_EQ(rec.state->pending_banner(), std::nullopt);
  EXPECT_EQ(rec.gate_releases, 1);  // once: later polls of the same meeting start nothing
  EXPECT_EQ(rec.sign_in_checks, c.sign_in_checks);
  EXPECT_EQ(rec.lines_starting("runner.banner_skipped"), std::vector<std::string>{c.line});
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DetectorRunnerSkipTest,
    ::testing::Values(SkipCase{"capture", true, false, true,
                               "runner.banner_skipped reason=capture_active app=Zoom", 0},
                      SkipCase{"cooldown", false, true, true,
                               "runner.banner_skipped reason=cooldown app=Zoom", 0},
                      SkipCase{"nobody", false, false, false,
                               "runner.banner_skipped reason=signed_out app=Zoom", 3},
                      SkipCase{"store_error", false, false, error("keyring locked"),
                               "runner.banner_skipped reason=signed_out app=Zoom", 3}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(DetectorRunner, sign_in_retries_wait_120_ms_twice_before_giving_up) {
  DetectorRecording rec({MeetingApp::Zoom});
  rec.signed_in_answer = false;
  const core::clock::MonoTime before = rec.clock.monotonic_now();
  rec.run();
  EXPECT_EQ(rec.clock.monotonic_now() - before, 1500ms + 240ms);
}

TEST(DetectorLegacy, ends_at_the_first_poll_without_the_meeting_and_shows_without_sign_in) {
  DetectorRecording rec({MeetingApp::Zoom, MeetingApp::Zoom, std::nullopt, std::nullopt});
  rec.signed_in_answer = false;
  rec.run(true);
  const std::vector<RunnerEvent> events = rec.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at, 2000ms + 250ms);
  EXPECT_EQ(events[1].name, "meeting-ended");
  EXPECT_EQ(events[1].at, 3 * 2000ms + 250ms);
  EXPECT_EQ(rec.sign_in_checks, 0);
}

TEST(DetectorLegacy, skips_the_banner_while_capture_runs) {
  DetectorRecording rec({MeetingApp::Teams});
  rec.capture_running = true;
  rec.run(true);
  EXPECT_TRUE(rec.events().empty());
  EXPECT_EQ(rec.lines_starting("legacy.banner_skipped"),
            std::vector<std::string>{"legacy.banner_skipped reason=capture_active app=Teams"});
}

struct ModeCase {
  std::optional<std::string> value;
  bool legacy;
};

TEST(DetectorMode, only_the_exact_accepted_values_choose_legacy) {
  const std::vector<ModeCase> cases = {
      {"1", true},    {"true", true}, {"TRUE", true}, {"yes", true},   {"True", false},
      {"YES", false}, {"0", false},   {"", false},    {" yes", false}, {std::nullopt, false}};
  for (const ModeCase& c : cases) {
    core::env::FakeEnv env;
    if (c.value) env.set(std::string(runner::legacy_variable), *c.value);
    EXPECT_EQ(runner::legacy_mode(env), c.legacy) << c.value.value_or("(unset)");
  }
}

// A probe that never answers: its poll gives up at the limit, later polls start
// no second call while it hangs, and detection goes on once it has ended.
TEST(DetectorRunner, a_hung_probe_is_abandoned_at_its_limit_and_detection_continues) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  std::atomic<int> polls{0};
  std::atomic<bool> detected{false};
  core::clock::ManualClock clock;
  runner::Hooks hooks;
  hooks.clock = &clock;
  hooks.probe_limit = 50ms;
  hooks.sleep = [&clock](std::chrono::milliseconds d) { return advance_clock(&clock, d); };
  hooks.signed_in = [] { return answer_signed_in(true); };
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  hooks.log = [&](std::string line) {
    std::lock_guard lock(lines_mutex);
    lines.push_back(std::move(line));
  };
  hooks.emit = [&](std::string_view event, std::string) -> Status {
    if (event == "meeting-detected") detected = true;
    return {};
  };
  hooks.keep_running = [&] {
    const int poll = polls++;
    if (poll == 3) release.set_value();
    return !detected && poll < 1'000'000;
  };
  runner::PlatformDetector probe{"linux", [&, released]() -> std::optional<MeetingApp> {
                                   if (calls++ == 0) released.wait();
                                   return MeetingApp::Zoom;
                                 }};
  core::async::Runtime runtime({.threads = 1});
  runtime.start();
  ASSERT_TRUE(runtime.spawn(runner::run(hooks, probe)).wait().has_value());
  EXPECT_TRUE(detected);
  std::lock_guard lock(lines_mutex);
  const auto count = [&](std::string_view prefix) {
    return std::ranges::count_if(lines,
                                 [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_EQ(count("runner.probe_timeout platform=linux limit_ms=50"), 1);
  EXPECT_GE(count("runner.probe_busy platform=linux"), 2);
}

}  // namespace
