// The journal engine: the shared state of open journals (at most 16, each owned
// by the signed-in user who opened it), the validation of appends with every
// limit, appends with de-duplication and corrections, reads by byte offset cut
// at UTF-8 boundaries, the end of a journal (a live meeting's is kept as a
// snapshot first, meeting_context/persistence.h), and the clean-up at start-up
// and sign-out.
//
// Threads: every operation takes the state's one mutex and holds it to its end,
// file, folder and database work included, so run them on the blocking pool,
// never on the main thread. An exception escaping while the mutex is held marks
// the state broken: every later operation answers "meeting context unavailable".
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"
#include "core/json.h"
#include "core/result.h"
#include "core/unique_fd.h"
#include "meeting_context/app.h"
#include "meeting_context/format.h"

namespace meeting_context {

// Limits, all inclusive.
inline constexpr std::size_t max_events_per_append = 128;
inline constexpr std::uint64_t max_event_bytes = 50'331'648;   // 48 MiB
inline constexpr std::uint64_t max_append_bytes = 67'108'864;  // 64 MiB
inline constexpr std::size_t max_open_journals = 16;
inline constexpr std::size_t max_records = 65'536;
inline constexpr std::uint64_t max_journal_bytes = 167'772'160;  // 160 MiB
inline constexpr std::uint64_t max_folder_bytes = 536'870'912;   // 512 MiB
inline constexpr std::size_t max_closed_keys = 4'096;
inline constexpr std::uint64_t default_delta_bytes = 131'072;
inline constexpr std::uint64_t max_delta_bytes = 524'288;
inline constexpr std::chrono::seconds stray_file_age{86'400};

using EventHashes = std::map<std::string, core::crypto::Sha256Digest, std::less<>>;

struct JournalSession {
  std::string owner_scope;
  std::filesystem::path path;
  EventHashes event_hashes;
  std::uint64_t revision = 0;
  std::uint64_t end_offset = 0;
  core::UniqueFd file;      // read and append
  std::uint64_t inode = 0;  // the file's inode number, 0 when unknown
  ContextKind kind = ContextKind::live_meeting;
};

struct JournalWriter {
  std::deque<std::string> closed_order;
  std::map<std::string, JournalSession, std::less<>> sessions;
  std::set<std::string, std::less<>> closed_keys;
};

class MeetingContextJournalState {
 public:
  explicit MeetingContextJournalState(App app = {});

  const App& app() const { return app_; }

  // The held mutex. Destroyed by an exception while held, it marks the state broken.
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    JournalWriter& writer() { return *writer_; }

   private:
    friend class MeetingContextJournalState;
    Guard(std::unique_lock<std::mutex> lock, JournalWriter* writer, bool* broken);
    std::unique_lock<std::mutex> lock_;
    JournalWriter* writer_;
    bool* broken_;
    int exceptions_;
  };

  // The mutex, or "meeting context unavailable" when the state is broken.
  Result<Guard> lock();

 private:
  App app_;
  std::mutex mutex_;
  bool broken_ = false;   // guarded by mutex_
  JournalWriter writer_;  // guarded by mutex_
};

struct JournalAppendInput {
  std::string meeting_id;
  std::string journal_id;
  ContextKind context_kind = ContextKind::live_meeting;
  std::vector<JournalEvent> events;
};

constexpr auto json_record(core::json::Tag<JournalAppendInput>) {
  using core::json::field;
  return core::json::record<JournalAppendInput>(
      "JournalAppendInput", {.deny_unknown_fields = false, .accept_array = true},
      field<&JournalAppendInput::meeting_id>("meetingId"),
      field<&JournalAppendInput::journal_id>("journalId"),
      field<&JournalAppendInput::context_kind>("contextKind", {.default_if_missing = true}),
      field<&JournalAppendInput::events>("events"));
}

struct JournalDeltaInput {
  std::string meeting_id;
  std::string journal_id;
  std::uint64_t from_offset = 0;
  std::optional<std::uint64_t> max_bytes;
};

constexpr auto json_record(core::json::Tag<JournalDeltaInput>) {
  using core::json::field;
  return core::json::record<JournalDeltaInput>(
      "JournalDeltaInput", {.deny_unknown_fields = false, .accept_array = true},
      field<&JournalDeltaInput::meeting_id>("meetingId"),
      field<&JournalDeltaInput::journal_id>("journalId"),
      field<&JournalDeltaInput::from_offset>("fromOffset"),
      field<&JournalDeltaInput::max_bytes>("maxBytes", {.default_if_missing = true}));
}

struct JournalAppendResult {
  std::uint64_t revision = 0;
  std::uint64_t accepted = 0;
  std::uint64_t dropped = 0;
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
};

constexpr auto json_record(core::json::Tag<JournalAppendResult>) {
  using core::json::field;
  using R = JournalAppendResult;
  return core::json::record<R>("JournalAppendResult", field<&R::revision>("revision"),
                               field<&R::accepted>("accepted"), field<&R::dropped>("dropped"),
                               field<&R::start_offset>("startOffset"),
                               field<&R::end_offset>("endOffset"));
}

struct JournalDeltaResult {
  std::uint64_t revision = 0;
  std::string text;
  std::uint64_t next_offset = 0;
  std::uint64_t end_offset = 0;
  bool eof = false;
};

constexpr auto json_record(core::json::Tag<JournalDeltaResult>) {
  using core::json::field;
  using R = JournalDeltaResult;
  return core::json::record<R>("JournalDeltaResult", field<&R::revision>("revision"),
                               field<&R::text>("text"), field<&R::next_offset>("nextOffset"),
                               field<&R::end_offset>("endOffset"), field<&R::eof>("eof"));
}

struct ContextOwner {
  std::string owner_scope;
  ContextKind kind = ContextKind::live_meeting;
};

Status validate_append_input(const JournalAppendInput& input);
// The two ids only.
Status validate_delta_input(const JournalDeltaInput& input);
Status validate_ids(std::string_view meeting_id, std::string_view journal_id);

Result<JournalAppendResult> append_events(MeetingContextJournalState& state,
                                          const JournalAppendInput& input,
                                          std::string_view owner_scope);

Result<JournalDeltaResult> read_delta_for_kind(MeetingContextJournalState& state,
                                               const JournalDeltaInput& input,
                                               std::string_view owner_scope, ExpectedKind expected);

// The Meeting Pi host's read: validation, the signed-in user's scope, the read.
Result<JournalDeltaResult> read_meeting_context_delta_for_current_owner(
    MeetingContextJournalState& state, std::string_view meeting_id, std::string_view journal_id,
    std::uint64_t from_offset, std::optional<std::uint64_t> max_bytes, ExpectedKind expected);

Result<ContextOwner> meeting_context_owner(MeetingContextJournalState& state,
                                           std::string_view meeting_id,
                                           std::string_view journal_id);

// Saves a live meeting's snapshot, drops the session, closes the key and deletes
// the file. A failed save leaves everything as it was.
Status end_journal(MeetingContextJournalState& state, std::string_view owner_scope,
                   std::string_view meeting_id, std::string_view journal_id,
                   const std::optional<std::string>& resume_state);

// Drops every session, deletes every file and link in the folder and forgets
// the ended keys; a failure is logged.
void clear_journals(MeetingContextJournalState& state);

// Building blocks, shared with the snapshots; called with the mutex held.
// Takes the mutex, checks the owner and deletes stray files. The listing that
// finds the stray files also measures the files that stay: `folder_bytes` is
// then what directory_bytes would answer (until a file is made or written).
Result<MeetingContextJournalState::Guard> append_writer_guard(MeetingContextJournalState& state,
                                                              const std::filesystem::path& folder,
                                                              std::string_view owner_scope,
                                                              std::uint64_t& folder_bytes);
Status ensure_open_session(const App& app, JournalWriter& writer, std::string_view key,
                           std::string_view owner_scope, ContextKind kind,
                           const std::filesystem::path& path);
Result<JournalSession*> owned_journal_session(JournalWriter& writer, std::string_view key,
                                              std::string_view owner_scope, ExpectedKind expected);
// On a changed or absent user: drops the session and its file, "Unauthorized".
Status finish_append_auth(const App& app, JournalWriter& writer, std::string_view key,
                          std::string_view owner_scope);
// Drops a session and deletes its file (the result of the deletion is ignored).
void drop_session(JournalWriter& writer, std::string_view key);

struct NewEvent {
  std::string event_id;
  core::crypto::Sha256Digest digest{};
};
std::optional<core::crypto::Sha256Digest> known_event_hash(const EventHashes& hashes,
                                                           const std::vector<NewEvent>& pending,
                                                           std::string_view event_id);

}  // namespace meeting_context
