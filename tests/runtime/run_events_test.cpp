#include "runtime/run_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/thread_name.h"
#include "support/fake_desktop.h"

namespace {

using namespace std::chrono_literals;
using platform::desktop::WindowEvent;
using platform::desktop::WindowEventKind;
using platform::desktop::fake::FakeDesktop;

// Hooks over the fake desktop that record what they are asked. Named threads are
// not started: their bodies are kept, in order, and run by the test.
struct Harness {
  Harness() {
    hooks.desktop = desktop;
    hooks.clock = &clock;
    hooks.mark = [this](std::string_view phase) { calls.push_back("mark " + std::string(phase)); };
    hooks.create_summary = [this]() -> Status {
      calls.emplace_back("create_summary");
      if (create_failure) return error(*create_failure);
      return desktop->create_window({.label = "summary", .visible = false});
    };
    hooks.reveal_summary = [this] {
      calls.push_back(desktop->is_main_thread() ? "reveal on main" : "reveal off main");
    };
    hooks.open_summary_forced = [this] { calls.emplace_back("open_summary force"); };
    hooks.stop_all_move_windows = [this] { calls.emplace_back("stop_all_move_windows"); };
    hooks.shutdown_meeting_pi = [this] { calls.emplace_back("meeting_pi shutdown"); };
    hooks.lumivar_on_exit = [this] { calls.emplace_back("lumivar on_exit"); };
    hooks.flush_crash_reporting = [this] { calls.emplace_back("crash flush"); };
    hooks.enable_from_relaunch_request = [this] { return relaunch_request; };
    hooks.write_audio = [this](std::string line) { audio.push_back(std::move(line)); };
    hooks.on_second_launch = [this](const std::vector<std::string>& args,
                                    const std::string& working_dir) {
      launches.push_back({args, working_dir});
    };
    hooks.log = [this](std::string line) { log.push_back(std::move(line)); };
    hooks.spawn = [this](std::string name, std::function<void()> body) -> Status {
      if (spawn_failures.contains(name)) return error("Resource temporarily unavailable");
      threads.push_back({std::move(name), std::move(body)});
      return {};
    };
  }

  std::vector<std::string> thread_names() const {
    std::vector<std::string> names;
    for (const auto& t : threads) names.push_back(t.name);
    return names;
  }
  void run_thread(std::string_view name) {
    for (auto& t : threads) {
      if (t.name == name) t.body();
    }
  }

  struct Thread {
    std::string name;
    std::function<void()> body;
  };
  struct Launch {
    std::vector<std::string> args;
    std::string working_dir;
  };
  std::shared_ptr<FakeDesktop> desktop{platform::desktop::fake::create({})};
  core::clock::ManualClock clock;
  runtime::run_events::Hooks hooks;
  std::vector<std::string> calls;
  std::vector<std::string> log;
  std::vector<std::string> audio;
  std::vector<Launch> launches;
  std::vector<Thread> threads;
  std::set<std::string> spawn_failures;
  std::optional<std::string> create_failure;
  bool relaunch_request = false;
};

TEST(run_events, ready_after_launch_at_login_marks_and_opens_nothing) {
  Harness h;
  h.hooks.autostart = true;
  runtime::run_events::on_ready(h.hooks);
  h.desktop->run_pending();
  EXPECT_EQ(h.calls, std::vector<std::string>{"mark ready"});
  EXPECT_TRUE(h.threads.empty());
  EXPECT_EQ(h.desktop->operation_count(), 0u);
}

TEST(run_events, ready_builds_the_summary_window_and_reveals_it_five_seconds_later) {
  Harness h;
  runtime::run_events::on_ready(h.hooks);
  EXPECT_EQ(h.calls, std::vector<std::string>{"mark ready"});
  EXPECT_EQ(h.thread_names(),
            (std::vector<std::string>{"startup-window-builder", "startup-window-reveal"}));

  h.run_thread("startup-window-builder");
  EXPECT_TRUE(h.desktop->find_window("summary").has_value());

  const auto before = h.clock.monotonic_now();
  h.run_thread("startup-window-reveal");
  EXPECT_EQ(h.clock.monotonic_now() - before, 5s);
  // The reveal is posted: it runs on the main thread when the loop gets to it.
  EXPECT_EQ(h.calls, (std::vector<std::string>{"mark ready", "create_summary"}));
  h.desktop->run_pending();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"mark ready", "create_summary", "reveal on main"}));
}

TEST(run_events, ready_with_a_summary_window_already_there_only_reveals) {
  Harness h;
  ASSERT_TRUE(h.desktop->create_window({.label = "summary", .visible = false}).has_value());
  runtime::run_events::on_ready(h.hooks);
  h.run_thread("startup-window-builder");
  h.run_thread("startup-window-reveal");
  h.desktop->run_pending();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"mark ready", "reveal on main"}));
}

TEST(run_events, a_failed_summary_build_is_logged_and_the_reveal_still_runs) {
  Harness h;
  h.create_failure = "a window labelled `summary` already exists";
  runtime::run_events::on_ready(h.hooks);
  h.run_thread("startup-window-builder");
  h.run_thread("startup-window-reveal");
  h.desktop->run_pending();
  EXPECT_EQ(h.log, std::vector<std::string>{
                       "Failed to create summary window on Ready: a window labelled `summary` "
                       "already exists"});
  EXPECT_EQ(h.calls.back(), "reveal on main");
}

TEST(run_events, a_thread_that_cannot_start_is_logged_and_the_other_still_starts) {
  for (const std::string failing : {"startup-window-builder", "startup-window-reveal"}) {
    SCOPED_TRACE(failing);
    Harness h;
    h.spawn_failures.insert(failing);
    runtime::run_events::on_ready(h.hooks);
    EXPECT_EQ(h.log, std::vector<std::string>{"[thread-lifecycle] spawn_failed role=" + failing +
                                              " error=Resource temporarily unavailable"});
    ASSERT_EQ(h.threads.size(), 1u);
    EXPECT_NE(h.threads[0].name, failing);
  }
}

TEST(run_events, exit_shuts_meeting_pi_down_before_lumivar_closes_its_tabs) {
  Harness h;
  runtime::run_events::on_exit(h.hooks);
  EXPECT_EQ(h.calls,
            (std::vector<std::string>{"meeting_pi shutdown", "lumivar on_exit", "crash flush"}));
}

TEST(run_events, window_events) {
  struct Case {
    const char* label;
    WindowEventKind kind;
    bool refused;
    std::vector<std::string> calls;
    bool summary_hidden;
  };
  const Case cases[] = {
      {"summary", WindowEventKind::close_requested, true, {}, true},
      {"summary", WindowEventKind::unfocused, false, {}, false},
      {"main", WindowEventKind::unfocused, false, {"stop_all_move_windows"}, false},
      {"main", WindowEventKind::focused, false, {}, false},
      // The assist bar's page decides what a close means (window:close-requested).
      {"main", WindowEventKind::close_requested, true, {}, false},
      {"dashboard", WindowEventKind::close_requested, false, {}, false},
      {"dashboard", WindowEventKind::unfocused, false, {}, false},
      {"Summary", WindowEventKind::close_requested, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(static_cast<int>(c.kind)));
    Harness h;
    ASSERT_TRUE(h.desktop->create_window({.label = "summary"}).has_value());
    EXPECT_EQ(runtime::run_events::on_window_event(h.hooks, {c.label, c.kind}), c.refused);
    EXPECT_EQ(h.calls, c.calls);
    EXPECT_EQ(!h.desktop->window_state("summary")->visible, c.summary_hidden);
  }
}

TEST(run_events, closing_the_summary_window_hides_it_and_keeps_it) {
  Harness h;
  h.desktop->set_window_event_handler([&h](const WindowEvent& event) {
    return runtime::run_events::on_window_event(h.hooks, event);
  });
  ASSERT_TRUE(h.desktop->create_window({.label = "summary"}).has_value());
  EXPECT_TRUE(h.desktop->simulate_window_event({"summary", WindowEventKind::close_requested}));
  ASSERT_TRUE(h.desktop->find_window("summary").has_value());
  EXPECT_FALSE(h.desktop->find_window("summary")->visible);
  // Shown again, it is the same window, not a new build.
  ASSERT_TRUE(h.desktop->show("summary").has_value());
  EXPECT_EQ(h.desktop->created_windows().size(), 1u);
}

TEST(run_events, a_second_launch_opens_the_summary_window_with_force) {
  for (const bool relaunch_request : {false, true}) {
    SCOPED_TRACE(relaunch_request);
    Harness h;
    h.relaunch_request = relaunch_request;
    runtime::run_events::on_second_launch(
        h.hooks, {"/usr/bin/brisvale", "brisvale://auth-complete"}, "/home/user");
    EXPECT_EQ(h.audio, relaunch_request ? std::vector<std::string>{"[audio-diag] "
                                                                   "detailed_log_enabled "
                                                                   "source=relaunch"}
                                        : std::vector<std::string>{});
    ASSERT_EQ(h.launches.size(), 1u);
    EXPECT_EQ(h.launches[0].args,
              (std::vector<std::string>{"/usr/bin/brisvale", "brisvale://auth-complete"}));
    EXPECT_EQ(h.launches[0].working_dir, "/home/user");
    EXPECT_EQ(h.thread_names(), std::vector<std::string>{"single-instance-window"});
    EXPECT_TRUE(h.calls.empty());
    h.run_thread("single-instance-window");
    EXPECT_EQ(h.calls, std::vector<std::string>{"open_summary force"});
  }
}

TEST(run_events, detached_threads_carry_their_names) {
  std::promise<std::string> name;
  ASSERT_TRUE(runtime::run_events::spawn_detached("startup-window-reveal", [&name] {
                name.set_value(core::thread_name::current());
              }).has_value());
  EXPECT_EQ(name.get_future().get(), "startup-window-reveal");
}

}  // namespace
