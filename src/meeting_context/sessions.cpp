// The state, its guard, input validation and the session building blocks.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "core/file_modes.h"
#include "meeting_context/files.h"
#include "meeting_context/journal.h"
#include "meeting_context/stray_files.h"

namespace meeting_context {

namespace fs = std::filesystem;

MeetingContextJournalState::MeetingContextJournalState(App app) : app_(std::move(app)) {}

// Keeps the number of exceptions in flight at construction, so the destructor can tell an
// unwinding that began during this guard's life from one already under way.
MeetingContextJournalState::Guard::Guard(std::unique_lock<std::mutex> lock, JournalWriter* writer,
                                         bool* broken)
    : lock_(std::move(lock)),
      writer_(writer),
      broken_(broken),
      exceptions_(std::uncaught_exceptions()) {}

// A moved-from guard no longer owns the lock and does nothing. Otherwise, leaving through an
// exception marks the state broken, since the writer may be half changed. The flag is written in
// the destructor body, before the lock member is released, so the next holder of the mutex sees
// it.
MeetingContextJournalState::Guard::~Guard() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) *broken_ = true;
}

// The broken flag is read with the mutex held; on the error path the local lock releases it again.
Result<MeetingContextJournalState::Guard> MeetingContextJournalState::lock() {
  std::unique_lock lock(mutex_);
  if (broken_) return error("meeting context unavailable");
  return Guard(std::move(lock), &writer_, &broken_);
}

Status validate_ids(std::string_view meeting_id, std::string_view journal_id) {
  if (!valid_id(meeting_id)) return error("meeting context meeting id is invalid");
  if (!valid_id(journal_id)) return error("meeting context journal id is invalid");
  return {};
}

// Checks only the input itself, with no state or lock. The first fault found is the one reported.
Status validate_append_input(const JournalAppendInput& input) {
  BV_TRY(validate_ids(input.meeting_id, input.journal_id));
  if (input.events.empty() || input.events.size() > max_events_per_append) {
    return error("meeting context requires 1 to 128 events");
  }
  std::uint64_t total = 0;
  for (const JournalEvent& event : input.events) {
    if (!valid_id(event.event_id)) return error("meeting context event id is invalid");
    if (event.corrects_id && !valid_id(*event.corrects_id)) {
      return error("meeting context correction id is invalid");
    }
    if (event.attachment_version && !valid_id(*event.attachment_version)) {
      return error("meeting context attachment version is invalid");
    }
    // Missing content counts as 0 bytes, so it is refused just like empty text, except for an
    // attachment reference, which may come without content but must name a version.
    const std::uint64_t size = event.content ? event.content->size() : 0;
    if (size > max_event_bytes) return error("meeting context event is too large");
    if (is_correcting(event.source) && !event.corrects_id) {
      return error("meeting context correction requires a prior event id");
    }
    if (event.source == JournalSource::attachment_reference) {
      if (!event.attachment_version) {
        return error("meeting context attachment reference requires a version");
      }
    } else if (size == 0) {
      return error("meeting context event content is required");
    }
    // Saturates instead of wrapping, so a huge sum cannot come out small and pass the limit below:
    // with total at UINT64_MAX - 5 and size 10 it stays at UINT64_MAX.
    total = total > UINT64_MAX - size ? UINT64_MAX : total + size;
  }
  if (total > max_append_bytes) return error("meeting context append is too large");
  return {};
}

Status validate_delta_input(const JournalDeltaInput& input) {
  return validate_ids(input.meeting_id, input.journal_id);
}

// Takes the lock, checks the scope under it, then cleans the folder while no session can be added
// or dropped. The guard is handed to the caller still locked, so folder_bytes stays in step with
// the sessions; on an error it is released here and folder_bytes is not to be used.
Result<MeetingContextJournalState::Guard> append_writer_guard(MeetingContextJournalState& state,
                                                              const fs::path& folder,
                                                              std::string_view owner_scope,
                                                              std::uint64_t& folder_bytes) {
  BV_ASSIGN_OR_RETURN(MeetingContextJournalState::Guard guard, state.lock());
  BV_TRY(verify_user_scope(state.app(), owner_scope));
  // The open sessions' files in this folder, their names as views into their
  // paths (the sessions outlive the clean-up).
  std::vector<OpenFile> open;
  open.reserve(guard.writer().sessions.size());
  const std::string& prefix = folder.native();
  for (const auto& [key, session] : guard.writer().sessions) {
    const std::string_view path = session.path.native();
    std::string_view name;
    if (path.size() > prefix.size() + 1 && path.starts_with(prefix) && path[prefix.size()] == '/' &&
        path.find('/', prefix.size() + 1) == std::string::npos) {
      name = path.substr(prefix.size() + 1);
    } else if (session.path.parent_path() == folder) {  // the same folder, spelt otherwise
      // Path comparison goes by components, so /a//j matches /a/j here. The name is cut from the
      // stored path because filename() returns a temporary, and a view into that would dangle.
      name = path.substr(path.size() - session.path.filename().native().size());
    } else {
      continue;
    }
    open.push_back({name, session.file.get(), session.inode});
  }
  // clear_stray_files finds names by binary search; in an unsorted list an open journal's file
  // could be missed and deleted as a stray.
  std::sort(open.begin(), open.end(),
            [](const OpenFile& a, const OpenFile& b) { return a.name < b.name; });
  const auto host = state.app().host();
  BV_ASSIGN_OR_RETURN(folder_bytes, clear_stray_files(folder, open, host->clock->wall_now()));
  return guard;
}

// Does nothing for a session that is already open with the same owner and kind. A new session
// enters the writer only after its file is complete, so a failure leaves the writer unchanged.
Status ensure_open_session(const App& app, JournalWriter& writer, std::string_view key,
                           std::string_view owner_scope, ContextKind kind, const fs::path& path) {
  if (writer.closed_keys.contains(key)) return error("meeting context is closed");
  if (auto it = writer.sessions.find(key); it != writer.sessions.end()) {
    if (it->second.owner_scope != owner_scope) return error("Unauthorized");
    if (it->second.kind != kind) return error("meeting context kind cannot change");
    return {};
  }
  if (writer.sessions.size() >= max_open_journals) {
    return error("too many active meeting contexts");
  }
  if (!path.has_parent_path()) return error("meeting context path is invalid");
  const std::string_view header = header_for(kind);
  BV_ASSIGN_OR_RETURN(const std::uint64_t used, directory_bytes(path.parent_path()));
  // The first test keeps the subtraction from wrapping. With a limit of 100 and 90 used, a header
  // of 12 exceeds the 10 left and is refused.
  if (used > max_folder_bytes || header.size() > max_folder_bytes - used) {
    return error("meeting context storage is full");
  }
  // A file left under this name without a session (a failed deletion, a crash
  // before the start-up clean-up) belongs to no one: it is replaced.
  if (!remove_journal_file(path).has_value()) return error("could not create meeting context");
  // O_EXCL makes the open fail if anything, even a link, has appeared under the name since the
  // removal.
  core::UniqueFd file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC,
                             core::private_file_mode));
  if (!file.is_open()) return error("could not create meeting context");
  // The mode given to open is narrowed by the process umask, so it is set again on the descriptor.
  if (!app.files.chmod(file.get(), core::private_file_mode)) {
    file.reset();
    (void)remove_journal_file(path);
    return error("could not protect meeting context file");
  }
  if (!app.files.write_all(file.get(), header)) {
    file.reset();
    (void)remove_journal_file(path);
    return error("could not initialize meeting context");
  }
  JournalSession session;
  // A failed fstat is not an error: clear_stray_files looks the file up by name when the inode
  // does not match the listed one.
  if (struct stat st{}; ::fstat(file.get(), &st) == 0) session.inode = st.st_ino;
  session.owner_scope = std::string(owner_scope);
  session.path = path;
  // The header is already in the file, so the offset starts after it and not at 0.
  session.end_offset = header.size();
  session.file = std::move(file);
  session.kind = kind;
  writer.sessions.emplace(std::string(key), std::move(session));
  return {};
}

// The pointer leads into writer.sessions, so it must not be used once drop_session has run for
// that key.
Result<JournalSession*> owned_journal_session(JournalWriter& writer, std::string_view key,
                                              std::string_view owner_scope, ExpectedKind expected) {
  if (writer.closed_keys.contains(key)) return error("meeting context is closed");
  const auto it = writer.sessions.find(key);
  if (it == writer.sessions.end()) return error("meeting context is unavailable");
  if (it->second.owner_scope != owner_scope) return error("Unauthorized");
  // Both sides are reduced to "is general": expecting general and finding general compares equal
  // and passes, while any other expected kind is refused for a general session.
  if (expected != ExpectedKind::any &&
      (expected == ExpectedKind::general) != (it->second.kind == ContextKind::general)) {
    return error("meeting context kind cannot change");
  }
  return &it->second;
}

void drop_session(JournalWriter& writer, std::string_view key) {
  const auto it = writer.sessions.find(key);
  if (it == writer.sessions.end()) return;
  // A copy, because the path inside the session dies with the erase.
  const fs::path path = it->second.path;
  writer.sessions.erase(it);  // closes the file
  (void)remove_journal_file(path);
}

// Checks the scope once more at the end of an append. If it no longer holds, the whole journal is
// dropped, not just the new events, and any failure of the check is answered as "Unauthorized".
Status finish_append_auth(const App& app, JournalWriter& writer, std::string_view key,
                          std::string_view owner_scope) {
  if (verify_user_scope(app, owner_scope).has_value()) return {};
  drop_session(writer, key);
  return error("Unauthorized");
}

// Looks through the recorded events first, then those of the append in progress, so an id repeated
// within one batch is found as soon as its first event is in pending.
std::optional<core::crypto::Sha256Digest> known_event_hash(const EventHashes& hashes,
                                                           const std::vector<NewEvent>& pending,
                                                           std::string_view event_id) {
  if (const auto it = hashes.find(event_id); it != hashes.end()) return it->second;
  for (const NewEvent& event : pending) {
    if (event.event_id == event_id) return event.digest;
  }
  return std::nullopt;
}

}  // namespace meeting_context
