// The process-wide copy of the web interface's meeting state and the change
// counter that wakes the tools waiting on it. The interface reports its state
// with "meeting-state-changed" events; start() installs the one listener that
// keeps the copy, and the transcript writes of the user database raise the
// counter while the MCP server runs (db/user_db/conversations/change_hook.h).
//
// A copy with no state known (nothing heard since the process started) differs
// from a known state without a meeting; once known it never becomes unknown
// again. While nothing is known, current_state() asks the interface with
// "query-meeting-state" and waits up to 2 s for its answer
// (tools::query_meeting_state).
//
//   live::start(app);                      // the server start
//   auto state = live::current_state(app);  // a tool, on its own thread
//   auto done = live::wait_for_state([](const MeetingState& s) { return s.paused; }, 5s);
//   live::stop();                          // the server stop
//
// Threads: everything may be called from any thread. current_state() and
// wait_for_state() block the calling thread (a tool thread, never the main loop
// or the async runtime). The state lock is held only to copy, compare or store
// the state, and released before the counter is signalled.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "mcp_server/live/changes.h"
#include "mcp_server/live/state.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::live {

inline constexpr std::string_view state_event = "meeting-state-changed";

// The counter raised by every state change and, while the server runs, every
// transcript write.
ChangeCounter& changes();

// The server start: marks the server as running, lets transcript writes signal
// and, the first time only, registers the state listener on app.desktop (it
// stays for the life of the process, so the copy follows the interface while the
// server is off too).
void start(const tools::App& app);
// The server stop: transcript writes no longer signal; state events still count.
void stop();
// Whether the server runs (between start() and stop()).
bool enabled();

// Stores `state` and signals the counter, unless the known state equals it.
void set_state(MeetingState state);
// Signals the counter while the server runs; does nothing otherwise.
void notify_changed();
// A copy of the known state, or none while nothing is known.
std::optional<MeetingState> snapshot();

// The known state; while none is known, the interface's answer to
// "query-meeting-state" (which is then stored), or none when it does not answer
// within 2 s.
std::optional<MeetingState> current_state(const tools::App& app);

// Waits until a known state satisfies `accept` (answering it) or `limit` passes
// (none). Looks at the copy at once and after every signal; never asks the
// interface.
std::optional<MeetingState> wait_for_state(const std::function<bool(const MeetingState&)>& accept,
                                           std::chrono::milliseconds limit);

// For tests: forgets the state, stops, removes the listener so that the next
// start() registers it again (on the next test's desktop).
void reset_for_tests();

}  // namespace mcp_server::live
