/*
 * Carries one query from untrusted text to JSON rows. db_readonly_select moves the work to the
 * blocking pool, where readonly_select checks the text before it asks for a connection, so a
 * refused text never takes one. run_readonly_select then installs the guard, prepares the
 * statement and steps it until the rows end or a cap is reached. An error at any stage ends the
 * run and drops the rows gathered so far.
 */
#include "db/user_db/sql_tool.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "db/user_db/connection.h"

namespace db::user_db::sql_tool {

namespace {

constexpr std::string_view only_select_text = "Only SELECT (or WITH … SELECT) queries are allowed";

// Words that refuse a statement. Besides the statements that change the file or
// the connection, two function names: load_extension would bring a shared
// library into the process and fts3_tokenizer installs a tokenizer by pointer.
constexpr std::array<std::string_view, 23> denied_words = {
    "drop",    "into",     "alter",     "grant",          "insert",        "update",
    "delete",  "create",   "attach",    "detach",         "pragma",        "vacuum",
    "revoke",  "commit",   "replace",   "reindex",        "trigger",       "release",
    "analyze", "rollback", "savepoint", "load_extension", "fts3_tokenizer"};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The statement in lower case as far as the word checks can tell: ASCII letters
// folded, and the two non-ASCII letters whose lower case holds ASCII letters
// (KELVIN SIGN -> "k", LATIN CAPITAL LETTER I WITH DOT ABOVE -> "i" + U+0307).
// Every other non-ASCII character separates words either way, so it is kept.
std::string lower_for_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A
      out += 'k';
      // With the loop's own increment this passes all three bytes of the character.
      i += 2;
    } else if (text.substr(i, 2) == "\xC4\xB0") {  // U+0130
      out += "i\xCC\x87";
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The text is made valid UTF-8 first, so the checks and the returned statement see the same bytes.
// The scans know nothing of SQL quoting: a comment mark or semicolon inside a string literal is
// refused too, as in SELECT 'a;b'. Words are checked on a lower-case copy, while the answer keeps
// its letter case.
Result<std::string> validate_readonly_sql(std::string_view sql) {
  const std::string valid = core::utf8::to_valid(sql);
  std::string_view s = core::utf8::trim_white_space(valid);
  if (s.empty()) return error("SQL query is empty");
  if (s.find("--") != std::string_view::npos || s.find("/*") != std::string_view::npos ||
      s.find("*/") != std::string_view::npos) {
    return error("SQL comments are not allowed");
  }
  // Only one semicolon goes: "SELECT 1 ;" becomes "SELECT 1", a lone ";" becomes empty, and
  // "SELECT 1;;" still holds one and is refused below.
  if (s.back() == ';') {
    s = core::utf8::trim_white_space(s.substr(0, s.size() - 1));
    if (s.empty()) return error("SQL query is empty");
  }
  if (s.find(';') != std::string_view::npos) return error("Only a single SQL statement is allowed");

  const std::string lower = lower_for_words(s);
  // A prefix test alone does not settle what the statement does, since WITH may also introduce a
  // DELETE; the word scan below and the read-only check after preparing cover that.
  if (!lower.starts_with("select") && !lower.starts_with("with")) {
    return error(std::string(only_select_text));
  }
  std::size_t i = 0;
  while (i < lower.size()) {
    if (!is_word_char(lower[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < lower.size() && is_word_char(lower[end])) ++end;
    // Whole words are compared, and "_" belongs to a word: "updated_at" passes where "update" is
    // refused. A denied word is refused wherever it stands, even in a string literal or as a
    // function name such as replace().
    const std::string_view word(lower.data() + i, end - i);
    for (const std::string_view denied : denied_words) {
      if (word == denied) return error("Disallowed keyword in query: " + std::string(word));
    }
    i = end;
  }
  return std::string(s);
}

nlohmann::json value_to_json(const platform::sqlite::Statement& row, int column) {
  using platform::sqlite::ColumnType;
  switch (row.column_type(column)) {
    case ColumnType::null:
      return nullptr;
    case ColumnType::integer:
      return row.column_int64(column);
    case ColumnType::real: {
      const double value = row.column_double(column);
      // JSON has no notation for infinity or NaN.
      if (!std::isfinite(value)) return nullptr;
      return value;
    }
    case ColumnType::text:
      // The reader calls dump() on this value to measure it, and nlohmann's dump() throws on
      // invalid UTF-8 by default, so the replacement has to happen here.
      return core::utf8::to_valid(row.column_text(column));
    case ColumnType::blob:
      // Only the size is reported: a three-byte blob gives "<blob 3 bytes>".
      return "<blob " + std::to_string(row.column_blob(column).size()) + " bytes>";
  }
  return nullptr;
}

Result<ReadonlyQueryResult> run_readonly_select(platform::sqlite::Connection& connection,
                                                const std::string& statement,
                                                const platform::sqlite::ReadLimits& limits) {
  // Declared before the statement so that the statement is finalized first.
  BV_ASSIGN_OR_RETURN(platform::sqlite::ReadGuard guard,
                      platform::sqlite::ReadGuard::install(connection, limits));
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query, connection.prepare(statement));
  // SQLite's own verdict on the prepared statement, independent of the word list. It comes before
  // the first step, so a refused statement has not run.
  if (!query.is_read_only()) return error(std::string(only_select_text));

  ReadonlyQueryResult result;
  const int column_count = query.column_count();
  for (int c = 0; c < column_count; ++c) result.columns.push_back(query.column_name(c));

  // Nothing is ever bound here, and SQLite would read an unbound parameter as NULL. A query such
  // as "... WHERE id = ?1" is therefore refused instead of quietly matching nothing.
  if (const int needed = query.parameter_count(); needed > 0) {
    return error("Wrong number of parameters passed to query. Got 0, needed " +
                 std::to_string(needed));
  }

  std::size_t budget = 0;
  for (;;) {
    Result<platform::sqlite::Step> step = query.step();
    // An interruption by the guard also arrives as a failed step, so the guard is asked first
    // whether it caused it; with reason none, the database's own error is passed on.
    if (!step.has_value()) {
      switch (guard.stop_reason()) {
        case platform::sqlite::StopReason::deadline:
          return error("Query stopped: it ran past its time limit");
        case platform::sqlite::StopReason::work_budget:
          return error("Query stopped: it needed too much work");
        case platform::sqlite::StopReason::none:
          break;
      }
      return std::unexpected(std::move(step).error());
    }
    if (*step == platform::sqlite::Step::done) break;
    // The caps are tested between rows, so the last row taken may pass the budget.
    if (result.rows.size() >= max_rows || budget >= max_budget_bytes) {
      result.truncated = true;
      break;
    }
    nlohmann::json object = nlohmann::json::object();
    for (int c = 0; c < column_count; ++c) {
      nlohmann::json value = value_to_json(query, c);
      // Names count again in every row, and values count as JSON text: column "id" holding 7 adds
      // 2 + 1 = 3 bytes, holding the text ab it adds 2 + 4 = 6 because of the quotes.
      budget += result.columns[static_cast<std::size_t>(c)].size() + value.dump().size();
      object[result.columns[static_cast<std::size_t>(c)]] = std::move(value);
    }
    result.rows.push_back(std::move(object));
  }
  result.row_count = result.rows.size();
  return result;
}

Result<ReadonlyQueryResult> readonly_select(const host::Host& host, std::string_view sql) {
  BV_ASSIGN_OR_RETURN(std::string statement, validate_readonly_sql(sql));
  return connection::with_user_read_conn(
      host, [&statement](platform::sqlite::Connection& c) -> Result<ReadonlyQueryResult> {
        return run_readonly_select(c, statement);
      });
}

boost::asio::awaitable<Result<ReadonlyQueryResult>> db_readonly_select(std::string sql) {
  // The closure owns the text, so it stays valid on the worker; the shared pointer taken inside
  // keeps the host alive until the query has finished.
  auto work = [sql = std::move(sql)]() -> Result<ReadonlyQueryResult> {
    const std::shared_ptr<const host::Host> host = host::process_host();
    return readonly_select(*host, sql);
  };
  co_return co_await core::async::run_blocking(std::move(work),
                                               "db_readonly_select worker join error: ");
}

}  // namespace db::user_db::sql_tool
