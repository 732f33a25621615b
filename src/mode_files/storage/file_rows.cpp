/*
 * Keeps the rows of mode_files in SQLite and maps them to ModeFile values. The functions share one
 * connection: those that take no guard or connection obtain the lock themselves, while the _on
 * variants work inside a lock or connection the caller already has. A document is inserted first
 * and its status updated later, and each status update also stamps the parser version. That stamp
 * later separates rows to convert again from rows whose work was interrupted. Deletion goes by id,
 * by mode, or by a sweep that compares stored paths with the connected folders.
 */
#include "mode_files/storage/file_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "logging/logging.h"
#include "mode_files/conversion.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/detail/columns.h"
#include "mode_files/storage/detail/statements.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/path_rules.h"
#include "platform/sqlite/sqlite.h"

namespace mode_files::storage {
namespace sqlite = platform::sqlite;
using detail::bind_optional;
using detail::labelled;
using detail::read_all;
using detail::run_cached;
using detail::run_once;
namespace {

// The order matters: read_file picks columns by position, 0 for id up to 9 for created_at.
// list_files_for_mode spells out the same order with a table prefix, so a change here has to be
// made in all three places.
constexpr std::string_view file_columns =
    "id, mode_id, filename, mime, size_bytes, local_path, char_count, status, error_message, "
    "created_at";

// Stops at the first column that can't be read and returns that error, so a half-filled ModeFile
// never gets out. error_message is read as optional, the other nine columns as required.
Result<ModeFile> read_file(const sqlite::Statement& row) {
  ModeFile f;
  BV_ASSIGN_OR_RETURN(f.id, detail::text_at(row, 0));
  BV_ASSIGN_OR_RETURN(f.mode_id, detail::text_at(row, 1));
  BV_ASSIGN_OR_RETURN(f.filename, detail::text_at(row, 2));
  BV_ASSIGN_OR_RETURN(f.mime, detail::text_at(row, 3));
  BV_ASSIGN_OR_RETURN(f.size_bytes, detail::int_at(row, 4));
  BV_ASSIGN_OR_RETURN(f.local_path, detail::text_at(row, 5));
  BV_ASSIGN_OR_RETURN(f.char_count, detail::int_at(row, 6));
  BV_ASSIGN_OR_RETURN(f.status, detail::text_at(row, 7));
  BV_ASSIGN_OR_RETURN(f.error_message, detail::optional_text_at(row, 8));
  BV_ASSIGN_OR_RETURN(f.created_at, detail::int_at(row, 9));
  return f;
}

Result<std::vector<std::string>> read_ids(sqlite::Statement& statement, std::string_view label) {
  return read_all<std::string>(
      statement, label, [](const sqlite::Statement& row) { return detail::text_at(row, 0); });
}

}  // namespace

Status insert_mode_file(const ModeFile& file) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return insert_mode_file_on(guard, file);
}

// SQLite carries out REPLACE by deleting the old row and inserting a new one. Columns missing from
// this list, such as converted_text and parser_version, therefore lose their stored values, which
// makes this unsuitable for changing a single field of a finished row.
Status insert_mode_file_on(Guard& guard, const ModeFile& file) {
  return run_cached(
      guard,
      "INSERT OR REPLACE INTO mode_files (id, mode_id, filename, mime, size_bytes, "
      "local_path, char_count, status, error_message, created_at) VALUES (?1, ?2, ?3, "
      "?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      "insert mode_files", [&](sqlite::Statement& s) -> Status {
        BV_TRY(s.bind_text(1, file.id));
        BV_TRY(s.bind_text(2, file.mode_id));
        BV_TRY(s.bind_text(3, file.filename));
        BV_TRY(s.bind_text(4, file.mime));
        BV_TRY(s.bind_int64(5, file.size_bytes));
        BV_TRY(s.bind_text(6, file.local_path));
        BV_TRY(s.bind_int64(7, file.char_count));
        BV_TRY(s.bind_text(8, file.status));
        BV_TRY(bind_optional(s, 9, file.error_message));
        return s.bind_int64(10, file.created_at);
      });
}

// An unknown id is a success holding an empty optional; an error means that the lock, the query or
// the decoding failed.
Result<std::optional<ModeFile>> get_file(std::string_view id) {
  // The guard is declared before the statement, so the statement is destroyed first, while the
  // lock is still held. The other queries here keep the same order.
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  Result<sqlite::Statement> query =
      guard.get()->prepare(fmt::format("SELECT {} FROM mode_files WHERE id = ?1", file_columns));
  if (!query.has_value()) return error(labelled("prepare get_file", query.error()));
  if (Status bound = query->bind_text(1, id); !bound.has_value()) {
    return error(labelled("query get_file", bound.error()));
  }
  Result<sqlite::Step> step = query->step();
  if (!step.has_value()) return error(labelled("get_file next", step.error()));
  if (*step == sqlite::Step::done) return std::optional<ModeFile>();
  BV_ASSIGN_OR_RETURN(ModeFile file, read_file(*query));
  return std::optional<ModeFile>(std::move(file));
}

Result<std::vector<ModeFile>> list_files_for_mode(std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  // The left join gives a null df.id to rows that have no directory_files partner, and the IS NULL
  // test keeps just those. With files a and b, and a directory_files row for b, the result is a
  // alone.
  Result<sqlite::Statement> query = guard.get()->prepare(
      "SELECT mf.id, mf.mode_id, mf.filename, mf.mime, mf.size_bytes, mf.local_path, "
      "mf.char_count, mf.status, mf.error_message, mf.created_at FROM mode_files mf LEFT JOIN "
      "directory_files df ON df.id = mf.id WHERE mf.mode_id = ?1 AND df.id IS NULL ORDER BY "
      "mf.created_at DESC");
  if (!query.has_value()) return error(labelled("prepare list", query.error()));
  if (Status bound = query->bind_text(1, mode_id); !bound.has_value()) {
    return error(labelled("query list", bound.error()));
  }
  return read_all<ModeFile>(*query, "row decode", read_file);
}

Result<std::int64_t> total_size_for_mode(std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  // SUM over no rows is NULL in SQL, so COALESCE turns the total of a mode without files into 0.
  Result<sqlite::Statement> query = guard.get()->prepare(
      "SELECT COALESCE(SUM(size_bytes), 0) FROM mode_files WHERE mode_id = ?1");
  if (!query.has_value()) return error(labelled("sum size_bytes", query.error()));
  if (Status bound = query->bind_text(1, mode_id); !bound.has_value()) {
    return error(labelled("sum size_bytes", bound.error()));
  }
  // An aggregate without GROUP BY yields one row even for an empty table, so the step is checked
  // for an error but not for done.
  Result<sqlite::Step> step = query->step();
  if (!step.has_value()) return error(labelled("sum size_bytes", step.error()));
  return query->column_int64(0);
}

Result<std::vector<std::string>> distinct_mode_ids() {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  Result<sqlite::Statement> query = guard.get()->prepare("SELECT DISTINCT mode_id FROM mode_files");
  if (!query.has_value()) return error(labelled("prepare distinct", query.error()));
  return read_ids(*query, "distinct decode");
}

Status update_file_status(std::string_view id, std::string_view status, std::int64_t char_count,
                          const std::optional<std::string>& error_message) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return update_file_status_on(guard, id, status, char_count, error_message);
}

// The version is stamped whatever the status is, "parsing" included. A row marked "parsing" thus
// records which parser started on it, and fail_interrupted_reingests_on depends on that. An empty
// error_message clears the text left by an earlier failure.
Status update_file_status_on(Guard& guard, std::string_view id, std::string_view status,
                             std::int64_t char_count,
                             const std::optional<std::string>& error_message) {
  BV_TRY(run_cached(guard,
                    "UPDATE mode_files SET status = ?1, char_count = ?2, error_message = ?3, "
                    "parser_version = ?4 WHERE id = ?5",
                    "update mode_files status", [&](sqlite::Statement& s) -> Status {
                      BV_TRY(s.bind_text(1, status));
                      BV_TRY(s.bind_int64(2, char_count));
                      BV_TRY(bind_optional(s, 3, error_message));
                      BV_TRY(s.bind_int64(4, conversion::parser_version));
                      return s.bind_text(5, id);
                    }));
  // SQLite counts matched rows even if the new values equal the old ones, so 0 means that the id
  // doesn't exist. The count belongs to the latest write on the connection, so it has to be read
  // under the same lock and before another statement writes.
  if (guard.get()->changes() == 0) return error(fmt::format("no mode_files row with id {}", id));
  return {};
}

// Leaves status and parser_version alone. Storing the text doesn't mark the file as converted;
// that takes a separate update_file_status call.
Status update_file_converted_text(std::string_view id, std::string_view text) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  BV_TRY(run_once(*guard.get(), "UPDATE mode_files SET converted_text = ?1 WHERE id = ?2",
                  "update mode_files converted_text", [&](sqlite::Statement& s) -> Status {
                    BV_TRY(s.bind_text(1, text));
                    return s.bind_text(2, id);
                  }));
  if (guard.get()->changes() == 0) return error(fmt::format("no mode_files row with id {}", id));
  return {};
}

// The comparison is strict: version 3 selects rows stamped 0, 1 or 2 and leaves those at 3.
// Freshly inserted rows still at 0 are selected too, whatever their status.
Result<std::vector<std::string>> files_with_parser_version_below(std::int64_t version) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  Result<sqlite::Statement> query = guard.get()->prepare(
      "SELECT id FROM mode_files WHERE parser_version < ?1 ORDER BY created_at ASC");
  if (!query.has_value()) return error(labelled("prepare outdated files", query.error()));
  if (Status bound = query->bind_int64(1, version); !bound.has_value()) {
    return error(labelled("query outdated files", bound.error()));
  }
  return read_ids(*query, "outdated id decode");
}

// Works with files_with_parser_version_below, which takes the rows this one leaves. With version
// 5, a "parsing" row stamped 5 becomes "failed", while one stamped 4 stays "parsing" and is listed
// there as outdated. parser_version isn't changed, so a failed row doesn't become outdated at the
// same version.
Result<std::int64_t> fail_interrupted_reingests_on(sqlite::Connection& connection,
                                                   std::int64_t version, std::string_view message) {
  BV_TRY(run_once(connection,
                  "UPDATE mode_files SET status = ?1, error_message = ?2 WHERE status = ?3 AND "
                  "parser_version >= ?4",
                  "fail interrupted files", [&](sqlite::Statement& s) -> Status {
                    BV_TRY(s.bind_text(1, "failed"));
                    BV_TRY(s.bind_text(2, message));
                    BV_TRY(s.bind_text(3, "parsing"));
                    return s.bind_int64(4, version);
                  }));
  return connection.changes();
}

Result<std::int64_t> fail_interrupted_reingests(std::int64_t version, std::string_view message) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return fail_interrupted_reingests_on(*guard.get(), version, message);
}

Result<bool> delete_file_rows(std::string_view id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  sqlite::Connection& connection = *guard.get();
  // An immediate transaction takes SQLite's write lock at once, so a competing writer shows up
  // here as a begin error and not halfway through the deletion.
  Result<sqlite::Transaction> tx = connection.begin(sqlite::TransactionKind::immediate);
  if (!tx.has_value()) return error(labelled("begin delete tx", tx.error()));
  BV_TRY(run_once(connection, "DELETE FROM mode_files WHERE id = ?1", "delete mode_files",
                  [&](sqlite::Statement& s) { return s.bind_text(1, id); }));
  // Read straight after the DELETE, while the count still belongs to it. An unknown id gives false
  // and still commits.
  const bool deleted = connection.changes() > 0;
  if (Status committed = tx->commit(); !committed.has_value()) {
    return error(labelled("commit delete", committed.error()));
  }
  return deleted;
}

Result<std::vector<std::string>> delete_files_for_mode(std::string_view mode_id) {
  std::vector<std::string> ids;
  {
    // The inner block releases the lock once the ids are copied out, because delete_file_rows
    // takes it again for each id.
    BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
    Result<sqlite::Statement> query =
        guard.get()->prepare("SELECT id FROM mode_files WHERE mode_id = ?1");
    if (!query.has_value()) return error(labelled("prepare ids-for-mode", query.error()));
    if (Status bound = query->bind_text(1, mode_id); !bound.has_value()) {
      return error(labelled("query ids-for-mode", bound.error()));
    }
    BV_ASSIGN_OR_RETURN(ids, read_ids(*query, "id decode"));
  }
  std::vector<std::string> deleted;
  std::optional<std::string> first_failure;
  for (const std::string& id : ids) {
    Result<bool> done = delete_file_rows(id);
    if (!done.has_value()) {
      logging::write("[ModeFiles] failed to delete rows for {}: {}", id, done.error());
      if (!first_failure.has_value()) first_failure = done.error();
      continue;
    }
    // The answer is false when other work removed the row after the ids were read; such an id is
    // left out of the result.
    if (*done) deleted.push_back(id);
  }
  // The error replaces the list, so a caller that gets it can't tell which rows went, although the
  // successful deletions are already committed.
  if (first_failure.has_value()) return error(std::move(*first_failure));
  return deleted;
}

// Runs in three steps: read candidates and folders into memory, choose the orphans by path, then
// delete them in one transaction. The file-system checks thus happen before the write lock is
// taken.
Result<std::vector<std::string>> remove_orphan_file_rows_on(sqlite::Connection& connection,
                                                            const std::filesystem::path& root) {
  std::error_code ec;
  const std::filesystem::path canonical_root = std::filesystem::canonical(root, ec);
  // Without a resolved root, owned copies couldn't be told from folder files, so nothing is read
  // or deleted.
  if (ec) return std::vector<std::string>();

  struct Candidate {
    std::string id;
    std::string mode_id;
    std::string local_path;
  };
  Result<sqlite::Statement> candidates_query = connection.prepare(
      "SELECT mf.id, mf.mode_id, mf.local_path FROM mode_files mf LEFT JOIN directory_files df ON "
      "df.id = mf.id WHERE df.id IS NULL");
  if (!candidates_query.has_value()) {
    return error(labelled("prepare orphan rows", candidates_query.error()));
  }
  BV_ASSIGN_OR_RETURN(const std::vector<Candidate> candidates,
                      read_all<Candidate>(*candidates_query, "read orphan row",
                                          [](const sqlite::Statement& row) -> Result<Candidate> {
                                            Candidate c;
                                            BV_ASSIGN_OR_RETURN(c.id, detail::text_at(row, 0));
                                            BV_ASSIGN_OR_RETURN(c.mode_id, detail::text_at(row, 1));
                                            BV_ASSIGN_OR_RETURN(c.local_path,
                                                                detail::text_at(row, 2));
                                            return c;
                                          }));
  Result<sqlite::Statement> folders_query =
      connection.prepare("SELECT mode_id, dir_path FROM mode_directories");
  if (!folders_query.has_value()) {
    return error(labelled("prepare connected folders", folders_query.error()));
  }
  using Folder = std::pair<std::string, std::string>;
  BV_ASSIGN_OR_RETURN(
      const std::vector<Folder> folders,
      read_all<Folder>(*folders_query, "read connected folder",
                       [](const sqlite::Statement& row) -> Result<Folder> {
                         BV_ASSIGN_OR_RETURN(std::string mode, detail::text_at(row, 0));
                         BV_ASSIGN_OR_RETURN(std::string path, detail::text_at(row, 1));
                         return Folder{std::move(mode), std::move(path)};
                       }));

  // Holds pointers into candidates, which is const and outlives this list, so they stay valid
  // through the deletion and the final collection of modes.
  std::vector<const Candidate*> orphans;
  for (const Candidate& c : candidates) {
    const bool under_folder = std::any_of(folders.begin(), folders.end(), [&](const Folder& f) {
      // Compares the stored paths as written, and just for folders of the same mode. For the
      // folder /u/docs, /u/docs/a.txt matches but /u/docs2/a.txt doesn't.
      return f.first == c.mode_id && is_within(c.local_path, f.second);
    });
    // Protects uploads when a connected folder contains the mode-files folder. This check resolves
    // links, unlike the one above. If the file and its parent directory are both gone, the path
    // can't be resolved and counts as not owned, so the row is removed.
    if (under_folder && !is_owned_copy(c.local_path, canonical_root)) orphans.push_back(&c);
  }

  Result<sqlite::Transaction> tx = connection.begin(sqlite::TransactionKind::immediate);
  if (!tx.has_value()) return error(labelled("begin orphan cleanup tx", tx.error()));
  for (const Candidate* orphan : orphans) {
    // A failed deletion returns before the commit, so the sweep isn't committed in part.
    BV_TRY(run_once(connection, "DELETE FROM mode_files WHERE id = ?1", "delete orphan row",
                    [&](sqlite::Statement& s) { return s.bind_text(1, orphan->id); }));
  }
  if (Status committed = tx->commit(); !committed.has_value()) {
    return error(labelled("commit orphan cleanup", committed.error()));
  }
  std::vector<std::string> modes;
  for (const Candidate* orphan : orphans) modes.push_back(orphan->mode_id);
  // unique drops only adjacent repeats, so sorting must come first: b, a, b becomes a, b, b and
  // then a, b.
  std::sort(modes.begin(), modes.end());
  modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
  return modes;
}

Result<std::vector<std::string>> remove_orphan_file_rows(const std::filesystem::path& root) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return remove_orphan_file_rows_on(*guard.get(), root);
}

}  // namespace mode_files::storage
