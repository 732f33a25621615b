/*
 * Reads and writes the system_prompts table in two layers. The synchronous functions each open
 * their own connection through connection::prepare_and_open and run their SQL on it, so calls
 * share no connection or statement. Writes trim and check the texts first, and a create or update
 * reads its row again inside the transaction before committing. The coroutines at the end wrap
 * these functions in lambdas that own their arguments and hand them to the blocking pool, so the
 * database work does not run in the awaiting coroutine. Rows from both SELECT texts pass through
 * map_row, which depends on their shared column order.
 */
#include "db/user_db/prompts.h"

#include <utility>

#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "db/user_db/connection.h"

namespace db::user_db::prompts {

namespace {

using platform::sqlite::ColumnType;

// The column order is a contract with map_row, which reads by position: id is 0 and updated_at is
// 4. The SELECT in list repeats this order, so adding or moving a column means changing all three
// places.
constexpr std::string_view select_by_id =
    "SELECT id, name, prompt, created_at, updated_at FROM system_prompts WHERE id = ?1";
// Ends up as the cause in a read-back error, for example "read-back of updated system prompt
// failed: Query returned no rows".
constexpr std::string_view no_row_text = "Query returned no rows";

Result<SystemPromptRow> map_row(const platform::sqlite::Statement& row) {
  // SQLite can store a value of another storage class than the column declares, such as a blob in
  // a TEXT column, and its own column reads convert a mismatch silently. Checking the classes
  // first turns that into an error.
  if (row.column_type(0) != ColumnType::integer || row.column_type(1) != ColumnType::text ||
      row.column_type(2) != ColumnType::text || row.column_type(3) != ColumnType::text ||
      row.column_type(4) != ColumnType::text) {
    return error("Invalid column type in system_prompts");
  }
  return SystemPromptRow{.id = row.column_int64(0),
                         .name = row.column_text(1),
                         .prompt = row.column_text(2),
                         .created_at = row.column_text(3),
                         .updated_at = row.column_text(4)};
}

Result<std::optional<SystemPromptRow>> read_one(platform::sqlite::Connection& c, std::int64_t id) {
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query, c.prepare(select_by_id));
  BV_TRY(query.bind_int64(1, id));
  BV_ASSIGN_OR_RETURN(platform::sqlite::Step step, query.step());
  // The id is the primary key, so one step settles it. Finding no row is a success holding an
  // empty optional; read_back is the caller that turns it into an error.
  if (step == platform::sqlite::Step::done) return std::optional<SystemPromptRow>{};
  BV_ASSIGN_OR_RETURN(SystemPromptRow row, map_row(query));
  return std::optional<SystemPromptRow>(std::move(row));
}

// The row that must exist after a write, or the read's failure.
Result<SystemPromptRow> read_back(platform::sqlite::Connection& c, std::int64_t id) {
  BV_ASSIGN_OR_RETURN(std::optional<SystemPromptRow> row, read_one(c, id));
  if (!row.has_value()) return error(std::string(no_row_text));
  return std::move(*row);
}

// Tests only for zero length. A name of blanks is refused because create and update pass the
// trimmed text, so a new caller has to trim first too.
Status check_name(std::string_view name) {
  if (name.empty()) return error("System prompt name cannot be empty");
  return {};
}
Status check_prompt(std::string_view prompt) {
  if (prompt.empty()) return error("System prompt text cannot be empty");
  return {};
}

std::string prefixed(std::string_view prefix, const std::string& cause) {
  return std::string(prefix) + cause;
}

}  // namespace

Result<std::vector<SystemPromptRow>> list(const host::Host& host) {
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  // created_at is text, but its year-to-second layout makes text order equal time order. Rows
  // created within the same second have no defined order among themselves.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query,
                      db.connection.prepare("SELECT id, name, prompt, created_at, updated_at FROM "
                                            "system_prompts ORDER BY created_at DESC"));
  std::vector<SystemPromptRow> rows;
  BV_TRY(query.for_each_row([&rows](const platform::sqlite::Statement& row) -> Status {
    BV_ASSIGN_OR_RETURN(SystemPromptRow mapped, map_row(row));
    rows.push_back(std::move(mapped));
    return {};
  }));
  return rows;
}

Result<std::optional<SystemPromptRow>> get(const host::Host& host, std::int64_t id) {
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  return read_one(db.connection, id);
}

Result<SystemPromptRow> create(const host::Host& host, std::string_view name,
                               std::string_view prompt) {
  const std::string_view trimmed_name = core::utf8::trim_white_space(name);
  const std::string_view trimmed_prompt = core::utf8::trim_white_space(prompt);
  // Both checks come before the open, so a bad text is refused without touching the database.
  BV_TRY(check_name(trimmed_name));
  BV_TRY(check_prompt(trimmed_prompt));
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  platform::sqlite::Connection& c = db.connection;

  constexpr std::string_view insert_failed = "insert system prompt failed: ";
  // An immediate transaction takes SQLite's write lock at the start, so a conflict with another
  // writer shows up here, before any statement has run. The transaction is declared after db and
  // is therefore destroyed before the connection it belongs to.
  auto tx = c.begin(platform::sqlite::TransactionKind::immediate);
  if (!tx.has_value()) return error(prefixed(insert_failed, tx.error()));
  // The BV_ macros return from the lambda, not from create, which gives one place to put the
  // prefix on a prepare, bind or step failure. The statement also ends with the lambda, before the
  // read-back and the commit.
  Status inserted = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement insert,
                        c.prepare("INSERT INTO system_prompts (name, prompt) VALUES (?1, ?2)"));
    BV_TRY(insert.bind_text(1, trimmed_name));
    BV_TRY(insert.bind_text(2, trimmed_prompt));
    BV_TRY(insert.step());
    return {};
  }();
  if (!inserted.has_value()) return error(prefixed(insert_failed, inserted.error()));

  constexpr std::string_view read_failed = "read-back of created system prompt failed: ";
  // The last rowid belongs to the connection, so it has to be read on c before another insert runs
  // there. The read-back supplies the id and timestamps that the database filled in.
  Result<SystemPromptRow> row = read_back(c, c.last_insert_rowid());
  if (!row.has_value()) return error(prefixed(read_failed, row.error()));
  // The commit comes last, so a row that cannot be read back is never committed. If the commit
  // itself fails, the row already read is dropped and the error is returned.
  if (Status committed = tx->commit(); !committed.has_value()) {
    return error(prefixed(insert_failed, committed.error()));
  }
  return row;
}

Result<SystemPromptRow> update(const host::Host& host, std::int64_t id,
                               std::optional<std::string_view> name,
                               std::optional<std::string_view> prompt) {
  std::string assignments;
  std::vector<std::string_view> values;
  // An absent value leaves the column alone, while a present but blank one is an error; it does
  // not mean "unchanged".
  if (name.has_value()) {
    const std::string_view trimmed = core::utf8::trim_white_space(*name);
    BV_TRY(check_name(trimmed));
    assignments += "name = ?";
    // The views in values point into the caller's text, which must stay alive until the bind
    // below.
    values.push_back(trimmed);
  }
  if (prompt.has_value()) {
    const std::string_view trimmed = core::utf8::trim_white_space(*prompt);
    BV_TRY(check_prompt(trimmed));
    if (!assignments.empty()) assignments += ", ";
    assignments += "prompt = ?";
    values.push_back(trimmed);
  }
  if (values.empty()) return error("No fields to update");
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  platform::sqlite::Connection& c = db.connection;

  constexpr std::string_view update_failed = "update system prompt failed: ";
  auto tx = c.begin(platform::sqlite::TransactionKind::immediate);
  if (!tx.has_value()) return error(prefixed(update_failed, tx.error()));
  Status updated = [&]() -> Status {
    // Only the fixed assignment texts are joined into the statement.
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement statement,
                        c.prepare("UPDATE system_prompts SET " + assignments + " WHERE id = ?"));
    // Plain ? marks are numbered from left to right, so values must keep the order of the
    // assignments and the id comes last. With both texts, name is 1, prompt is 2 and id is 3; with
    // only a prompt, prompt is 1 and id is 2.
    int index = 1;
    for (const std::string_view value : values) BV_TRY(statement.bind_text(index++, value));
    BV_TRY(statement.bind_int64(index, id));
    BV_TRY(statement.step());
    return {};
  }();
  if (!updated.has_value()) return error(prefixed(update_failed, updated.error()));

  // An UPDATE that matches no row still succeeds, so this read is what detects an unknown id. It
  // runs after the table's update trigger and so returns the new updated_at.
  Result<SystemPromptRow> row = read_back(c, id);
  if (!row.has_value()) {
    return error(prefixed("read-back of updated system prompt failed: ", row.error()));
  }
  if (Status committed = tx->commit(); !committed.has_value()) {
    return error(prefixed(update_failed, committed.error()));
  }
  return row;
}

Status remove(const host::Host& host, std::int64_t id) {
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  Status deleted = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement statement,
                        db.connection.prepare("DELETE FROM system_prompts WHERE id = ?1"));
    BV_TRY(statement.bind_int64(1, id));
    BV_TRY(statement.step());
    return {};
  }();
  if (!deleted.has_value())
    return error(prefixed("delete system prompt failed: ", deleted.error()));
  // A DELETE that matches nothing is no error in SQLite, so the change count tells the two cases
  // apart. It describes the connection's latest write and must be read before another one runs
  // there.
  if (db.connection.changes() == 0) return error("System prompt not found");
  return {};
}

boost::asio::awaitable<Result<std::vector<SystemPromptRow>>> db_get_all_system_prompts() {
  auto work = []() { return list(*host::process_host()); };
  co_return co_await core::async::run_blocking(std::move(work),
                                               "get_all_system_prompts worker join error: ");
}

boost::asio::awaitable<Result<std::optional<SystemPromptRow>>> db_get_system_prompt_by_id(
    std::int64_t id) {
  auto work = [id]() { return get(*host::process_host(), id); };
  co_return co_await core::async::run_blocking(std::move(work),
                                               "get_system_prompt_by_id worker join error: ");
}

boost::asio::awaitable<Result<SystemPromptRow>> db_create_system_prompt(std::string name,
                                                                        std::string prompt) {
  // The strings move into the lambda, so the views that create takes point at text that lives as
  // long as the work itself.
  auto work = [name = std::move(name), prompt = std::move(prompt)]() {
    return create(*host::process_host(), name, prompt);
  };
  co_return co_await core::async::run_blocking(std::move(work),
                                               "create_system_prompt worker join error: ");
}

boost::asio::awaitable<Result<SystemPromptRow>> db_update_system_prompt(
    std::int64_t id, std::optional<std::string> name, std::optional<std::string> prompt) {
  auto work = [id, name = std::move(name), prompt = std::move(prompt)]() {
    // The views are built inside the worker, over the lambda's own strings. Views made before the
    // move into the captures could point at strings that no longer hold the text.
    std::optional<std::string_view> name_view;
    std::optional<std::string_view> prompt_view;
    if (name.has_value()) name_view = *name;
    if (prompt.has_value()) prompt_view = *prompt;
    return update(*host::process_host(), id, name_view, prompt_view);
  };
  co_return co_await core::async::run_blocking(std::move(work),
                                               "update_system_prompt worker join error: ");
}

boost::asio::awaitable<Status> db_delete_system_prompt(std::int64_t id) {
  auto work = [id]() { return remove(*host::process_host(), id); };
  co_return co_await core::async::run_blocking(std::move(work),
                                               "delete_system_prompt worker join error: ");
}

}  // namespace db::user_db::prompts
