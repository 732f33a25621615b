/*
 * Ties the agent tabs and their work folder to start-up, sign-out and exit. Start-up and sign-out
 * hand the removal to detached threads because it sleeps between attempts, while exit makes a
 * single pass on the calling thread. A marker file carries a failed removal of the profiles folder
 * over to the next start, which then clears that folder as well as the meeting data.
 */
#include "lumivar/term/lifecycle.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_modes.h"
#include "core/thread_name.h"
#include "logging/logging.h"
#include "lumivar/context/files.h"
#include "lumivar/files/media.h"
#include "lumivar/term/env_path.h"
#include "lumivar/term/state.h"
#include "lumivar/term/work_dir.h"
#include "lumivar/web/browser.h"

namespace lumivar {
namespace fs = std::filesystem;

namespace {

// ["a", "b"]: the paths quoted, separated by commas, in square brackets.
std::string path_list(const std::vector<fs::path>& paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + paths[i].string() + "\"";
  }
  return out + "]";
}

void start_unnamed(std::function<void()> body, std::string_view role) {
  // The std::thread constructor throws when no thread can be created; caught here, that ends in a
  // log line instead of an exception in the sign-out handler.
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    logging::write("[thread-lifecycle] spawn_failed role={} error={}", role, e.what());
  }
}

}  // namespace

void remove_meeting_files(bool with_profiles, const RemovalOptions& options) {
  fs::path work;
  if (options.work_folder) {
    work = *options.work_folder;
  } else if (Result<fs::path> dir = term::work_dir_unchecked(); dir.has_value()) {
    work = *dir;
  } else {
    return;
  }
  for (int attempt = 1;; ++attempt) {
    std::vector<fs::path> left = context::remove_meeting_data(work);
    const fs::path profiles = work / profiles_folder;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link named "profiles" still counts
    // as present, and remove_all then deletes the link, not its target.
    if (with_profiles && fs::exists(fs::symlink_status(profiles, ec))) {
      fs::remove_all(profiles, ec);
      if (ec) left.push_back(profiles);
    }
    if (left.empty()) {
      // The marker goes only after a pass that left nothing behind; removing it earlier would lose
      // the reminder if this pass failed.
      if (with_profiles) fs::remove(work / profiles_marker, ec);
      return;
    }
    // Tested after the pass, so even `attempts` of 0 gives one. With the default 5 there are four
    // pauses, and the fifth failure writes the marker and gives up.
    if (attempt >= options.attempts) {
      if (with_profiles) {
        const fs::path marker = work / profiles_marker;
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                              core::private_file_mode);
        if (fd >= 0) ::close(fd);
      }
      if (logging::enabled()) {
        logging::write("lumivar: could not remove {}; the next start removes them",
                       path_list(left));
      }
      return;
    }
    std::this_thread::sleep_for(options.pause);
  }
}

void initialize(platform::desktop::Desktop& desktop, std::shared_ptr<LumivarState> state) {
  env_path::warm();
  term::begin_startup_cleanup();
  try {
    core::thread_name::spawn("lumivar-startup-cleanup", [guard = term::StartupCleanup()] {
      bool marked = false;
      // work_dir() waits for this very thread, so the thread has to use the unchecked form or it
      // would wait for itself.
      if (Result<fs::path> dir = term::work_dir_unchecked(); dir.has_value()) {
        std::error_code ec;
        marked = fs::exists(*dir / profiles_marker, ec);
      }
      remove_meeting_files(marked);
      (void)guard;
    }).detach();
  } catch (const std::system_error& e) {
    // The discarded work took its guard along: work_dir() no longer waits.
    logging::write("[thread-lifecycle] spawn_failed role=lumivar-startup-cleanup error={}",
                   e.what());
  }
  // The listener shares ownership of the state but holds `desktop` by reference, so the desktop
  // must outlive the listener.
  desktop.listen("auth:logged_out",
                 [state = std::move(state), &desktop](const platform::desktop::Event&) {
                   on_signed_out(*state, desktop);
                 });
}

void on_signed_out(LumivarState& state, platform::desktop::Desktop& desktop) {
  state.shutdown_all();
  web::close_all(desktop);
  media::forget_all();
  start_unnamed([] { remove_meeting_files(true); }, "lumivar-signout-cleanup");
}

void on_exit(LumivarState& state) {
  state.shutdown_all();
  // One pass without retries: the process is ending.
  if (Result<fs::path> dir = term::work_dir_unchecked(); dir.has_value()) {
    (void)context::remove_meeting_data(*dir);
  }
}

}  // namespace lumivar
