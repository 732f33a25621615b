/*
 * Keeps the enrolled people in the `speakers` table and turns its rows into the two shapes callers
 * use: `SpeakerInfo` for listing and `Speaker` for matching. The load, update and delete
 * operations each start with `get_db_connection`, which ensures the schema and then tries the
 * one-time import from the legacy database. Reads go through `read_stored_speaker_rows`, after
 * which `unusable_reason` decides whether a voiceprint can be compared with the current model.
 * Writes send an event to the context once the database has accepted the change, so listeners do
 * not hear of a change that failed.
 */
#include "speaker_verification/persistence.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <limits>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "db/user_db/legacy_db.h"
#include "logging/logging.h"
#include "speaker_verification/prints.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::commands::persistence {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;
using platform::sqlite::Step;

// `embedding_model` may be NULL, and imported rows have it so; `unusable_reason` relies on that.
// IF NOT EXISTS leaves a table that is already there as it is, so editing this text does not alter
// existing databases.
constexpr const char* table_sql =
    "CREATE TABLE IF NOT EXISTS speakers (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, "
    "embedding TEXT NOT NULL, embedding_count INTEGER DEFAULT 1, created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL, last_seen_at INTEGER, is_active INTEGER DEFAULT 1, "
    "embedding_model TEXT)";

constexpr const char* index_sql[] = {
    "CREATE INDEX IF NOT EXISTS idx_speakers_name ON speakers(name)",
    "CREATE INDEX IF NOT EXISTS idx_speakers_active ON speakers(is_active)",
    "CREATE INDEX IF NOT EXISTS idx_speakers_last_seen ON speakers(last_seen_at DESC)",
};

// SQLite reads a NULL integer as 0, so NULL has to be caught before the read or it would pass for
// a real value. The name is there for the error text alone.
Result<std::int64_t> required_int(const Statement& row, int column, std::string_view name) {
  if (row.is_null(column)) return error(fmt::format("column {} is NULL", name));
  return row.column_int64(column);
}

Result<std::int32_t> required_i32(const Statement& row, int column, std::string_view name) {
  BV_ASSIGN_OR_RETURN(const std::int64_t v, required_int(row, column, name));
  // SQLite integers have 64 bits, so the range is checked before narrowing: 2147483647 passes,
  // while 2147483648 is an error rather than a wrapped negative count.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return error(fmt::format("column {} value {} is out of range for i32", name, v));
  return static_cast<std::int32_t>(v);
}

Result<std::string> required_text(const Statement& row, int column, std::string_view name) {
  if (row.is_null(column)) return error(fmt::format("column {} is NULL", name));
  return row.column_text(column);
}

std::optional<std::int64_t> optional_int(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_int64(column);
}

// The column numbers follow the SELECT list in `read_stored_speaker_rows`, so the two must change
// together. The first required column that is NULL fails the whole row; `last_seen_at` and
// `embedding_model` may be NULL and stay empty.
Result<StoredSpeakerRow> read_row(const Statement& row) {
  StoredSpeakerRow out;
  BV_ASSIGN_OR_RETURN(out.id, required_text(row, 0, "id"));
  BV_ASSIGN_OR_RETURN(out.name, required_text(row, 1, "name"));
  BV_ASSIGN_OR_RETURN(out.embedding, required_text(row, 2, "embedding"));
  BV_ASSIGN_OR_RETURN(out.embedding_count, required_i32(row, 3, "embedding_count"));
  BV_ASSIGN_OR_RETURN(out.created_at, required_int(row, 4, "created_at"));
  BV_ASSIGN_OR_RETURN(out.updated_at, required_int(row, 5, "updated_at"));
  out.last_seen_at = optional_int(row, 6);
  BV_ASSIGN_OR_RETURN(const std::int64_t active, required_int(row, 7, "is_active"));
  out.is_active = active != 0;
  if (!row.is_null(8)) out.embedding_model = row.column_text(8);
  return out;
}

// Why a row's voiceprint is left out of matching, or nothing when it is usable.
std::optional<std::string> unusable_reason(const StoredSpeakerRow& row,
                                           std::vector<float>* decoded) {
  // Decoding comes first because the length check below needs the values. `decoded` may be null
  // when just the verdict is wanted, and it is written only when the row is usable.
  auto values = deserialize_embedding(row.embedding);
  if (!values.has_value()) return fmt::format("undecodable embedding: {}", values.error());
  // A row without a model name is given the benefit of the doubt and judged by its length alone,
  // which lets imported rows take part in matching. A row naming another model is refused even
  // when its length fits, since embeddings of different models are not comparable.
  const bool model_ok = !row.embedding_model || *row.embedding_model == current_model;
  if (!model_ok || values->size() != voiceprint_dim) {
    const std::string model =
        row.embedding_model ? fmt::format("Some(\"{}\")", *row.embedding_model) : "None";
    return fmt::format("model={} dim={} (current model={} dim={})", model, values->size(),
                       current_model, voiceprint_dim);
  }
  if (decoded) *decoded = std::move(*values);
  return std::nullopt;
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // gone.
  return ::lstat(path.c_str(), &st) == 0;
}

// One pass over the legacy people: the rows copied and the rows skipped as unreadable.
struct ImportCount {
  // Rows really inserted; a row whose id was already in the target table adds nothing here.
  std::int64_t copied = 0;
  std::int64_t skipped = 0;
};

// Copies the legacy people into `into`, opening the legacy file read-only so that it stays
// unchanged. An error can come after some rows are already in; the OR IGNORE insert makes a repeat
// harmless for those.
Result<ImportCount> import_legacy(const std::filesystem::path& legacy, Connection& into) {
  auto opened = Connection::open(legacy, {.mode = platform::sqlite::OpenMode::read_only});
  if (!opened.has_value()) {
    return error(fmt::format("open legacy speakers database failed: {}", opened.error()));
  }
  Connection& from = *opened;
  ImportCount count;
  // The lambda gives the early returns of the macros one place to land, so that its failures get a
  // single prefix below. A count(*) query yields exactly one row, which is why the column is read
  // without asking whether there was one.
  Result<bool> has_table = [&]() -> Result<bool> {
    BV_ASSIGN_OR_RETURN(Statement q, from.prepare("SELECT count(*) FROM sqlite_master WHERE "
                                                  "type='table' AND name='speakers'"));
    BV_TRY(q.step());
    return q.column_int64(0) > 0;
  }();
  if (!has_table.has_value()) {
    return error(fmt::format("inspect legacy speakers database failed: {}", has_table.error()));
  }
  // A legacy database without the table has nothing to import. That is success with zero counts,
  // so the caller writes its marker and does not look again.
  if (!*has_table) return count;
  auto select = from.prepare(
      "SELECT id, name, embedding, embedding_count, created_at, updated_at, last_seen_at, "
      "is_active FROM speakers");
  if (!select.has_value()) {
    return error(fmt::format("prepare root speakers failed: {}", select.error()));
  }
  // On an id that already exists OR IGNORE keeps the profile's own row, so newer data is not
  // overwritten by the legacy copy. `embedding_model` is not among the columns and so stays NULL.
  auto insert = into.prepare(
      "INSERT OR IGNORE INTO speakers (id, name, embedding, embedding_count, created_at, "
      "updated_at, last_seen_at, is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert.has_value())
    return error(fmt::format("seed speaker insert failed: {}", insert.error()));
  Status walked = select->for_each_row([&](const Statement& row) -> Status {
    // A row with a NULL where a value is required is skipped and counted, so
    // one pass always ends the import.
    if (row.is_null(0) || row.is_null(1) || row.is_null(2) || row.is_null(3) || row.is_null(4) ||
        row.is_null(5) || row.is_null(7)) {
      ++count.skipped;
      return {};
    }
    // One prepared statement serves all rows, and SQLite refuses new bindings on a statement that
    // has been stepped until it is reset.
    insert->reset();
    BV_TRY(insert->bind_text(1, row.column_text(0)));
    BV_TRY(insert->bind_text(2, row.column_text(1)));
    BV_TRY(insert->bind_text(3, row.column_text(2)));
    BV_TRY(insert->bind_int64(4, row.column_int64(3)));
    BV_TRY(insert->bind_int64(5, row.column_int64(4)));
    BV_TRY(insert->bind_int64(6, row.column_int64(5)));
    if (row.is_null(6)) {
      // The NULL must be bound explicitly: SQLite keeps bindings across a reset, so skipping this
      // would give the person the previous row's `last_seen_at`.
      BV_TRY(insert->bind_null(7));
    } else {
      BV_TRY(insert->bind_int64(7, row.column_int64(6)));
    }
    BV_TRY(insert->bind_int64(8, row.column_int64(7)));
    auto stepped = insert->step();
    if (!stepped.has_value())
      return error(fmt::format("seed speaker insert failed: {}", stepped.error()));
    // Adds 1 for an inserted row and 0 for one that was ignored.
    count.copied += into.changes();
    return {};
  });
  if (!walked.has_value()) {
    // An insert failure from inside the walk already carries its prefix and is passed on as it is;
    // other errors are given the reading prefix here.
    if (walked.error().starts_with("seed speaker insert failed: ")) return error(walked.error());
    return error(fmt::format("read root speakers failed: {}", walked.error()));
  }
  return count;
}

}  // namespace

// Nothing here is returned to the caller: each failure is logged and the connection stays usable
// without the import. The marker lies in the folder of the signed-in uid, so the legacy people are
// copied once for each account.
void seed_speakers_from_legacy_root_once(const Context& context, Connection& connection) {
  auto uid = db::user_db::host::signed_in_uid(*context.host);
  if (!uid.has_value()) {
    logging::write("[Speaker Verification] skipping optional legacy speaker import: {}",
                   uid.error());
    return;
  }
  const std::optional<std::filesystem::path> config = core::paths::app_config_dir(*context.env);
  if (!config) {
    logging::write(
        "[Speaker Verification] skipping optional legacy speaker import: failed to get app "
        "config dir: no config folder");
    return;
  }
  const std::filesystem::path marker = *config / "profiles" / *uid / legacy_marker_name;
  // The marker does more than save work. Without it, a person deleted from this profile would be
  // inserted again from the legacy file on the next connection.
  if (entry_exists(marker)) return;
  const std::filesystem::path legacy = *config / db::user_db::legacy_db::file_name;
  // No marker is written in this case, so a legacy file that turns up later is still imported.
  if (!entry_exists(legacy)) return;
  auto imported = import_legacy(legacy, connection);
  if (!imported.has_value()) {
    logging::write("[Speaker Verification] optional legacy speaker import failed; will retry: {}",
                   imported.error());
    // Leaving before the marker is written is what makes the next connection try again.
    return;
  }
  logging::write("[speakers] legacy import completed for uid {} ({} row(s) copied, {} skipped)",
                 *uid, imported->copied, imported->skipped);
  Status dir = core::atomic_file::ensure_dir(marker.parent_path());
  // The marker comes last, after the import has succeeded. If the folder could not be made, its
  // error is carried into `written`, so one message covers both steps.
  Status written = dir.has_value() ? core::atomic_file::write(marker, "1") : dir;
  if (!written.has_value()) {
    logging::write("[Speaker Verification] failed to write legacy speaker marker \"{}\": {}",
                   marker.string(), written.error());
  }
}

// The order matters: the indexes and the import both need the table to exist. The statements are
// repeatable, so running them on each connection changes nothing once the schema is there.
Result<Connection> get_db_connection(const Context& context) {
  BV_ASSIGN_OR_RETURN(auto opened, context.open());
  Connection connection = std::move(opened.connection);
  if (Status s = connection.exec(table_sql); !s.has_value()) {
    return error(fmt::format("Failed to ensure speakers table: {}", s.error()));
  }
  for (const char* sql : index_sql) {
    if (Status s = connection.exec(sql); !s.has_value()) {
      return error(fmt::format("Failed to ensure speakers index: {}", s.error()));
    }
  }
  seed_speakers_from_legacy_root_once(context, connection);
  return connection;
}

// Returns the active people, oldest first. One unreadable row fails the whole read instead of
// being dropped, whereas a row that reads well but holds an unusable voiceprint is still returned,
// for the callers to judge.
Result<std::vector<StoredSpeakerRow>> read_stored_speaker_rows(Connection& connection) {
  auto statement = connection.prepare(
      "SELECT id, name, embedding, embedding_count, created_at, updated_at, last_seen_at, "
      "is_active, embedding_model FROM speakers WHERE is_active = 1 ORDER BY created_at ASC");
  if (!statement.has_value()) {
    return error(fmt::format("Failed to prepare participant query: {}", statement.error()));
  }
  std::vector<StoredSpeakerRow> rows;
  std::optional<std::string> row_error;
  Status walked = statement->for_each_row([&](const Statement& row) -> Status {
    auto read = read_row(row);
    if (!read.has_value()) {
      row_error = read.error();
      return error(read.error());
    }
    rows.push_back(std::move(*read));
    return {};
  });
  // An error returned by the callback also ends the walk as a failure, so `row_error` is checked
  // first; otherwise a bad row would be reported as a failed query.
  if (row_error) return error(fmt::format("Failed to read participant: {}", *row_error));
  if (!walked.has_value()) {
    return error(fmt::format("Failed to execute participant query: {}", walked.error()));
  }
  return rows;
}

bool needs_reenrollment(const StoredSpeakerRow& row) {
  return unusable_reason(row, nullptr).has_value();
}

// Works out the re-enrollment flag by decoding the stored embedding again, so the cost grows with
// the number of people listed.
SpeakerInfo stored_row_to_info(const StoredSpeakerRow& row) {
  return SpeakerInfo{.id = row.id,
                     .name = row.name,
                     .embedding_count = row.embedding_count,
                     .created_at = row.created_at,
                     .updated_at = row.updated_at,
                     .last_seen_at = row.last_seen_at,
                     .is_active = row.is_active,
                     .needs_reenrollment = needs_reenrollment(row)};
}

SpeakerInfo info_of(const Speaker& speaker) {
  return SpeakerInfo{.id = speaker.id,
                     .name = speaker.name,
                     .embedding_count = speaker.embedding_count,
                     .created_at = speaker.created_at,
                     .updated_at = speaker.updated_at,
                     .last_seen_at = speaker.last_seen_at,
                     .is_active = speaker.is_active,
                     .needs_reenrollment = false};
}

std::string to_speaker_info(const Speaker& speaker) { return core::json::write(info_of(speaker)); }

// Lists people with unusable voiceprints too, flagged for re-enrollment, so this can return more
// entries than `load_speakers_from_db_sync`.
Result<std::vector<SpeakerInfo>> load_speaker_infos_from_db_sync(const Context& context) {
  BV_ASSIGN_OR_RETURN(Connection connection, get_db_connection(context));
  BV_ASSIGN_OR_RETURN(std::vector<StoredSpeakerRow> rows, read_stored_speaker_rows(connection));
  std::vector<SpeakerInfo> infos;
  infos.reserve(rows.size());
  for (const auto& row : rows) infos.push_back(stored_row_to_info(row));
  return infos;
}

Result<std::vector<Speaker>> load_speakers_from_db_sync(const Context& context) {
  BV_ASSIGN_OR_RETURN(Connection connection, get_db_connection(context));
  BV_ASSIGN_OR_RETURN(std::vector<StoredSpeakerRow> rows, read_stored_speaker_rows(connection));
  std::vector<Speaker> speakers;
  // Points into `rows`, which must therefore stay unchanged until the log lines below are written.
  std::vector<std::pair<const StoredSpeakerRow*, std::string>> set_aside;
  for (const auto& row : rows) {
    std::vector<float> values;
    // `values` is filled only when no reason comes back, so the move further down always takes a
    // decoded embedding of the right length.
    if (auto reason = unusable_reason(row, &values)) {
      set_aside.emplace_back(&row, std::move(*reason));
      continue;
    }
    speakers.push_back(Speaker{.id = row.id,
                               .name = row.name,
                               .embedding = std::move(values),
                               .embedding_count = row.embedding_count,
                               .created_at = row.created_at,
                               .updated_at = row.updated_at,
                               .last_seen_at = row.last_seen_at,
                               .is_active = row.is_active});
  }
  for (const auto& [row, reason] : set_aside) {
    logging::write(
        "[Speaker Verification] preserving participant '{}' ({}), but skipping its incompatible "
        "voiceprint: {}",
        row->name, row->id, reason);
  }
  return speakers;
}

// Writes the fields a re-enrollment or a match can change; `created_at` and `is_active` are left
// as stored. The row is stamped with the current model, so the embedding passed in must come from
// that model.
Status update_speaker_in_db(const Context& context, const Speaker& speaker) {
  BV_ASSIGN_OR_RETURN(Connection connection, get_db_connection(context));
  Result<std::int64_t> changed = [&]() -> Result<std::int64_t> {
    BV_ASSIGN_OR_RETURN(
        Statement update,
        connection.prepare(
            "UPDATE speakers SET name = ?1, embedding = ?2, embedding_count = ?3, "
            "updated_at = ?4, last_seen_at = ?5, embedding_model = ?6 WHERE id = ?7"));
    BV_TRY(update.bind_text(1, speaker.name));
    BV_TRY(update.bind_text(2, serialize_embedding(speaker.embedding)));
    BV_TRY(update.bind_int64(3, speaker.embedding_count));
    BV_TRY(update.bind_int64(4, speaker.updated_at));
    if (speaker.last_seen_at) {
      BV_TRY(update.bind_int64(5, *speaker.last_seen_at));
    } else {
      BV_TRY(update.bind_null(5));
    }
    BV_TRY(update.bind_text(6, current_model));
    BV_TRY(update.bind_text(7, speaker.id));
    BV_TRY(update.step());
    // SQLite counts the rows the UPDATE matched, even if their values stay the same, so 0 means
    // that no row has this id.
    return connection.changes();
  }();
  if (!changed.has_value())
    return error(fmt::format("Failed to update speaker: {}", changed.error()));
  // A person deleted meanwhile is reported, not re-announced as a ghost.
  if (*changed == 0) return error("Speaker not found");
  context.send("speaker-update", to_speaker_info(speaker));
  return {};
}

Result<bool> delete_speaker_from_db(const Context& context, std::string_view id) {
  BV_ASSIGN_OR_RETURN(Connection connection, get_db_connection(context));
  // The person and their voiceprints go together or not at all.
  Status deleted = [&]() -> Status {
    // An immediate transaction takes the write lock at the start, so a competing writer is met
    // here and not between the two deletes.
    BV_ASSIGN_OR_RETURN(auto tx, connection.begin(platform::sqlite::TransactionKind::immediate));
    for (const char* sql : {"DELETE FROM speakers WHERE id = ?1",
                            "DELETE FROM speaker_voiceprints WHERE speaker_id = ?1"}) {
      BV_ASSIGN_OR_RETURN(Statement statement, connection.prepare(sql));
      BV_TRY(statement.bind_text(1, id));
      BV_TRY(statement.step());
    }
    return tx.commit();
  }();
  if (!deleted.has_value())
    return error(fmt::format("Failed to delete speaker: {}", deleted.error()));
  // Sent after the commit, so listeners do not drop a person who is still stored. An id that
  // matches no row also gets this far, as the number of deleted rows is not checked.
  context.send("speaker-delete", core::json::write(std::string(id)));
  return true;
}

// Keeps the person's id and creation time but replaces the voiceprint outright: the new one is not
// averaged with the old, and the count starts again at 1.
Result<Speaker> replace_speaker_voiceprint(const Context& context, std::string_view new_name,
                                           std::span<const float> voiceprint,
                                           const SpeakerInfo& existing) {
  const std::int64_t clock_now = context.clock->unix_millis();
  // A clock before 1970 gives a negative time; the stored time is kept then. With a clock of -5
  // and `updated_at` 1000, both new times become 1000.
  const std::int64_t now = clock_now < 0 ? existing.updated_at : clock_now;
  Speaker speaker{.id = existing.id,
                  .name = std::string(new_name),
                  .embedding = std::vector<float>(voiceprint.begin(), voiceprint.end()),
                  .embedding_count = 1,
                  .created_at = existing.created_at,
                  .updated_at = now,
                  .last_seen_at = now,
                  .is_active = true};
  // The main row goes first: if the person is gone, this returns "Speaker not found" before any
  // prototypes are touched.
  BV_TRY(update_speaker_in_db(context, speaker));
  if (Status replaced = prints::replace_prototypes(context, speaker.id, voiceprint, 5000);
      !replaced.has_value()) {
    // By now the new voiceprint is stored and announced, so a failure to replace the prototypes is
    // logged and the call still succeeds.
    logging::write("[Speaker Verification] replace_prototypes_failed err={}", replaced.error());
  }
  logging::write("[Speaker Verification] refreshed legacy voiceprint for '{}' ({})", speaker.name,
                 speaker.id);
  return speaker;
}

}  // namespace speaker_verification::commands::persistence
