/*
 * Lists, replaces and edits the rows of custom_modes. save() swaps the whole table for the given
 * list and takes each position from the list index, while the other writers touch a single row.
 * Each writer takes the process-wide lock before it opens its own connection, and because the lock
 * is declared first, the connection is gone before the lock is released. list() reads without that
 * lock, and the coroutines at the end run list() and save() on a worker.
 */
#include "db/user_db/modes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "db/user_db/connection.h"

namespace db::user_db::modes {

namespace {

using platform::sqlite::ColumnType;

// Orders every write of this store within the process: without it, a
// whole-list save could interleave with an MCP tool's single-mode write.
std::mutex& write_lock() {
  // One mutex for the whole process, created on first use. It does not order writes from other
  // processes; those meet only SQLite's file locks.
  static std::mutex lock;
  return lock;
}

// Clamped so that a clock set before 1970 stores 0 instead of a negative time.
std::int64_t write_time(const host::Host& host) {
  return std::max<std::int64_t>(0, host.clock->unix_millis());
}

// A missing category becomes NULL and an empty one stays an empty text. list() turns NULL back
// into a missing value, so the two remain distinct.
Status bind_category(platform::sqlite::Statement& statement, int index,
                     const std::optional<std::string_view>& category) {
  if (category.has_value()) return statement.bind_text(index, *category);
  return statement.bind_null(index);
}

}  // namespace

Result<std::vector<CustomModeRow>> list(const host::Host& host) {
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  // created_at decides the order only between rows that share a position.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query,
                      db.connection.prepare("SELECT id, name, prompt, category, created_at FROM "
                                            "custom_modes ORDER BY position ASC, created_at ASC"));
  std::vector<CustomModeRow> rows;
  BV_TRY(query.for_each_row([&rows](const platform::sqlite::Statement& row) -> Status {
    // SQLite may hold a value of another type than the column declares and converts it silently on
    // reading, for instance the text "abc" to the integer 0. Checking first turns such a row into
    // an error, and only the category may be NULL.
    const bool typed = row.column_type(0) == ColumnType::text &&
                       row.column_type(1) == ColumnType::text &&
                       row.column_type(2) == ColumnType::text &&
                       (row.column_type(3) == ColumnType::text || row.is_null(3)) &&
                       row.column_type(4) == ColumnType::integer;
    if (!typed) return error("Invalid column type in custom_modes");
    CustomModeRow mode;
    mode.id = row.column_text(0);
    mode.name = row.column_text(1);
    mode.prompt = row.column_text(2);
    if (!row.is_null(3)) mode.category = row.column_text(3);
    mode.created_at = row.column_int64(4);
    rows.push_back(std::move(mode));
    return {};
  }));
  return rows;
}

// An empty list is valid and clears the table.
Status save(const host::Host& host, const std::vector<CustomModeInput>& modes) {
  const std::int64_t now = write_time(host);
  // Taken before the creation times are read, so no other writer in this process can change the
  // table between that read and the delete.
  const std::lock_guard lock(write_lock());
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  platform::sqlite::Connection& c = db.connection;

  // Creation times by id, collected before the DELETE below removes them; without this map a mode
  // sent without its time would look newly created at every save.
  std::map<std::string, std::int64_t, std::less<>> created;
  {
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement read,
                        c.prepare("SELECT id, created_at FROM custom_modes"));
    BV_TRY(read.for_each_row([&created](const platform::sqlite::Statement& row) -> Status {
      created[row.column_text(0)] = row.column_int64(1);
      return {};
    }));
  }

  BV_ASSIGN_OR_RETURN(platform::sqlite::Transaction tx,
                      c.begin(platform::sqlite::TransactionKind::deferred));
  if (Status cleared = c.exec("DELETE FROM custom_modes"); !cleared.has_value()) {
    return error("clear custom_modes failed: " + cleared.error());
  }
  // With OR REPLACE, a row that conflicts with one written earlier in the batch takes its place
  // instead of failing the save.
  BV_ASSIGN_OR_RETURN(
      platform::sqlite::Statement insert,
      c.prepare("INSERT OR REPLACE INTO custom_modes (id, name, prompt, category, position, "
                "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const CustomModeInput& mode = modes[i];
    // A blank id is skipped but still uses up its index: the ids "a", "" and "b" get positions 0
    // and 2 for the two stored rows. The gap is harmless, as positions serve only for sorting.
    // Trimming is just for this test; the id is stored as given.
    if (core::utf8::trim_white_space(mode.id).empty()) continue;
    // The caller's time wins, then the stored one, then the present. With 1000 stored, none given
    // and now at 5000, the row keeps created_at 1000 and gets updated_at 5000.
    std::int64_t created_at = now;
    if (mode.created_at.has_value()) {
      created_at = *mode.created_at;
    } else if (const auto it = created.find(mode.id); it != created.end()) {
      created_at = it->second;
    }
    Status written = [&]() -> Status {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
      // round starts with a reset.
      insert.reset();
      BV_TRY(insert.bind_text(1, mode.id));
      BV_TRY(insert.bind_text(2, mode.name));
      BV_TRY(insert.bind_text(3, mode.prompt));
      if (mode.category.has_value()) {
        BV_TRY(insert.bind_text(4, *mode.category));
      } else {
        // An SQLite reset keeps old bindings, so leaving this out could give the mode its
        // predecessor's category.
        BV_TRY(insert.bind_null(4));
      }
      BV_TRY(insert.bind_int64(5, static_cast<std::int64_t>(i)));
      BV_TRY(insert.bind_int64(6, created_at));
      BV_TRY(insert.bind_int64(7, now));
      BV_TRY(insert.step());
      return {};
    }();
    if (!written.has_value()) return error("insert custom_mode failed: " + written.error());
  }
  // Delete and inserts become permanent together here; any earlier return leaves the previous list
  // in place.
  return tx.commit();
}

Status insert_custom_mode(const host::Host& host, std::string_view id, std::string_view name,
                          std::string_view prompt, std::optional<std::string_view> category) {
  const std::int64_t now = write_time(host);
  const std::lock_guard lock(write_lock());
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  // The new mode goes to the end. MAX over an empty table is NULL, so the first position is -1 + 1
  // = 0, and with positions 0 and 2 in use the next is 3. Position and row come from one
  // statement, so nothing can slip between them. ?5 fills both times.
  BV_ASSIGN_OR_RETURN(
      platform::sqlite::Statement insert,
      db.connection.prepare(
          "INSERT INTO custom_modes (id, name, prompt, category, position, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, (SELECT COALESCE(MAX(position), -1) + 1 FROM "
          "custom_modes), ?5, ?5)"));
  BV_TRY(insert.bind_text(1, id));
  BV_TRY(insert.bind_text(2, name));
  BV_TRY(insert.bind_text(3, prompt));
  BV_TRY(bind_category(insert, 4, category));
  BV_TRY(insert.bind_int64(5, now));
  BV_TRY(insert.step());
  return {};
}

Status update_custom_mode(const host::Host& host, std::string_view id, std::string_view name,
                          std::string_view prompt, std::optional<std::string_view> category) {
  const std::int64_t now = write_time(host);
  const std::lock_guard lock(write_lock());
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  // Overwrites the name, prompt and category together, so passing no category clears the stored
  // one. Position and created_at stay. An unknown id matches no row and still counts as success.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement update,
                      db.connection.prepare("UPDATE custom_modes SET name = ?2, prompt = ?3, "
                                            "category = ?4, updated_at = ?5 WHERE id = ?1"));
  BV_TRY(update.bind_text(1, id));
  BV_TRY(update.bind_text(2, name));
  BV_TRY(update.bind_text(3, prompt));
  BV_TRY(bind_category(update, 4, category));
  BV_TRY(update.bind_int64(5, now));
  BV_TRY(update.step());
  return {};
}

// Deleting an unknown id succeeds too. The remaining rows are not renumbered, which leaves their
// order unchanged.
Status delete_custom_mode(const host::Host& host, std::string_view id) {
  const std::lock_guard lock(write_lock());
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement remove,
                      db.connection.prepare("DELETE FROM custom_modes WHERE id = ?1"));
  BV_TRY(remove.bind_text(1, id));
  BV_TRY(remove.step());
  return {};
}

boost::asio::awaitable<Result<std::vector<CustomModeRow>>> db_get_all_custom_modes() {
  auto work = []() -> Result<std::vector<CustomModeRow>> { return list(*host::process_host()); };
  co_return co_await core::async::run_blocking(std::move(work),
                                               "db_get_all_custom_modes worker join error: ");
}

boost::asio::awaitable<Status> db_save_custom_modes(std::vector<CustomModeInput> modes) {
  // The closure owns the list, so the reference save() receives stays valid for the whole run on
  // the worker.
  auto work = [modes = std::move(modes)]() -> Status { return save(*host::process_host(), modes); };
  co_return co_await core::async::run_blocking(std::move(work),
                                               "db_save_custom_modes worker join error: ");
}

}  // namespace db::user_db::modes
