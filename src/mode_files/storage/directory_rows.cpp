/*
 * Reads and writes the SQLite rows of connected folders and their files, all on one shared
 * connection. Most entry points take the connection's lock through lock_conn() and keep it until
 * they return; update_directory_file_manifest_on works under its caller's lock, and
 * delete_directories_for_mode leaves locking to the two functions it calls. Lookups pass a row
 * reader to read_one or read_all, which depend on the SELECT's column order matching the reader's
 * indices. Single writes go through run_once or run_cached, which put a step label on failures.
 * Deletes that touch several tables, and batch inserts, run in an immediate transaction that takes
 * effect only if commit is reached.
 */
#include "mode_files/storage/directory_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "logging/logging.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/detail/columns.h"
#include "mode_files/storage/detail/file_batch.h"
#include "mode_files/storage/detail/statements.h"
#include "mode_files/storage/exclusions.h"
#include "mode_files/storage/tables.h"
#include "platform/sqlite/sqlite.h"

namespace mode_files::storage {
namespace sqlite = platform::sqlite;
using detail::bind_optional;
using detail::labelled;
using detail::read_all;
using detail::run_once;
namespace {

// The smallest batch of folder rows worth rebuilding the folder index for, and
// worth checking its folders once instead of once a row.
constexpr std::size_t large_batch_min_rows = 1'000;

// The column order here is the contract with read_directory, which reads by position, so a column
// added or moved has to change in both. The text ends in a space so that callers can append a
// WHERE or ORDER BY clause directly.
constexpr std::string_view directory_select =
    "SELECT id, mode_id, dir_path, file_count, status, error_message, created_at FROM "
    "mode_directories ";

// Turns one row of directory_select into a ModeDirectory. The first field that cannot be read ends
// the conversion with that error, so a half-filled record never reaches the caller.
Result<ModeDirectory> read_directory(const sqlite::Statement& row) {
  ModeDirectory d;
  BV_ASSIGN_OR_RETURN(d.id, detail::text_at(row, 0));
  BV_ASSIGN_OR_RETURN(d.mode_id, detail::text_at(row, 1));
  BV_ASSIGN_OR_RETURN(d.dir_path, detail::text_at(row, 2));
  BV_ASSIGN_OR_RETURN(d.file_count, detail::int_at(row, 3));
  BV_ASSIGN_OR_RETURN(d.status, detail::text_at(row, 4));
  // The one column of this row read as optional: a folder without an error keeps NULL here, which
  // insert_mode_directory and update_directory_status write through bind_optional.
  BV_ASSIGN_OR_RETURN(d.error_message, detail::optional_text_at(row, 5));
  BV_ASSIGN_OR_RETURN(d.created_at, detail::int_at(row, 6));
  return d;
}

// Expects the nine columns in the order selected by list_directory_files. As in read_directory,
// the indices are positions in that SELECT, not in the table.
Result<DirectoryFile> read_directory_file(const sqlite::Statement& row) {
  DirectoryFile f;
  BV_ASSIGN_OR_RETURN(f.id, detail::text_at(row, 0));
  BV_ASSIGN_OR_RETURN(f.directory_id, detail::text_at(row, 1));
  BV_ASSIGN_OR_RETURN(f.mode_id, detail::text_at(row, 2));
  BV_ASSIGN_OR_RETURN(f.relative_path, detail::text_at(row, 3));
  BV_ASSIGN_OR_RETURN(f.filename, detail::text_at(row, 4));
  BV_ASSIGN_OR_RETURN(f.extension, detail::text_at(row, 5));
  BV_ASSIGN_OR_RETURN(f.size_bytes, detail::int_at(row, 6));
  BV_ASSIGN_OR_RETURN(f.modified_at_ms, detail::int_at(row, 7));
  BV_ASSIGN_OR_RETURN(f.content_hash, detail::text_at(row, 8));
  return f;
}

// One optional row of a statement bound to `args` (texts), with its three
// labels; a field of the wrong type answers the reader's text alone.
template <class T, class Read>
Result<std::optional<T>> read_one(sqlite::Connection& connection, std::string_view sql,
                                  std::initializer_list<std::string_view> args,
                                  std::string_view prepare_label, std::string_view query_label,
                                  std::string_view next_label, Read read) {
  // The statement is local and is gone when the function returns, so the argument views need to
  // stay valid only for the length of the call, and the reader must copy out what it keeps.
  Result<sqlite::Statement> query = connection.prepare(sql);
  if (!query.has_value()) return error(labelled(prepare_label, query.error()));
  // SQLite numbers parameters from 1, so the first text goes to ?1, the second to ?2. The caller's
  // list must follow the numbering in its SQL: find_directory_by_path passes {dir_path, mode_id}
  // for "dir_path = ?1 AND mode_id = ?2".
  int index = 1;
  for (const std::string_view arg : args) {
    if (Status bound = query->bind_text(index++, arg); !bound.has_value()) {
      return error(labelled(query_label, bound.error()));
    }
  }
  Result<sqlite::Step> step = query->step();
  if (!step.has_value()) return error(labelled(next_label, step.error()));
  // No matching row is a normal answer, an empty optional, and not an error. Only the first row is
  // read; any further rows are ignored.
  if (*step == sqlite::Step::done) return std::optional<T>();
  BV_ASSIGN_OR_RETURN(T value, read(*query));
  return std::optional<T>(std::move(value));
}

// Collects the ids into a vector before returning, so the query is finished by the time
// delete_directory_rows starts deleting. An unknown folder gives an empty list.
Result<std::vector<std::string>> ids_of_folder(sqlite::Connection& connection,
                                               std::string_view directory_id) {
  Result<sqlite::Statement> query =
      connection.prepare("SELECT id FROM directory_files WHERE directory_id = ?1");
  if (!query.has_value()) return error(labelled("prepare dir file ids", query.error()));
  if (Status bound = query->bind_text(1, directory_id); !bound.has_value()) {
    return error(labelled("query dir file ids", bound.error()));
  }
  return read_all<std::string>(*query, "dir file id decode", [](const sqlite::Statement& row) {
    return detail::text_at(row, 0);
  });
}

// Runs a one-text-argument DELETE; its changes.
Result<std::int64_t> delete_by(sqlite::Connection& connection, std::string_view sql,
                               std::string_view arg, std::string_view label) {
  BV_TRY(
      run_once(connection, sql, label, [&](sqlite::Statement& s) { return s.bind_text(1, arg); }));
  // The count belongs to the connection's latest data change, so it is read right after the
  // DELETE, before another statement can replace it. Deleting nothing gives 0 and is a success.
  return connection.changes();
}

// Whether a batch of folder rows is written with the folder index dropped and
// built again from the table afterwards, inside the batch's transaction: when
// the batch is large and outnumbers the rows already there. Built in one pass
// from sorted keys, the index costs less than a seek and its page splits for
// every row; its entries are the same. Not when the rows are all of one folder
// and no other folder sorts after it: each new entry (that folder, a new and
// larger rowid) then goes at the index's end, where the insert statement's
// cursor already stands, which costs less than building the index again.
Result<bool> rebuild_folder_index_after(sqlite::Connection& connection,
                                        const std::vector<DirectoryFile>& files) {
  // Callers need not check for an empty batch here: anything below the threshold returns on the
  // next line, which also keeps files.front() further down valid.
  const std::size_t batch = files.size();
  if (batch < large_batch_min_rows) return false;
  // The inner LIMIT stops the count at the batch size, so a huge table is not scanned just to
  // learn that it is larger. With a batch of 1,500, a table of 2,000,000 rows counts as 1,500 and
  // the index is kept, while a table of 1,200 counts as 1,200 and the check goes on.
  Result<sqlite::Statement> present =
      connection.prepare("SELECT count(*) FROM (SELECT 1 FROM directory_files LIMIT ?1)");
  if (!present.has_value()) return error(present.error());
  BV_TRY(present->bind_int64(1, static_cast<std::int64_t>(batch)));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, present->step());
  if (step != sqlite::Step::row) return false;
  if (static_cast<std::uint64_t>(present->column_int64(0)) >= batch) return false;
  const std::string& folder = files.front().directory_id;
  // Rows of several folders are scattered over the index, so for them outnumbering the stored rows
  // is enough to rebuild. Only a single-folder batch needs the look at what sorts after it.
  const bool one_folder =
      std::ranges::all_of(files, [&](const DirectoryFile& f) { return f.directory_id == folder; });
  if (!one_folder) return true;
  Result<sqlite::Statement> after =
      connection.prepare("SELECT 1 FROM directory_files WHERE directory_id > ?1 LIMIT 1");
  if (!after.has_value()) return error(after.error());
  BV_TRY(after->bind_text(1, folder));
  BV_ASSIGN_OR_RETURN(const sqlite::Step later, after->step());
  // A row found means some stored folder sorts after this one, so the new entries would land in
  // the middle of the index. For a batch all of folder "b", a stored "c" gives true, while a table
  // holding only "a" and "b" gives false and the entries are appended.
  return later == sqlite::Step::row;
}

// How the rows' folders are known to exist: by the connection's foreign-key
// check on every row, or (the checks paused) by looking each folder up once in
// the batch's transaction. Nothing in the transaction deletes a folder row, so
// both find the same folders.
enum class FolderCheck { per_row, once };

// The batch in one transaction, in id order, a chunk of rows per step. With
// FolderCheck::once, a folder without its row answers false with nothing
// written, for the caller to write the batch again with the checks per row
// (whose failure names the constraint).
Result<bool> write_file_rows(sqlite::Connection& connection,
                             const std::vector<DirectoryFile>& files, FolderCheck check) {
  // An immediate transaction takes SQLite's write lock at the start, so no other connection can
  // change the folder rows or the row count between the checks below and the inserts. Each early
  // return leaves tx uncommitted, which undoes whatever was done up to then, a dropped index
  // included.
  Result<sqlite::Transaction> tx = connection.begin(sqlite::TransactionKind::immediate);
  if (!tx.has_value()) return error(labelled("begin insert dir files tx", tx.error()));
  if (check == FolderCheck::once) {
    Result<bool> present = detail::folders_present(connection, files);
    if (!present.has_value()) return error(labelled("check folder rows", present.error()));
    if (!*present) return false;
  }
  // Has to be decided before the first insert, because it compares the batch with the rows stored
  // before it.
  Result<bool> rebuild = rebuild_folder_index_after(connection, files);
  if (!rebuild.has_value()) return error(labelled("defer folder index", rebuild.error()));
  // The drop comes before the INSERT is prepared, so the statement is compiled for a table without
  // this index and spends nothing on keeping it up. Since it is part of the transaction, a later
  // failure brings the index back with its old entries.
  if (*rebuild) {
    if (Status dropped = connection.exec("DROP INDEX idx_directory_files_directory_id");
        !dropped.has_value()) {
      return error(labelled("defer folder index", dropped.error()));
    }
  }
  // In id order: each insert then lands beside the last in the id index instead
  // of on a random page, which keeps a 100,000-row batch from churning the page
  // cache. The rows read back the same in any insert order.
  const std::vector<std::uint32_t> order = detail::in_id_order(files);
  // The span only views `order`, which therefore has to stay alive and unchanged until the last
  // chunk is written. It holds positions in `files`; the rows themselves are not moved.
  const std::span<const std::uint32_t> rows(order);
  // A batch smaller than rows_per_insert becomes a single chunk of its own size, so 10 rows take
  // one statement and one step. The batch must not be empty, or the chunk would be 0 and could not
  // advance the loop; insert_directory_files returns before this for an empty list.
  const std::size_t chunk = std::min(detail::rows_per_insert, rows.size());
  // Compiled once and reused for each whole chunk; at 64 rows of nine parameters it has 576
  // parameters to bind.
  Result<sqlite::Statement> insert = connection.prepare(detail::insert_rows_sql(chunk));
  if (!insert.has_value()) return error(labelled("prepare insert dir files", insert.error()));
  // The rows after the last whole chunk, by a statement of their own size.
  std::optional<sqlite::Statement> tail;
  // For 150 rows the loop runs at 0, 64 and 128: two whole chunks through `insert`, then 22 rows
  // through `tail`. For 128 rows it runs twice and `tail` stays empty.
  for (std::size_t at = 0; at < rows.size(); at += chunk) {
    const std::span<const std::uint32_t> part = rows.subspan(at, std::min(chunk, rows.size() - at));
    sqlite::Statement* statement = &*insert;
    // Only the last part can be short, so this branch is taken at most once a batch.
    if (part.size() < chunk) {
      Result<sqlite::Statement> prepared = connection.prepare(detail::insert_rows_sql(part.size()));
      if (!prepared.has_value()) {
        return error(labelled("prepare insert dir files", prepared.error()));
      }
      // The statement is moved into `tail`, declared outside the loop, because `prepared` is
      // destroyed at the end of this block and the pointer is still used below it.
      statement = &tail.emplace(std::move(*prepared));
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this has
    // to come before bind_rows from the second chunk on. On a freshly prepared statement it
    // changes nothing.
    statement->reset();
    // The rows outlive the statements, so their texts are bound in place.
    Status done = [&]() -> Status {
      BV_TRY(detail::bind_rows(*statement, files, part));
      BV_TRY(statement->step());
      return {};
    }();
    // The lambda gathers bind and step failures into one Status, so both get the same label.
    // Returning here abandons the chunks already written as well, because nothing has been
    // committed.
    if (!done.has_value()) return error(labelled("insert directory_file", done.error()));
  }
  // Rebuilt before the commit, so other connections never see the table without its folder index,
  // and a failed build undoes the inserts along with the drop.
  if (*rebuild) {
    if (Status built = connection.exec(folder_index_sql); !built.has_value()) {
      return error(labelled("rebuild folder index", built.error()));
    }
  }
  if (Status committed = tx->commit(); !committed.has_value()) {
    return error(labelled("commit insert dir files", committed.error()));
  }
  // True means the rows are committed. False comes only from the missing-folder return above, so
  // with FolderCheck::per_row the answer is true or an error.
  return true;
}

}  // namespace

// The formatted SQL is a temporary that lives until read_one returns, which is long enough because
// the statement is used only inside that call.
Result<std::optional<ModeDirectory>> get_directory(std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return read_one<ModeDirectory>(*guard.get(), fmt::format("{}WHERE id = ?1", directory_select),
                                 {directory_id}, "prepare get_directory", "query get_directory",
                                 "get_directory next", read_directory);
}

// Both the path and the mode must match, so the same path connected to two modes is found
// separately for each. LIMIT 1 lets SQLite stop at the first match.
Result<std::optional<ModeDirectory>> find_directory_by_path(std::string_view dir_path,
                                                            std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return read_one<ModeDirectory>(
      *guard.get(), fmt::format("{}WHERE dir_path = ?1 AND mode_id = ?2 LIMIT 1", directory_select),
      {dir_path, mode_id}, "prepare find dir", "query find dir", "find dir next", read_directory);
}

// Folders with equal created_at come in no promised order. An unknown mode gives an empty list,
// not an error.
Result<std::vector<ModeDirectory>> list_directories_for_mode(std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  Result<sqlite::Statement> query = guard.get()->prepare(
      fmt::format("{}WHERE mode_id = ?1 ORDER BY created_at DESC", directory_select));
  if (!query.has_value()) return error(labelled("prepare list dirs", query.error()));
  if (Status bound = query->bind_text(1, mode_id); !bound.has_value()) {
    return error(labelled("query list dirs", bound.error()));
  }
  return read_all<ModeDirectory>(*query, "row decode", read_directory);
}

Result<std::vector<ModeDirectory>> list_all_mode_directories() {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  Result<sqlite::Statement> query =
      guard.get()->prepare(fmt::format("{}ORDER BY created_at ASC", directory_select));
  if (!query.has_value()) return error(labelled("prepare list all dirs", query.error()));
  return read_all<ModeDirectory>(*query, "decode all dirs", read_directory);
}

// The columns are spelled out here in the order read_directory_file expects; changing one side
// alone would put values in the wrong fields or fail the decode.
Result<std::vector<DirectoryFile>> list_directory_files(std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  Result<sqlite::Statement> query = guard.get()->prepare(
      "SELECT id, directory_id, mode_id, relative_path, filename, extension, size_bytes, "
      "modified_at_ms, content_hash FROM directory_files WHERE directory_id = ?1 ORDER BY "
      "relative_path ASC");
  if (!query.has_value()) return error(labelled("prepare list dir files", query.error()));
  if (Status bound = query->bind_text(1, directory_id); !bound.has_value()) {
    return error(labelled("query list dir files", bound.error()));
  }
  return read_all<DirectoryFile>(*query, "row decode", read_directory_file);
}

Result<bool> directory_file_exists(std::string_view file_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  constexpr std::string_view label = "check directory_file_exists";
  Result<sqlite::Statement> query =
      guard.get()->prepare("SELECT count(*) FROM directory_files WHERE id = ?1");
  if (!query.has_value()) return error(labelled(label, query.error()));
  if (Status bound = query->bind_text(1, file_id); !bound.has_value()) {
    return error(labelled(label, bound.error()));
  }
  // A count(*) without GROUP BY yields exactly one row even when nothing matches, so a step that
  // succeeds has column 0 to read and needs no check for the end of the rows.
  Result<sqlite::Step> step = query->step();
  if (!step.has_value()) return error(labelled(label, step.error()));
  return query->column_int64(0) > 0;
}

Result<std::pair<std::int64_t, std::vector<ExcludedFiles>>> get_directory_sync_info(
    std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  constexpr std::string_view label = "read directory sync info";
  using Info = std::pair<std::int64_t, std::string>;
  BV_ASSIGN_OR_RETURN(
      const std::optional<Info> row,
      read_one<Info>(
          *guard.get(), "SELECT last_synced_ms, excluded_json FROM mode_directories WHERE id = ?1",
          {directory_id}, label, label, label, [&](const sqlite::Statement& r) -> Result<Info> {
            // read_one passes a reader's error on as it is, so the reader adds the label itself;
            // otherwise a bad column would be the one failure here without it.
            Result<std::int64_t> synced = detail::int_at(r, 0);
            if (!synced.has_value()) return error(labelled(label, synced.error()));
            Result<std::string> json = detail::text_at(r, 1);
            if (!json.has_value()) return error(labelled(label, json.error()));
            return Info{*synced, std::move(*json)};
          }));
  if (!row.has_value()) return std::pair<std::int64_t, std::vector<ExcludedFiles>>{0, {}};
  std::vector<ExcludedFiles> all;
  // The stages are flattened into one list and their names dropped. Entries are not compared with
  // each other, so a file excluded by two stages appears twice.
  for (auto& [stage, entries] : parse_exclusions(row->second)) {
    all.insert(all.end(), entries.begin(), entries.end());
  }
  return std::pair<std::int64_t, std::vector<ExcludedFiles>>{row->first, std::move(all)};
}

Result<std::optional<RepositoryMonitorState>> get_repository_monitor_state(
    std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return read_one<RepositoryMonitorState>(
      *guard.get(),
      "SELECT directory_id, branch, commit_hash, detached, last_successful_update_ms FROM "
      "repository_monitor_state WHERE directory_id = ?1",
      {directory_id}, "prepare repository monitor state", "query repository monitor state",
      "repository monitor state row",
      [](const sqlite::Statement& row) -> Result<RepositoryMonitorState> {
        RepositoryMonitorState s;
        BV_ASSIGN_OR_RETURN(s.directory_id, detail::text_at(row, 0));
        BV_ASSIGN_OR_RETURN(s.branch, detail::optional_text_at(row, 1));
        BV_ASSIGN_OR_RETURN(s.commit_hash, detail::optional_text_at(row, 2));
        BV_ASSIGN_OR_RETURN(const std::int64_t detached, detail::int_at(row, 3));
        // SQLite has no boolean type, so the flag is stored as an integer: any nonzero value reads
        // as true, and upsert_repository_monitor_state writes 1 or 0.
        s.detached = detached != 0;
        BV_ASSIGN_OR_RETURN(s.last_successful_update_ms, detail::int_at(row, 4));
        return s;
      });
}

// A plain INSERT with no conflict clause, so a row that breaks a constraint is an error and does
// not replace the stored one. last_synced_ms and excluded_json are not named and take the table's
// defaults.
Status insert_mode_directory(const ModeDirectory& d) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return run_once(*guard.get(),
                  "INSERT INTO mode_directories (id, mode_id, dir_path, file_count, status, "
                  "error_message, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  "insert mode_directories", [&](sqlite::Statement& s) -> Status {
                    BV_TRY(s.bind_text(1, d.id));
                    BV_TRY(s.bind_text(2, d.mode_id));
                    BV_TRY(s.bind_text(3, d.dir_path));
                    BV_TRY(s.bind_int64(4, d.file_count));
                    BV_TRY(s.bind_text(5, d.status));
                    BV_TRY(bind_optional(s, 6, d.error_message));
                    return s.bind_int64(7, d.created_at);
                  });
}

// Status and message are written together, so passing no message clears an earlier one to NULL. An
// id without a row changes nothing and still succeeds, as in the other single-row updates here.
Status update_directory_status(std::string_view directory_id, std::string_view status,
                               const std::optional<std::string>& error_message) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return run_once(*guard.get(),
                  "UPDATE mode_directories SET status = ?1, error_message = ?2 WHERE id = ?3",
                  "update mode_directories status", [&](sqlite::Statement& s) -> Status {
                    BV_TRY(s.bind_text(1, status));
                    BV_TRY(bind_optional(s, 2, error_message));
                    return s.bind_text(3, directory_id);
                  });
}

Status set_directory_last_synced(std::string_view directory_id, std::int64_t unix_ms) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return run_once(*guard.get(), "UPDATE mode_directories SET last_synced_ms = ?1 WHERE id = ?2",
                  "update directory last_synced_ms", [&](sqlite::Statement& s) -> Status {
                    BV_TRY(s.bind_int64(1, unix_ms));
                    return s.bind_text(2, directory_id);
                  });
}

// Stores the number it is given; it is not derived from directory_files, so the caller has to call
// this again after adding or deleting file rows.
Status update_directory_file_count(std::string_view directory_id, std::int64_t count) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return run_once(*guard.get(), "UPDATE mode_directories SET file_count = ?1 WHERE id = ?2",
                  "update mode_directories file_count", [&](sqlite::Statement& s) -> Status {
                    BV_TRY(s.bind_int64(1, count));
                    return s.bind_text(2, directory_id);
                  });
}

Status update_directory_file_manifest(std::string_view file_id, std::int64_t size_bytes,
                                      std::int64_t modified_at_ms, std::string_view content_hash) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return update_directory_file_manifest_on(guard, file_id, size_bytes, modified_at_ms,
                                           content_hash);
}

// Takes no lock, so a caller can update many files under the one it already holds. The statement
// comes from the guard's cache, which saves compiling the same SQL for each file.
Status update_directory_file_manifest_on(Guard& guard, std::string_view file_id,
                                         std::int64_t size_bytes, std::int64_t modified_at_ms,
                                         std::string_view content_hash) {
  return detail::run_cached(guard,
                            "UPDATE directory_files SET size_bytes = ?1, modified_at_ms = ?2, "
                            "content_hash = ?3 WHERE id = ?4",
                            "update directory file manifest", [&](sqlite::Statement& s) -> Status {
                              BV_TRY(s.bind_int64(1, size_bytes));
                              BV_TRY(s.bind_int64(2, modified_at_ms));
                              BV_TRY(s.bind_text(3, content_hash));
                              return s.bind_text(4, file_id);
                            });
}

// Keeps one row per folder: the first call inserts it, later calls overwrite all four other
// columns with the new values. An empty branch or commit_hash therefore replaces a stored one with
// NULL and does not leave the old value standing.
Status upsert_repository_monitor_state(const RepositoryMonitorState& state) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return run_once(
      *guard.get(),
      "INSERT INTO repository_monitor_state (directory_id, branch, commit_hash, detached, "
      "last_successful_update_ms) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(directory_id) DO UPDATE "
      "SET branch = excluded.branch, commit_hash = excluded.commit_hash, detached = "
      "excluded.detached, last_successful_update_ms = excluded.last_successful_update_ms",
      "upsert repository monitor state", [&](sqlite::Statement& s) -> Status {
        BV_TRY(s.bind_text(1, state.directory_id));
        BV_TRY(bind_optional(s, 2, state.branch));
        BV_TRY(bind_optional(s, 3, state.commit_hash));
        BV_TRY(s.bind_int64(4, state.detached ? 1 : 0));
        return s.bind_int64(5, state.last_successful_update_ms);
      });
}

Status insert_directory_files(const std::vector<DirectoryFile>& files) {
  if (files.empty()) return {};
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  sqlite::Connection& connection = *guard.get();
  // A batch of 999 rows goes straight to the per-row path at the end; one of 1,000 first tries the
  // pause.
  if (files.size() >= large_batch_min_rows) {
    // The pause has to begin before write_file_rows opens its transaction and end after that has
    // closed, because SQLite ignores the foreign-key switch inside a transaction.
    Result<detail::ForeignKeyPause> paused = detail::ForeignKeyPause::begin(connection);
    if (!paused.has_value()) return error(labelled("defer foreign keys", paused.error()));
    // An inactive pause means the checks were already off, so there is nothing to switch back and
    // the batch takes the ordinary path below.
    if (paused->active()) {
      Result<bool> written = write_file_rows(connection, files, FolderCheck::once);
      // The batch's transaction has ended: the switch takes effect again.
      Status resumed = paused->resume();
      // The write's failure is the one returned, since it explains why no rows were stored; a
      // failed switch on top of it is only logged.
      if (!written.has_value()) {
        if (!resumed.has_value()) {
          logging::write("[ModeFiles] foreign keys not switched on again: {}", resumed.error());
        }
        return error(std::move(written).error());
      }
      if (!resumed.has_value()) return error(labelled("resume foreign keys", resumed.error()));
      // False means a folder row was missing and nothing was written. Control then leaves this
      // block and writes the batch again with the checks on, so the caller gets SQLite's own
      // constraint error.
      if (*written) return {};
    }
  }
  BV_TRY(write_file_rows(connection, files, FolderCheck::per_row));
  return {};
}

Result<bool> set_directory_excluded(std::string_view directory_id, std::string_view stage,
                                    const std::vector<ExcludedFiles>& entries) {
  // The lock is held from reading the document to writing it back. Released in between, another
  // thread's change to a different stage could be overwritten by this older copy.
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  sqlite::Connection& connection = *guard.get();
  BV_ASSIGN_OR_RETURN(
      const std::optional<std::string> stored,
      read_one<std::string>(connection, "SELECT excluded_json FROM mode_directories WHERE id = ?1",
                            {directory_id}, "read directory excluded", "read directory excluded",
                            "read directory excluded", [](const sqlite::Statement& row) {
                              Result<std::string> text = detail::text_at(row, 0);
                              if (!text.has_value()) {
                                return Result<std::string>(
                                    error(labelled("read directory excluded", text.error())));
                              }
                              return text;
                            }));
  // Without a folder row there is nothing to update, so the answer is "not changed" and not an
  // error.
  if (!stored.has_value()) return false;
  ExclusionStages stages = parse_exclusions(*stored);
  const auto present = stages.find(std::string(stage));
  // An equal list, in the same order, skips the UPDATE. This comparison has to come before the map
  // is changed below, because `present` points into it.
  if (present != stages.end() && present->second == entries) return false;
  if (entries.empty()) {
    if (present == stages.end()) return false;
    stages.erase(present);
  } else {
    stages[std::string(stage)] = entries;
  }
  // The whole document is written again from the parsed map, so the stages not named by the caller
  // are carried over from what parse_exclusions returned.
  const std::string document = write_exclusions(stages);
  BV_TRY(run_once(connection, "UPDATE mode_directories SET excluded_json = ?1 WHERE id = ?2",
                  "update directory excluded", [&](sqlite::Statement& s) -> Status {
                    BV_TRY(s.bind_text(1, document));
                    return s.bind_text(2, directory_id);
                  }));
  return true;
}

Result<bool> delete_directory_file_row(std::string_view file_id, std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  sqlite::Connection& connection = *guard.get();
  Result<sqlite::Transaction> tx = connection.begin(sqlite::TransactionKind::immediate);
  if (!tx.has_value()) return error(labelled("begin delete directory file tx", tx.error()));
  // Both ids must match, so a file id paired with the wrong folder deletes nothing. The mode_files
  // row is then left alone too, and the function commits an empty transaction and answers false.
  BV_TRY(run_once(connection, "DELETE FROM directory_files WHERE id = ?1 AND directory_id = ?2",
                  "delete directory_file", [&](sqlite::Statement& s) -> Status {
                    BV_TRY(s.bind_text(1, file_id));
                    return s.bind_text(2, directory_id);
                  }));
  // Read before the next DELETE, which would replace the count.
  const bool deleted = connection.changes() > 0;
  if (deleted) {
    BV_TRY(delete_by(connection, "DELETE FROM mode_files WHERE id = ?1", file_id,
                     "delete directory file's mode_files row"));
  }
  if (Status committed = tx->commit(); !committed.has_value()) {
    return error(labelled("commit delete directory file", committed.error()));
  }
  return deleted;
}

Result<bool> delete_directory_rows(std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  sqlite::Connection& connection = *guard.get();
  Result<sqlite::Transaction> tx = connection.begin(sqlite::TransactionKind::immediate);
  if (!tx.has_value()) return error(labelled("begin delete dir tx", tx.error()));
  // The ids are read first because the mode_files rows are found by file id alone; once the
  // directory_files rows are gone, nothing here could tell which ones belonged to the folder.
  BV_ASSIGN_OR_RETURN(const std::vector<std::string> file_ids,
                      ids_of_folder(connection, directory_id));
  for (const std::string& id : file_ids) {
    BV_TRY(delete_by(connection, "DELETE FROM mode_files WHERE id = ?1", id, "delete mode_files"));
  }
  BV_TRY(delete_by(connection, "DELETE FROM directory_files WHERE directory_id = ?1", directory_id,
                   "delete directory_files"));
  BV_TRY(delete_by(connection, "DELETE FROM repository_monitor_state WHERE directory_id = ?1",
                   directory_id, "delete repository_monitor_state"));
  BV_TRY(delete_by(connection, "DELETE FROM mode_agent_sessions WHERE directory_id = ?1",
                   directory_id, "delete mode_agent_sessions"));
  // The folder's own row goes last, after the rows that carry its id, because directory_files rows
  // are tied to it by a foreign key.
  BV_ASSIGN_OR_RETURN(const std::int64_t folders,
                      delete_by(connection, "DELETE FROM mode_directories WHERE id = ?1",
                                directory_id, "delete mode_directories"));
  if (Status committed = tx->commit(); !committed.has_value()) {
    return error(labelled("commit delete dir", committed.error()));
  }
  // False when the folder had no row of its own. Rows still stored under its id in the other
  // tables have been deleted and committed all the same.
  return folders > 0;
}

Result<std::vector<std::string>> delete_directories_for_mode(std::string_view mode_id) {
  // The list call releases the lock when it returns, and each deletion takes it afresh in its own
  // transaction. The mode is therefore not deleted as one unit, and other threads may use the
  // connection between folders.
  BV_ASSIGN_OR_RETURN(const std::vector<ModeDirectory> folders, list_directories_for_mode(mode_id));
  std::vector<std::string> deleted;
  std::optional<std::string> first_failure;
  for (const ModeDirectory& folder : folders) {
    Result<bool> done = delete_directory_rows(folder.id);
    if (!done.has_value()) {
      logging::write("[ModeFiles] failed to delete directory rows for {}: {}", folder.id,
                     done.error());
      // Only the first failure is kept for the caller. With three folders of which the second
      // fails, the first and third are still deleted, and the result is the second's error without
      // the list of deleted ids.
      if (!first_failure.has_value()) first_failure = done.error();
      continue;
    }
    // A folder whose row disappeared after it was listed answers false and is left out, so the
    // result names only the rows this call removed.
    if (*done) deleted.push_back(folder.id);
  }
  if (first_failure.has_value()) return error(std::move(*first_failure));
  return deleted;
}

}  // namespace mode_files::storage
