// The journal's IPC commands: append events, read from a byte offset, end a
// journal and restore one from its snapshot. Each checks its input, takes the
// signed-in user's owner scope and runs the journal operation on the blocking
// pool; they do not check the calling window. A blocking job that does not
// finish answers "meeting context task did not complete" ("meeting context
// restore did not complete" for the restore).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "meeting_context/journal.h"

namespace meeting_context::commands {

boost::asio::awaitable<Result<JournalAppendResult>> append_meeting_context_journal(
    std::shared_ptr<MeetingContextJournalState> state, JournalAppendInput input);

boost::asio::awaitable<Result<JournalDeltaResult>> read_meeting_context_delta(
    std::shared_ptr<MeetingContextJournalState> state, JournalDeltaInput input);

boost::asio::awaitable<Status> end_meeting_context_journal(
    std::shared_ptr<MeetingContextJournalState> state, std::string meeting_id,
    std::string journal_id, std::optional<std::string> resume_state);

boost::asio::awaitable<Result<std::optional<std::string>>> restore_meeting_context_journal(
    std::shared_ptr<MeetingContextJournalState> state, std::string meeting_id,
    std::string journal_id);

}  // namespace meeting_context::commands
