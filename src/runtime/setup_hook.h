// The setup hook: run once on the main thread when the main loop is ready, before
// the ready event. It starts everything that needs the running application, in a
// fixed order, so a later step may rely on an earlier one (the boot main window
// exists before the main window's set-up):
//    1 mark setup_start                  10 set up the main window (fatal)
//    2 build the boot main window        11 the assist bar's click-through watch
//    3 the main-thread watch             12 the panel delegate
//    4 meeting-context journals          13 the device id
//    5 Meeting Pi sign-out listener      14 add the launch-at-login plugin
//    6 Lumivar                           15 the meeting detector
//    7 source snapshots                  16 spawn the audio-prewarm task
//    8 the MCP server, when its setting is on
//    9 global shortcuts                  17 mark setup_end
// Each step is a function given by the application; a step left empty belongs to
// a subsystem this build does not have and is skipped.
//
// Failures: a failed boot window (2) ends the hook at once with the fatal message
// "Failed to setup app: {}"; a failed main-window set-up (10) with "Failed to
// setup main window: {}"; the process ends with that message. Shortcut (9) and
// launch-at-login (14) errors are logged and the hook goes on; an unreadable
// device id (13) stores nothing and logs nothing.
//
// Main thread only; blocks only as long as its steps do.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace runtime::setup_hook {

struct Steps {
  std::function<void(std::string_view phase)> mark;
  std::function<Status()> create_boot_main_window;
  std::function<void()> watch_main_thread;
  std::function<void()> start_meeting_context;
  std::function<void()> start_meeting_pi;
  std::function<void()> start_lumivar;
  std::function<void()> start_source_snapshots;
  // Whether the MCP server's setting is on (missing or unreadable: off), and the
  // start, which must not wait for the server.
  std::function<bool()> read_mcp_setting;
  std::function<void()> start_mcp_server;
  std::function<Status()> setup_global_shortcuts;
  std::function<Status()> setup_main_window;
  std::function<void()> start_click_through;
  std::function<Status()> init_panel;
  std::function<Result<std::string>()> read_device_id;
  std::function<void(std::string device_id)> store_device_id;
  std::function<Status()> add_autostart_plugin;
  std::function<void()> start_meeting_detector;
  std::function<void()> spawn_audio_prewarm;
  // Receives the hook's log lines.
  std::function<void(std::string line)> log;
};

// Runs the hook. The error, if any, is the complete fatal message.
Status run(const Steps& steps);

}  // namespace runtime::setup_hook
