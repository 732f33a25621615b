/*
 * Reacts to the application's lifecycle by calling through the hooks it is given, keeping no state
 * between calls. Ready and second launches pass their slow work through spawn_or_log() to named
 * threads, whose bodies capture by value what they use, because the handler does not wait for
 * them. Exit and window events are handled entirely on the calling thread.
 */
#include "runtime/run_events.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>
#include <utility>

#include "core/thread_name.h"
#include "window/plugin_window.h"

namespace runtime::run_events {
namespace {

void log(const Hooks& hooks, std::string line) {
  if (hooks.log) hooks.log(std::move(line));
}

void spawn_or_log(const Hooks& hooks, std::string role, std::function<void()> body) {
  // role is copied because the failure line still needs it; body is moved, so a failed start
  // cannot be retried from here.
  Status started = hooks.spawn(role, std::move(body));
  if (!started.has_value()) {
    log(hooks,
        fmt::format("[thread-lifecycle] spawn_failed role={} error={}", role, started.error()));
  }
}

}  // namespace

Status spawn_detached(std::string name, std::function<void()> body) {
  try {
    // Detached at once, because destroying a std::thread that is still joinable ends the process.
    core::thread_name::spawn(std::move(name), std::move(body)).detach();
  } catch (const std::system_error& e) {
    return error(e.what());
  }
  return {};
}

void on_ready(const Hooks& hooks) {
  if (hooks.mark) hooks.mark("ready");
  if (hooks.autostart) return;
  // The thread's own copy of hooks also shares ownership of the desktop, which therefore outlives
  // the handler's return.
  spawn_or_log(hooks, "startup-window-builder", [hooks] {
    if (hooks.desktop->find_window(summary_label).has_value()) return;
    if (!hooks.create_summary) return;
    if (Status created = hooks.create_summary(); !created.has_value()) {
      log(hooks, fmt::format("Failed to create summary window on Ready: {}", created.error()));
    }
  });
  spawn_or_log(hooks, "startup-window-reveal", [hooks] {
    hooks.clock->sleep_for(reveal_delay);
    if (!hooks.reveal_summary) return;
    (void)hooks.desktop->post_to_main([reveal = hooks.reveal_summary] { reveal(); });
  });
}

void on_exit(const Hooks& hooks) {
  if (hooks.shutdown_meeting_pi) hooks.shutdown_meeting_pi();
  if (hooks.lumivar_on_exit) hooks.lumivar_on_exit();
  if (hooks.flush_crash_reporting) hooks.flush_crash_reporting();
}

bool on_window_event(const Hooks& hooks, const platform::desktop::WindowEvent& event) {
  using Kind = platform::desktop::WindowEventKind;
  if (event.label == summary_label && event.kind == Kind::close_requested) {
    (void)hooks.desktop->hide(summary_label);
    return true;
  }
  if (event.label == main_label && event.kind == Kind::close_requested) {
    return window::plugin_window::refuse_close_and_tell_page(*hooks.desktop, main_label);
  }
  if (event.label == main_label && event.kind == Kind::unfocused) {
    if (hooks.stop_all_move_windows) hooks.stop_all_move_windows();
  }
  // Also reached after the main window loses the focus: movement is stopped, but the event is not
  // reported as refused.
  return false;
}

void on_second_launch(const Hooks& hooks, const std::vector<std::string>& args,
                      const std::string& working_dir) {
  // The order of the tests matters: the relaunch request is handled for its effect even when
  // write_audio is empty, and only the log line is then left out.
  if (hooks.enable_from_relaunch_request && hooks.enable_from_relaunch_request() &&
      hooks.write_audio) {
    hooks.write_audio("[audio-diag] detailed_log_enabled source=relaunch");
  }
  if (hooks.on_second_launch) hooks.on_second_launch(args, working_dir);
  spawn_or_log(hooks, "single-instance-window", [open = hooks.open_summary_forced] {
    if (open) open();
  });
}

}  // namespace runtime::run_events
