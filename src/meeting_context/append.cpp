// Appending events: records built in memory, limits checked on the built buffer,
// one write, and the file cut back when the write fails.
#include <string>
#include <utility>

#include "meeting_context/files.h"
#include "meeting_context/journal.h"

namespace meeting_context {

Result<JournalAppendResult> append_events(MeetingContextJournalState& state,
                                          const JournalAppendInput& input,
                                          std::string_view owner_scope) {
  const App& app = state.app();
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, journal_directory(app));
  const std::string key = journal_key(owner_scope, input.meeting_id, input.journal_id);
  std::uint64_t used = 0;
  BV_ASSIGN_OR_RETURN(MeetingContextJournalState::Guard guard,
                      append_writer_guard(state, folder, owner_scope, used));
  JournalWriter& writer = guard.writer();
  const bool was_open = writer.sessions.contains(key);
  // An open journal's file is known; the path is derived only for a new one.
  const std::filesystem::path path = was_open ? std::filesystem::path() : journal_path(folder, key);
  BV_TRY(ensure_open_session(app, writer, key, owner_scope, input.context_kind, path));
  const auto found = writer.sessions.find(key);
  if (found == writer.sessions.end()) return error("meeting context is unavailable");
  JournalSession& session = found->second;

  std::uint64_t revision = session.revision;
  std::string buffer;
  std::vector<NewEvent> pending;
  for (const JournalEvent& event : input.events) {
    BV_ASSIGN_OR_RETURN(const core::crypto::Sha256Digest digest, event_digest(event));
    if (const auto known = known_event_hash(session.event_hashes, pending, event.event_id)) {
      if (*known == digest) continue;  // sent before: nothing to write
      return error("meeting context event id was reused with different content");
    }
    if (is_correcting(event.source) &&
        !known_event_hash(session.event_hashes, pending, *event.corrects_id).has_value()) {
      return error("meeting context correction target is unavailable");
    }
    revision = revision == UINT64_MAX ? revision : revision + 1;
    buffer += build_record(event, digest, revision);
    pending.push_back({event.event_id, digest});
  }
  if (session.event_hashes.size() + pending.size() > max_records) {
    return error("meeting context has too many events");
  }
  if (session.end_offset > max_journal_bytes ||
      buffer.size() > max_journal_bytes - session.end_offset) {
    return error("meeting context exceeds the per-meeting size limit");
  }
  if (!was_open) {  // the guard measured the folder before this journal's file was made
    BV_ASSIGN_OR_RETURN(used, directory_bytes(folder));
  }
  if (used > max_folder_bytes || buffer.size() > max_folder_bytes - used) {
    return error("meeting context storage is full");
  }
  const std::uint64_t start = session.end_offset;
  if (!buffer.empty()) {
    if (!app.files.write_all(session.file.get(), buffer)) {
      // A journal whose length cannot be restored would hold a torn record
      // that readers take for data: it is dropped instead.
      if (!app.files.truncate(session.file.get(), start)) drop_session(writer, key);
      return error("could not append meeting context");
    }
    session.end_offset += buffer.size();
  }
  for (NewEvent& event : pending) {
    session.event_hashes.insert_or_assign(std::move(event.event_id), event.digest);
  }
  session.revision = revision;
  const std::uint64_t end = session.end_offset;
  BV_TRY(finish_append_auth(app, writer, key, owner_scope));
  return JournalAppendResult{.revision = revision,
                             .accepted = input.events.size(),
                             .dropped = 0,
                             .start_offset = start,
                             .end_offset = end};
}

}  // namespace meeting_context
