// The handlers start-up hands to the desktop layer, besides the IPC handler:
//   ready        marks the milestone; unless the launch came from launch at login,
//                builds the summary window on the thread "startup-window-builder"
//                (when none exists) and, 5 s after ready, asks the main thread to
//                reveal it (thread "startup-window-reveal"); the reveal does not
//                wait for the build.
//   exit         shuts down the Meeting Pi workers, then lets Lumivar close its
//                tabs, then flushes crash reporting.
//   window event the summary window's close button hides it instead (the window
//                and its page stay alive); the main window losing the focus stops
//                every keyboard window movement; everything else is ignored.
//   second launch a fresh relaunch request switches detailed logging on (and the
//                audio log says so); then the summary window is opened with force
//                on the thread "single-instance-window". The launch's arguments
//                and working directory reach `on_second_launch` for deep links.
// A named thread that cannot be started is logged as "[thread-lifecycle]
// spawn_failed role={} error={}" and its work dropped.
//
// The handlers are stateless: what they act through is a Hooks value, filled by
// the application with the real window and subsystem calls (an empty hook belongs
// to a subsystem this build does not have and is skipped). Ready, exit, window
// events and second launches run on the main thread; their slow work runs on the
// named threads.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "platform/desktop/desktop.h"

namespace runtime::run_events {

// Labels the handlers compare exactly.
inline constexpr std::string_view summary_label = "summary";
inline constexpr std::string_view main_label = "main";

// How long after ready the summary window is revealed.
inline constexpr std::chrono::seconds reveal_delay{5};

// Starts a thread named `name` running `body`, not joined; answers why not.
using SpawnThread = std::function<Status(std::string name, std::function<void()> body)>;

// A detached thread carrying the name.
Status spawn_detached(std::string name, std::function<void()> body);

struct Hooks {
  // Required for ready, window events and second launches.
  std::shared_ptr<platform::desktop::Desktop> desktop;
  // Whether the launch came from launch at login.
  bool autostart = false;
  std::function<void(std::string_view phase)> mark;
  // Window layer: build the summary window; reveal it (run on the main thread);
  // open it with force.
  std::function<Status()> create_summary;
  std::function<void()> reveal_summary;
  std::function<void()> open_summary_forced;
  // Keyboard window movement: stop every direction.
  std::function<void()> stop_all_move_windows;
  // Exit, in this order.
  std::function<void()> shutdown_meeting_pi;
  std::function<void()> lumivar_on_exit;
  std::function<void()> flush_crash_reporting;
  // Second launch: whether a fresh relaunch request just switched detailed
  // logging on, and the audio log's line.
  std::function<bool()> enable_from_relaunch_request;
  std::function<void(std::string line)> write_audio;
  // What a second launch handed over (its arguments, program path first, and its
  // working directory), for the deep-link handler.
  std::function<void(const std::vector<std::string>& args, const std::string& working_dir)>
      on_second_launch;
  std::function<void(std::string line)> log;
  SpawnThread spawn = spawn_detached;
  // Paces the reveal thread's wait.
  const core::clock::Clock* clock = &core::clock::system_clock();
};

void on_ready(const Hooks& hooks);
void on_exit(const Hooks& hooks);
// Answers true when a close request is refused.
bool on_window_event(const Hooks& hooks, const platform::desktop::WindowEvent& event);
void on_second_launch(const Hooks& hooks, const std::vector<std::string>& args,
                      const std::string& working_dir);

}  // namespace runtime::run_events
