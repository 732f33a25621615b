// Start-up, sign-out and exit of the agent tabs, and the clean-up of the agent
// work folder.
//
// initialize() (setup hook, main thread) warms the login-shell PATH, starts the
// thread "lumivar-startup-cleanup" (work_dir() waits for it) and listens to
// "auth:logged_out": every tab ends, the in-app browser closes, media addresses
// are forgotten, and a thread clears the work folder's "profiles" folder. on_exit() (run-event
// handler on Exit, main thread) ends every tab and removes the meeting data once.
//
// Threads: initialize() returns at once and on_exit() after one removal pass
// (killing only signals);
// remove_meeting_files() blocks (retries a second apart) and runs on threads of
// its own.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/desktop/desktop.h"

namespace lumivar {

class LumivarState;

// Names inside the work folder: the folder cleared at sign-out, and the empty
// marker file that says an earlier removal of it failed.
inline constexpr const char* profiles_folder = "profiles";
inline constexpr const char* profiles_marker = "profiles.remove";

struct RemovalOptions {
  int attempts = 5;
  std::chrono::milliseconds pause{1000};
  // Where to look; none: term::work_dir_unchecked().
  std::optional<std::filesystem::path> work_folder;
};

// Clears the work folder: its meeting data and, with `with_profiles`, its
// "profiles" folder (retried, then logged and remembered by the marker file for
// the next start).
void remove_meeting_files(bool with_profiles, const RemovalOptions& options = {});

// The start-up hook; listens on `desktop` for the sign-out.
void initialize(platform::desktop::Desktop& desktop, std::shared_ptr<LumivarState> state);

// The sign-out handler: every tab ends and running compactions stop (waited
// for at most 2 s), the in-app browser closes everything (on `desktop`), media
// tokens are forgotten, the clean-up thread starts.
void on_signed_out(LumivarState& state, platform::desktop::Desktop& desktop);

// The exit hook: every tab ends, running compactions stop (waited for at most
// 2 s), then one pass removes the meeting data.
void on_exit(LumivarState& state);

}  // namespace lumivar
