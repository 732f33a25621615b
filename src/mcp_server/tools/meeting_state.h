// Asks the web interface for its meeting state: a one-time listener for
// "meeting-state-changed" is registered first, then "query-meeting-state" is
// emitted with a null payload to every listener, and the caller's thread waits
// at most 2 s (counted from after the emit) for the answer. The payload is
// answered parsed as JSON (of any kind); nothing when the emit fails, when no
// answer comes in time, or when its payload is not JSON. Any
// "meeting-state-changed" that arrives in the window counts, so one event
// answers every query waiting at that moment. The listener is removed before
// the call returns, whatever the outcome.
//
// Threads: BLOCKING (up to the wait) — call it from a tool thread, never from
// the async runtime or the desktop's main thread. Any number of calls may run
// at once, each with its own listener.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mcp_server/tools/frame.h"
#include "platform/desktop/desktop.h"

namespace mcp_server::tools {

inline constexpr std::string_view query_state_event = "query-meeting-state";
inline constexpr std::string_view state_changed_event = "meeting-state-changed";
inline constexpr std::chrono::milliseconds meeting_state_wait{2'000};

// The three event calls the query makes; over a Desktop by events_of().
struct EventCalls {
  std::function<platform::desktop::ListenerId(std::string, platform::desktop::EventListener)>
      listen;
  std::function<void(platform::desktop::ListenerId)> unlisten;
  std::function<Status(std::string_view, std::string)> emit;
};

// The calls of `desktop` (not null), which the returned functions keep alive.
EventCalls events_of(std::shared_ptr<platform::desktop::Desktop> desktop);

// The interface's meeting state, waiting at most `wait` after the emit.
std::optional<nlohmann::json> query_meeting_state(const EventCalls& events,
                                                  std::chrono::milliseconds wait);

// The same through app.desktop with the 2 s wait; nothing at once without a desktop.
std::optional<nlohmann::json> query_meeting_state(const App& app);

}  // namespace mcp_server::tools
