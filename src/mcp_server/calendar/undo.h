// The Undo offer after a client created a calendar event: a notice naming the
// event with an "Undo" button for 60 s, a one-time listener for the button's
// application event "mcp:calendar-undo:<id>", and a task that deletes the event
// (and its record) when the button is pressed in time.
//
//   offer_undo(app, client, event_id, title, starts);   // returns at once
//
// The listener takes the signal's sending end out of a mutex-guarded slot, so
// at most one press counts; the task removes the listener when the offer ends.
// Nothing is reported back to the tool: the outcome goes to the log
// ("[MCP] calendar undo: deleted" or "... failed"), and, for tests, to
// UndoOptions::done.
//
// Threads: offer_undo() may be called from any thread and never blocks; the
// listener runs on the thread that emits the event, the task on the process's
// async runtime and its record removal on the blocking pool.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "mcp_server/auth.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::calendar {

// "mcp:calendar-undo:" and the event id without every character that is not an
// ASCII letter or digit.
std::string undo_event_name(std::string_view event_id);

enum class UndoOutcome {
  expired,  // the offer ran out (or could not be heard) without a press
  deleted,  // pressed in time: the event is deleted at Google
  failed,   // pressed in time, but the deletion failed
};

struct UndoOptions {
  std::chrono::steady_clock::duration window = std::chrono::seconds{60};
  // Called on the runtime once the offer has ended. Empty: nothing.
  std::function<void(UndoOutcome)> done;
};

void offer_undo(const tools::App& app, const auth::AuthedClient& client, std::string event_id,
                std::string title, std::string starts, UndoOptions options = {});

}  // namespace mcp_server::calendar
