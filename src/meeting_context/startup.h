// The journals at start-up: the files an earlier run left are deleted at launch,
// and every journal (sessions, files, ended keys) again at each sign-out, for as
// long as the application runs.
#pragma once
#include <functional>
#include <memory>
#include <string_view>

#include "meeting_context/journal.h"
#include "platform/desktop/desktop.h"

namespace meeting_context {

// Emitted by both sign-out paths; its payload is ignored.
inline constexpr std::string_view logged_out_event = "auth:logged_out";

// Runs a job away from the emitting thread (the clean-up waits for the journal
// lock, which an append may hold for a large write).
using Background = std::function<void(std::function<void()> job)>;

// The process runtime's task, running the job on the blocking pool.
Background blocking_pool_background();

// Clears the journals now, on the calling thread, and registers the sign-out
// listener, which clears them through `background`. Answers the listener's id.
platform::desktop::ListenerId start(platform::desktop::Desktop& desktop,
                                    std::shared_ptr<MeetingContextJournalState> state,
                                    Background background = blocking_pool_background());

}  // namespace meeting_context
