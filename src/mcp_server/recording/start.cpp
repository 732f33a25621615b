// start_meeting and the assist bar it shows first.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "logging/logging.h"
#include "mcp_server/live/cache.h"
#include "mcp_server/modes/common.h"
#include "mcp_server/recording/limits.h"
#include "mcp_server/recording/tools.h"
#include "platform/desktop/desktop.h"
#include "window/links.h"
#include "window/show_main.h"

namespace mcp_server::recording {

namespace {

constexpr std::string_view assist_bar_label = "main";

// Shows the bar through the window module, which checks the sign-in first;
// answers its error text.
Status open_assist_bar(const tools::App& app, bool always_on_top) {
  if (app.desktop == nullptr) return error("the application has no windows");
  return core::async::runtime()
      .spawn(window::show_main_window(app.desktop, always_on_top, /*start_capture=*/true,
                                      window::links::current()))
      .wait();
}

}  // namespace

void show_assist_bar(const tools::App& app) {
  std::optional<platform::desktop::WindowInfo> bar;
  if (app.desktop != nullptr) bar = app.desktop->find_window(assist_bar_label);
  if (bar.has_value() && bar->visible) return;
  const bool always_on_top = bar.has_value() ? bar->always_on_top : true;
  if (Status shown = open_assist_bar(app, always_on_top); !shown.has_value()) {
    logging::write("[MCP] show assist bar failed: {}", shown.error());
  }
  std::this_thread::sleep_for(limits().after_bar);
}

tools::Answer start_meeting(const StartArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "start_meeting";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, tool, {"recording:control"}, start)) {
    return *refused;
  }
  // No answer from the interface is no refusal: the start goes ahead.
  if (const std::optional<live::MeetingState> state = live::current_state(request.app);
      state.has_value() && state->conversation_id.has_value()) {
    tools::record(*client, tool, "already_recording", start);
    return fail("already_recording", std::string("A meeting is already ") +
                                         (state->paused ? "paused" : "recording") + ".");
  }
  const std::shared_ptr<platform::desktop::Desktop>& desktop = request.app.desktop;
  if (args.mode_id.has_value()) {
    const Result<std::optional<std::string>> mode = modes::mode_name(request.app, *args.mode_id);
    if (!mode.has_value()) return fail("failed", "Brisvale could not read the modes.");
    if (!mode->has_value()) return fail("not_found", "No mode with that id.");
    if (desktop != nullptr) {
      (void)desktop->emit("mcp:set-meeting-mode", nlohmann::json(*args.mode_id).dump());
    }
  }
  show_assist_bar(request.app);
  if (desktop != nullptr) (void)desktop->emit("request-start-capture", R"({"trigger":"mcp"})");

  const std::optional<live::MeetingState> started = live::wait_for_state(
      [](const live::MeetingState& state) { return state.conversation_id.has_value(); },
      limits().start);
  if (!started.has_value()) {
    tools::record(*client, tool, "not_started", start);
    return fail("not_started",
                "Brisvale did not start recording. A missing microphone permission or a "
                "connection problem can cause this; Brisvale shows the reason.");
  }
  notice(request.app, *client, "Started recording a meeting.");
  tools::record(*client, tool, "ok", start);
  return tools::structured(state_object(*started));
}

}  // namespace mcp_server::recording
