/*
 * Walks a table of optional functions in a fixed order on the calling thread. Steps without a
 * result go through call_if(); those that return a Status are tested in place, and a failure is
 * either returned as a finished message or logged. The sign-out listeners are the one step not
 * taken from the table, so they are registered whichever functions are empty. A fatal failure
 * returns at once and undoes none of the steps already run.
 */
#include "runtime/setup_hook.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "auth/flows/account.h"
#include "db/user_db/connection.h"
#include "mcp_server/auth.h"
#include "rag/lifecycle.h"
#include "window/summary.h"

namespace runtime::setup_hook {
namespace {

// F is any callable that can be tested for being empty and called without arguments, such as a
// std::function.
template <class F>
void call_if(const F& step) {
  if (step) step();
}

void log(const Steps& steps, std::string line) {
  if (steps.log) steps.log(std::move(line));
}

// The sign-out teardown's steps of the subsystems this build has, and the
// teardown as the session checks' end of an expired session. Once per process:
// the teardown runs each registered listener at its own step.
void register_sign_out_steps() {
  // A second run() in the same process adds no second set of listeners. If the body throws,
  // call_once leaves the flag unset and the next call runs it again.
  static std::once_flag registered;
  std::call_once(registered, [] {
    namespace account = auth::flows::account;
    account::install();
    (void)account::add_teardown_listener(
        account::TeardownStep::reset_retrieval,
        [](platform::desktop::Desktop&) { rag::commands::reset_rag_state(); });
    (void)account::add_teardown_listener(
        account::TeardownStep::drop_read_connection,
        [](platform::desktop::Desktop&) { db::user_db::connection::invalidate_user_read_conn(); });
    (void)account::add_teardown_listener(
        account::TeardownStep::clear_mcp_tokens,
        [](platform::desktop::Desktop&) { mcp_server::auth::invalidate(); });
    (void)account::add_teardown_listener(
        account::TeardownStep::end_meeting,
        [](platform::desktop::Desktop& app) { window::end_meeting_for_sign_out(app); });
  });
}

}  // namespace

Status run(const Steps& steps) {
  if (steps.mark) steps.mark("setup_start");

  if (steps.create_boot_main_window) {
    if (Status built = steps.create_boot_main_window(); !built.has_value()) {
      return error(fmt::format("Failed to setup app: {}", built.error()));
    }
  }
  call_if(steps.watch_main_thread);
  call_if(steps.start_meeting_context);
  call_if(steps.start_meeting_pi);
  register_sign_out_steps();
  call_if(steps.start_lumivar);
  call_if(steps.start_source_snapshots);
  // The setting is read only when there is a start function to act on it.
  if (steps.read_mcp_setting && steps.start_mcp_server && steps.read_mcp_setting()) {
    steps.start_mcp_server();
  }
  if (steps.setup_global_shortcuts) {
    if (Status shortcuts = steps.setup_global_shortcuts(); !shortcuts.has_value()) {
      log(steps, fmt::format("Failed to setup global shortcuts: {}", shortcuts.error()));
    }
  }
  if (steps.setup_main_window) {
    if (Status set_up = steps.setup_main_window(); !set_up.has_value()) {
      return error(fmt::format("Failed to setup main window: {}", set_up.error()));
    }
  }
  call_if(steps.start_click_through);
  if (steps.init_panel) {
    if (Status panel = steps.init_panel(); !panel.has_value()) {
      // Fatal, with the same opening words as a failed boot window, so only the error text after
      // them tells the two apart.
      return error(fmt::format("Failed to setup app: {}", panel.error()));
    }
  }
  if (steps.read_device_id) {
    // The id is read even when nothing can store it; the value is then dropped.
    Result<std::string> id = steps.read_device_id();
    if (id.has_value() && steps.store_device_id) steps.store_device_id(std::move(*id));
  }
  if (steps.add_autostart_plugin) {
    if (Status added = steps.add_autostart_plugin(); !added.has_value()) {
      log(steps, fmt::format("Failed to initialize autostart plugin: {}", added.error()));
    }
  }
  call_if(steps.start_meeting_detector);
  call_if(steps.spawn_audio_prewarm);

  // Not reached after a fatal failure, so a hook that ended early leaves setup_start without
  // setup_end.
  if (steps.mark) steps.mark("setup_end");
  return {};
}

}  // namespace runtime::setup_hook
