/*
 * Keeps a live meeting's journal in the user database when it ends and rebuilds it from there
 * later. save packs the journal file, the revision, the event digests and the resume state into
 * one JSON blob; restore decodes that blob, opens a fresh session and fills its file through
 * write_snapshot. end_journal calls save with the journal mutex held, whereas restore takes the
 * mutex itself, so its caller must not hold it. Both compare the signed-in user with the owner
 * scope again after slow steps, because the user can change meanwhile.
 */
#include "meeting_context/persistence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/whole_file.h"
#include "db/user_db/connection.h"
#include "logging/logging.h"
#include "meeting_context/files.h"
#include "platform/sqlite/sqlite.h"

// The length is checked before any element is read, so the loop cannot run past the 32 bytes. A
// bad element stops the read with the earlier ones already stored in the output, which is then not
// to be used.
Status core::json::Codec<meeting_context::persistence::DigestBytes>::read(
    Value value, meeting_context::persistence::DigestBytes& out) {
  if (value.kind() != Kind::array) return error(invalid_type(value, "an array of length 32"));
  if (value.size() != out.bytes.size()) {
    return error(invalid_length(value.size(), "an array of length 32"));
  }
  for (std::size_t i = 0; i < out.bytes.size(); ++i) {
    BV_TRY(Codec<std::uint8_t>::read(value.at(i), out.bytes[i]));
  }
  return {};
}

void core::json::Codec<meeting_context::persistence::DigestBytes>::write(
    Writer& writer, const meeting_context::persistence::DigestBytes& in) {
  writer.begin_array();
  for (const std::uint8_t b : in.bytes) writer.unsigned_integer(b);
  writer.end_array();
}

namespace meeting_context::persistence {

namespace {

// Selecting the id from conversations makes the insert depend on the conversation's row: without
// it no row is written and no error is raised, which save detects by the change count. An existing
// snapshot of the same conversation is replaced.
constexpr std::string_view upsert_sql =
    "INSERT INTO meeting_pi_context(conversation_id, snapshot) "
    "SELECT id, ?2 FROM conversations WHERE id = ?1 "
    "ON CONFLICT(conversation_id) DO UPDATE SET snapshot = excluded.snapshot";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string encode_snapshot(const Snapshot& snapshot) { return core::json::write(snapshot); }

Result<Snapshot> decode_snapshot(std::string_view text) {
  return core::json::read_text<Snapshot>(text);
}

Status save(const App& app, std::string_view meeting_id, const JournalSession& session,
            const std::optional<std::string>& resume_state) {
  // A general chat reports success with nothing stored, so end_journal goes on to delete its file
  // without a copy.
  if (session.kind != ContextKind::live_meeting) return {};
  auto text = core::whole_file::read(session.path);
  if (!text.has_value()) return error(core::whole_file::error_text(text.error()));
  Snapshot snapshot{.markdown = std::move(*text),
                    .revision = session.revision,
                    .event_hashes = {},
                    .resume_state = resume_state};
  for (const auto& [id, digest] : session.event_hashes) {
    snapshot.event_hashes.emplace(id, DigestBytes{digest});
  }
  const std::string encoded = encode_snapshot(snapshot);
  snapshot.markdown.clear();
  const auto host = app.host();
  BV_ASSIGN_OR_RETURN(db::user_db::connection::OpenDb db,
                      db::user_db::connection::prepare_and_open(*host));
  // Opening the database can take a while, so the owner is checked again before anything is
  // written to it.
  BV_TRY(verify_user_scope(app, session.owner_scope));
  const Status stored = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement statement, db.connection.prepare(upsert_sql));
    BV_TRY(statement.bind_text(1, meeting_id));
    BV_TRY(statement.bind_blob(2, as_bytes(encoded)));
    BV_TRY(statement.step());
    return {};
  }();
  if (!stored.has_value()) return error("save meeting Pi context: " + stored.error());
  // 1 when the snapshot was inserted or replaced, 0 when the conversation has no row.
  const std::int64_t saved = db.connection.changes();
  BV_TRY(verify_user_scope(app, session.owner_scope));
  logging::write("[MeetingContext] archive_saved records={} saved={}", session.revision, saved);
  // Without its card the snapshot has nowhere to go; ending now would lose the
  // journal, so it stays open until the card exists.
  if (saved == 0) return error("meeting card is not saved yet");
  return {};
}

// Replaces the whole file with the snapshot's markdown. That text was read from a complete journal
// file, so it is not appended to what the new session's file already holds; truncation removes
// that first.
Status write_snapshot(JournalSession& session, const Snapshot& snapshot) {
  core::UniqueFd file(::open(session.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!file.is_open()) {
    return error(std::string("restore meeting context: open journal: ") + std::strerror(errno));
  }
  std::string_view rest = snapshot.markdown;
  while (!rest.empty()) {
    const ssize_t n = ::write(file.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the text, so the loop goes on with the rest. A result of 0
    // sets no errno and would otherwise loop forever, so it is reported as an I/O error.
    if (n <= 0) {
      return error(std::string("restore meeting context: write journal: ") +
                   std::strerror(n < 0 ? errno : EIO));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Set only once every byte is written, so the offset matches the file's length; after a failure
  // the caller drops the session.
  session.end_offset = snapshot.markdown.size();
  session.revision = snapshot.revision;
  return {};
}

// An empty answer has two meanings: no snapshot is stored, in which case no session is opened, or
// the restored snapshot carried no resume state.
Result<std::optional<std::string>> restore(MeetingContextJournalState& state,
                                           std::string_view meeting_id, std::string_view journal_id,
                                           std::string_view owner_scope) {
  const App& app = state.app();
  const auto host = app.host();
  Snapshot snapshot;
  {
    // The connection lives only in this block, so it is closed before the journal mutex is taken
    // below.
    BV_ASSIGN_OR_RETURN(db::user_db::connection::OpenDb db,
                        db::user_db::connection::prepare_and_open(*host));
    BV_TRY(verify_user_scope(app, owner_scope));
    std::optional<std::vector<std::uint8_t>> blob;
    const Status queried = [&]() -> Status {
      BV_ASSIGN_OR_RETURN(
          platform::sqlite::Statement statement,
          db.connection.prepare(
              "SELECT snapshot FROM meeting_pi_context WHERE conversation_id = ?1"));
      BV_TRY(statement.bind_text(1, meeting_id));
      BV_ASSIGN_OR_RETURN(const platform::sqlite::Step step, statement.step());
      // No row is not an error: the blob stays empty, and the check after the query ends the
      // restore with an empty answer.
      if (step == platform::sqlite::Step::done) return {};
      if (statement.column_type(0) != platform::sqlite::ColumnType::blob) {
        return error("the stored snapshot is not a blob");
      }
      blob = statement.column_blob(0);
      return {};
    }();
    if (!queried.has_value()) return error("restore meeting Pi context: " + queried.error());
    if (!blob.has_value()) {
      logging::write("[MeetingContext] archive_missing; restoring saved conversation history");
      return std::optional<std::string>();
    }
    BV_ASSIGN_OR_RETURN(snapshot, decode_snapshot(std::string_view(
                                      reinterpret_cast<const char*>(blob->data()), blob->size())));
  }
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, journal_directory(app));
  const std::string key = journal_key(owner_scope, meeting_id, journal_id);
  std::uint64_t used = 0;  // the folder's size after the guard's clean-up
  BV_ASSIGN_OR_RETURN(MeetingContextJournalState::Guard guard,
                      append_writer_guard(state, folder, owner_scope, used));
  JournalWriter& writer = guard.writer();
  if (writer.sessions.contains(key)) return error("meeting context already initialized");
  // The middle test guards the subtraction, which would wrap around if the folder were already
  // over its limit. With 500,000,000 bytes used, 36,870,912 remain, so a journal of 40,000,000 is
  // refused although it is under its own limit.
  if (snapshot.markdown.size() > max_journal_bytes || used > max_folder_bytes ||
      snapshot.markdown.size() > max_folder_bytes - used) {
    return error("meeting context storage is full");
  }
  // The kind is fixed because save stores live meetings only.
  BV_TRY(ensure_open_session(app, writer, key, owner_scope, ContextKind::live_meeting,
                             journal_path(folder, key)));
  const auto found = writer.sessions.find(key);
  if (found == writer.sessions.end()) return error("meeting context unavailable");
  // A partly written file must not stay open as a journal, so the session and its file go before
  // the error is returned.
  if (Status written = write_snapshot(found->second, snapshot); !written.has_value()) {
    drop_session(writer, key);
    return error(written.error());
  }
  // The digests of the saved events come back with the text, so an event already in the restored
  // file can still be recognised by its id.
  found->second.event_hashes.clear();
  for (const auto& [id, digest] : snapshot.event_hashes) {
    found->second.event_hashes.emplace(id, digest.bytes);
  }
  // The last check comes after the private text is on disk: if the user has changed, the session
  // and the file just written are removed.
  BV_TRY(finish_append_auth(app, writer, key, owner_scope));
  logging::write("[MeetingContext] archive_restored records={}", snapshot.revision);
  return std::move(snapshot.resume_state);
}

}  // namespace meeting_context::persistence
