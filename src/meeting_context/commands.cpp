/*
 * Moves the journal operations off the calling coroutine: a command checks its input first, then
 * moves its arguments into a job and awaits it through on_pool(). Inside the job the current
 * user's scope is looked up and handed to the operation together with the shared state. Errors
 * from the check, the scope lookup and the operation reach the caller unchanged; on_pool() adds
 * its own text just for a job that did not finish.
 */
#include "meeting_context/commands.h"

#include <utility>

#include "core/blocking_pool.h"
#include "meeting_context/files.h"
#include "meeting_context/persistence.h"

namespace meeting_context::commands {

namespace {

// The operation's own result, kept apart from a job that did not finish.
template <class T>
struct Finished {
  T result;
};

// T appears only in the return type, so callers have to name it. `unfinished` is a view that is
// read after the co_await, so its text must outlive the wait; string literals and constants do.
template <class T, class F>
boost::asio::awaitable<T> on_pool(F job, std::string_view unfinished) {
  auto wrapped = [job = std::move(job)]() mutable { return Finished<T>{job()}; };
  auto done = co_await core::async::run_blocking(std::move(wrapped));
  // Looks at the job, not at the operation: an append refused with "meeting context storage is
  // full" still has a value here, and its error travels inside done->result.
  if (!done.has_value()) co_return error(std::string(unfinished));
  co_return std::move(done->result);
}

constexpr std::string_view task_unfinished = "meeting context task did not complete";

}  // namespace

boost::asio::awaitable<Result<JournalAppendResult>> append_meeting_context_journal(
    std::shared_ptr<MeetingContextJournalState> state, JournalAppendInput input) {
  // Must run before `input` is moved into the job; refused input never takes up a pool thread.
  if (Status valid = validate_append_input(input); !valid.has_value()) {
    co_return error(valid.error());
  }
  // The job owns the state and the input, so both stay valid for as long as it runs. The
  // spelled-out return type lets the macro's early error and the operation's result leave through
  // the same type.
  auto job = [state = std::move(state), input = std::move(input)]() -> Result<JournalAppendResult> {
    BV_ASSIGN_OR_RETURN(const std::string owner, current_user_scope(state->app()));
    return append_events(*state, input, owner);
  };
  co_return co_await on_pool<Result<JournalAppendResult>>(std::move(job), task_unfinished);
}

boost::asio::awaitable<Result<JournalDeltaResult>> read_meeting_context_delta(
    std::shared_ptr<MeetingContextJournalState> state, JournalDeltaInput input) {
  if (Status valid = validate_delta_input(input); !valid.has_value()) {
    co_return error(valid.error());
  }
  auto job = [state = std::move(state), input = std::move(input)]() -> Result<JournalDeltaResult> {
    BV_ASSIGN_OR_RETURN(const std::string owner, current_user_scope(state->app()));
    // read_delta_for_kind() compares this scope with the signed-in user again under the lock and
    // once more after reading, so a change of user in between ends in "Unauthorized" instead of
    // text.
    return read_delta_for_kind(*state, input, owner, ExpectedKind::any);
  };
  co_return co_await on_pool<Result<JournalDeltaResult>>(std::move(job), task_unfinished);
}

boost::asio::awaitable<Status> end_meeting_context_journal(
    std::shared_ptr<MeetingContextJournalState> state, std::string meeting_id,
    std::string journal_id, std::optional<std::string> resume_state) {
  if (Status valid = validate_ids(meeting_id, journal_id); !valid.has_value()) {
    co_return error(valid.error());
  }
  auto job = [state = std::move(state), meeting_id = std::move(meeting_id),
              journal_id = std::move(journal_id),
              resume_state = std::move(resume_state)]() -> Status {
    BV_ASSIGN_OR_RETURN(const std::string owner, current_user_scope(state->app()));
    return end_journal(*state, owner, meeting_id, journal_id, resume_state);
  };
  co_return co_await on_pool<Status>(std::move(job), task_unfinished);
}

boost::asio::awaitable<Result<std::optional<std::string>>> restore_meeting_context_journal(
    std::shared_ptr<MeetingContextJournalState> state, std::string meeting_id,
    std::string journal_id) {
  if (Status valid = validate_ids(meeting_id, journal_id); !valid.has_value()) {
    co_return error(valid.error());
  }
  auto job = [state = std::move(state), meeting_id = std::move(meeting_id),
              journal_id = std::move(journal_id)]() -> Result<std::optional<std::string>> {
    BV_ASSIGN_OR_RETURN(const std::string owner, current_user_scope(state->app()));
    return persistence::restore(*state, meeting_id, journal_id, owner);
  };
  // An empty optional is a success and stays distinct from an error, since on_pool() passes the
  // whole Result through.
  co_return co_await on_pool<Result<std::optional<std::string>>>(
      std::move(job), "meeting context restore did not complete");
}

}  // namespace meeting_context::commands
