// The event bus's page commands: a page emits with "plugin:event|emit"
// {event, payload} and "plugin:event|emit_to" {target, event, payload}, and says
// which events it hears with "plugin:event|listen" {event} and
// "plugin:event|unlisten" {event} (one call per name: the page's bridge keeps its
// own handlers and asks for a name while it has one for it). An event reaches a
// page only while the page listens to its name (EventSubscriptions,
// platform/desktop/ipc.h). They are rows of the command table like every other
// command, so the router's browser guard, the grants check (the "core:event"
// permission) and its timing apply to them: a page without the grant (the in-app
// browser, a capture overlay) can neither emit nor listen. A missing or null
// payload is JSON null.
//
// Threads: the main thread (synchronous rows). Failures are the desktop layer's
// texts ("event name is empty", "the main loop has ended"), and "the calling page
// takes no events" for a listen from a caller that has no subscriptions.
//
//   ipc::sync<"plugin:event|emit", &ipc::event_commands::emit>(
//       ipc::injected, ipc::injected, ipc::key("event"), ipc::key("payload")),
#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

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

// plugin:event|listen: the calling page hears `event` from now on, until it
// unlistens or loads another document. Events emitted before are not replayed.
Status listen(CallingPage page, std::string event);

// plugin:event|unlisten: the calling page no longer hears `event`.
Status unlisten(CallingPage page, std::string event);

// The rows, for tables that serve pages' events (the application's, tests').
inline constexpr auto emit_row =
    sync<"plugin:event|emit", &emit>(injected, injected, key("event"), key("payload"));
inline constexpr auto emit_to_row = sync<"plugin:event|emit_to", &emit_to>(
    injected, injected, key("target"), key("event"), key("payload"));
inline constexpr auto listen_row = sync<"plugin:event|listen", &listen>(injected, key("event"));
inline constexpr auto unlisten_row =
    sync<"plugin:event|unlisten", &unlisten>(injected, key("event"));

// All four, as a table of its own or for std::tuple_cat into another.
struct EventRows {
  static constexpr auto rows = std::tuple{emit_row, emit_to_row, listen_row, unlisten_row};
};

}  // namespace ipc::event_commands
