// The owner look-up, the end of a journal and the clean-up of every journal.
#include "logging/logging.h"
#include "meeting_context/files.h"
#include "meeting_context/journal.h"
#include "meeting_context/persistence.h"
#include "meeting_context/stray_files.h"

namespace meeting_context {

// The scope is read before the mutex because the key is built from it, then checked again once the
// mutex is held, since the user can change during the wait. The answer holds copies, so it stays
// valid after the guard lets go of the session.
Result<ContextOwner> meeting_context_owner(MeetingContextJournalState& state,
                                           std::string_view meeting_id,
                                           std::string_view journal_id) {
  BV_TRY(validate_ids(meeting_id, journal_id));
  BV_ASSIGN_OR_RETURN(const std::string owner, current_user_scope(state.app()));
  const std::string key = journal_key(owner, meeting_id, journal_id);
  BV_ASSIGN_OR_RETURN(MeetingContextJournalState::Guard guard, state.lock());
  BV_TRY(verify_user_scope(state.app(), owner));
  BV_ASSIGN_OR_RETURN(JournalSession* const session,
                      owned_journal_session(guard.writer(), key, owner, ExpectedKind::any));
  BV_TRY(verify_user_scope(state.app(), owner));
  return ContextOwner{session->owner_scope, session->kind};
}

Status end_journal(MeetingContextJournalState& state, std::string_view owner_scope,
                   std::string_view meeting_id, std::string_view journal_id,
                   const std::optional<std::string>& resume_state) {
  const App& app = state.app();
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, journal_directory(app));
  const std::string key = journal_key(owner_scope, meeting_id, journal_id);
  const std::filesystem::path path = journal_path(folder, key);
  BV_ASSIGN_OR_RETURN(MeetingContextJournalState::Guard guard, state.lock());
  JournalWriter& writer = guard.writer();
  BV_TRY(verify_user_scope(app, owner_scope));
  // Without an open session there is nothing to save, yet the key is still closed and the file
  // still removed.
  if (const auto it = writer.sessions.find(key); it != writer.sessions.end()) {
    // Saving reads the journal back from its file, so it has to come before the removal below.
    BV_TRY(persistence::save(app, meeting_id, it->second, resume_state));
    writer.sessions.erase(it);
  }
  // Only a newly inserted key joins the queue, so the set and the queue hold the same keys and
  // ending a journal twice adds no second entry.
  if (writer.closed_keys.insert(key).second) writer.closed_order.push_back(key);
  // The oldest key goes first: with 4,096 keys closed, closing one more forgets the one closed
  // longest ago.
  while (writer.closed_order.size() > max_closed_keys) {
    writer.closed_keys.erase(writer.closed_order.front());
    writer.closed_order.pop_front();
  }
  // If this fails, the session is already gone and the key closed; a repeated call skips the save
  // and tries the removal again.
  BV_TRY(remove_journal_file(path));
  return verify_user_scope(app, owner_scope);
}

void clear_journals(MeetingContextJournalState& state) {
  const Status cleared = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, journal_directory(state.app()));
    BV_ASSIGN_OR_RETURN(MeetingContextJournalState::Guard guard, state.lock());
    JournalWriter& writer = guard.writer();
    // Dropping the sessions closes their files before the folder is emptied. The closed keys are
    // forgotten only after the deletion succeeds, so a failure keeps them closed.
    writer.sessions.clear();
    BV_TRY(delete_all_files(folder));
    writer.closed_keys.clear();
    writer.closed_order.clear();
    return {};
  }();
  if (!cleared.has_value()) logging::write("[MeetingContext] private context cleanup failed");
}

}  // namespace meeting_context
