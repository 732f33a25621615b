// The event bus's page commands: a page emits with "plugin:event|emit"
// {event, payload} and "plugin:event|emit_to" {target, event, payload}. They are
// rows of the command table like every other command, so the router's browser
// guard, the grants check (the "core:event" permission) and its timing apply to
// them: a page without the grant (the in-app browser, a capture overlay) cannot
// emit. A missing or null payload is JSON null.
//
// Threads: the main thread (synchronous rows). Failures are the desktop layer's
// texts ("event name is empty", "the main loop has ended").
//
//   ipc::sync<"plugin:event|emit", &ipc::event_commands::emit>(
//       ipc::injected, ipc::injected, ipc::key("event"), ipc::key("payload")),
#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.h"
#include "ipc/command.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace ipc::event_commands {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;

// plugin:event|emit: to every app page, listeners first.
Status emit(DesktopPtr desktop, CallingWindow caller, std::string event,
            std::optional<nlohmann::json> payload);

// plugin:event|emit_to: to the app pages with that label or in the window with it.
Status emit_to(DesktopPtr desktop, CallingWindow caller, std::string target, std::string event,
               std::optional<nlohmann::json> payload);

// The two rows, for tables that serve pages' events (the application's, tests').
inline constexpr auto emit_row =
    sync<"plugin:event|emit", &emit>(injected, injected, key("event"), key("payload"));
inline constexpr auto emit_to_row = sync<"plugin:event|emit_to", &emit_to>(
    injected, injected, key("target"), key("event"), key("payload"));

}  // namespace ipc::event_commands
