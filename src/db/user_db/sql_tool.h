// The read-only SQL tool: one SELECT (or WITH ... SELECT) statement written by
// the web interface, run against the signed-in user's database, answered as
// rows of JSON.
//
// Guards, in order: a text check (one comment-free statement that starts with
// select or with and holds no word of a deny list), then on the connection a
// platform::sqlite::ReadGuard (query-only mode that must be confirmed, an
// authorizer that allows reading only and refuses load_extension and the like,
// a cap on value sizes, and an interruption after a deadline or work budget),
// then the library's own verdict that the statement is read-only. Answers are
// capped at 500 rows and a 32,768-byte budget of column names and JSON text.
//
// Threads and blocking: validate_readonly_sql and value_to_json are pure; the
// reader and readonly_select block on the database and run on a blocking-pool
// worker; db_readonly_select is the asynchronous IPC body. The reader holds the
// shared read connection for the whole statement, bounded by the guard.
//
// Failure: every refusal and database failure is an error text; no partial
// result is returned.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/read_guard.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::sql_tool {

inline constexpr std::size_t max_rows = 500;
inline constexpr std::size_t max_budget_bytes = 32'768;

struct ReadonlyQueryResult {
  std::vector<std::string> columns;
  std::vector<nlohmann::json> rows;  // objects: column name -> value
  std::uint64_t row_count = 0;
  bool truncated = false;
};
constexpr auto json_record(core::json::Tag<ReadonlyQueryResult>) {
  using core::json::field;
  return core::json::record<ReadonlyQueryResult>(
      "ReadonlyQueryResult", field<&ReadonlyQueryResult::columns>("columns"),
      field<&ReadonlyQueryResult::rows>("rows"),
      field<&ReadonlyQueryResult::row_count>("row_count"),
      field<&ReadonlyQueryResult::truncated>("truncated"));
}

// The statement to run (trimmed, one trailing semicolon removed, letter case
// kept), or the refusal: "SQL query is empty", "SQL comments are not allowed",
// "Only a single SQL statement is allowed", "Only SELECT (or WITH … SELECT)
// queries are allowed", "Disallowed keyword in query: {}".
Result<std::string> validate_readonly_sql(std::string_view sql);

// One cell of the current row of `row`: null, integer, real (null when not
// finite), text (invalid UTF-8 replaced by U+FFFD) or "<blob {} bytes>".
nlohmann::json value_to_json(const platform::sqlite::Statement& row, int column);

// Runs a statement already passed by validate_readonly_sql on `connection`
// under a ReadGuard with `limits`.
Result<ReadonlyQueryResult> run_readonly_select(platform::sqlite::Connection& connection,
                                                const std::string& statement,
                                                const platform::sqlite::ReadLimits& limits = {});

// The command's work on the calling (blocking) thread: the check, then the
// reader on the signed-in user's read connection.
Result<ReadonlyQueryResult> readonly_select(const host::Host& host, std::string_view sql);

// IPC command db_readonly_select(sql). A worker that does not finish answers
// "db_readonly_select worker join error: {}".
boost::asio::awaitable<Result<ReadonlyQueryResult>> db_readonly_select(std::string sql);

}  // namespace db::user_db::sql_tool
