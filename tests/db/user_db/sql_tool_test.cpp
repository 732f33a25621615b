// The read-only SQL tool: the text check, the reader's caps and conversions,
// the guards that bound a hostile statement, and a randomized comparison of the
// text check against the library's own read-only verdict.
#include "db/user_db/sql_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "support/files.h"
#include "user_db_fixture.h"

namespace {

namespace sql_tool = db::user_db::sql_tool;
namespace sqlite = platform::sqlite;

// A plain database file in a folder of its own: the guards do not depend on
// the key, and opening it skips the key derivation.
struct Db {
  Db() {
    auto opened = sqlite::Connection::open(dir.path() / "t.db");
    EXPECT_TRUE(opened.has_value()) << opened.error();
    connection.emplace(std::move(*opened));
  }
  test_support::TempDir dir{"bv-sql-tool"};
  std::optional<sqlite::Connection> connection;
};

void exec(sqlite::Connection& db, const std::string& sql) {
  const Status status = db.exec(sql);
  ASSERT_TRUE(status.has_value()) << sql << ": " << status.error();
}

Result<sql_tool::ReadonlyQueryResult> run(sqlite::Connection& db, std::string_view sql,
                                          const sqlite::ReadLimits& limits = {}) {
  BV_ASSIGN_OR_RETURN(std::string statement, sql_tool::validate_readonly_sql(sql));
  return sql_tool::run_readonly_select(db, statement, limits);
}

TEST(validate_readonly_sql, table) {
  struct Case {
    std::string sql;
    std::optional<std::string> statement;  // accepted as
    std::string refusal;                   // otherwise
  };
  const std::string empty = "SQL query is empty";
  const std::string comments = "SQL comments are not allowed";
  const std::string single = "Only a single SQL statement is allowed";
  const std::string only = "Only SELECT (or WITH … SELECT) queries are allowed";
  const Case cases[] = {
      {"  SELECT 1;  ", "SELECT 1", ""},
      {"select 1", "select 1", ""},
      {"\u00a0select 1\u3000", "select 1", ""},
      {"select 1 ;", "select 1", ""},
      {"WITH x AS (SELECT 1) SELECT * FROM x", "WITH x AS (SELECT 1) SELECT * FROM x", ""},
      {"selectx", "selectx", ""},
      {"SELECT updated_at FROM conversations", "SELECT updated_at FROM conversations", ""},
      {"select created_by, dropped from t", "select created_by, dropped from t", ""},
      {"", std::nullopt, empty},
      {"   ", std::nullopt, empty},
      {";", std::nullopt, empty},
      {" ; ", std::nullopt, empty},
      {"select 1 -- note", std::nullopt, comments},
      {"select /* x */ 1", std::nullopt, comments},
      {"select '*/'", std::nullopt, comments},
      {"select '--';", std::nullopt, comments},
      {"select 1;;", std::nullopt, single},
      {"select 1; select 2", std::nullopt, single},
      {"select ';'", std::nullopt, single},
      {"explain select 1", std::nullopt, only},
      {" (select 1)", std::nullopt, only},
      {"values (1)", std::nullopt, only},
      {"insert into t values (1)", std::nullopt, only},
      {"select * from conversations where title = 'drop'", std::nullopt,
       "Disallowed keyword in query: drop"},
      {"SELECT 1 INTO x", std::nullopt, "Disallowed keyword in query: into"},
      {"with d as (delete from t) select 1", std::nullopt, "Disallowed keyword in query: delete"},
      {"select replace('a', 'a', 'b')", std::nullopt, "Disallowed keyword in query: replace"},
      {"select \"Pragma\" from t", std::nullopt, "Disallowed keyword in query: pragma"},
      {"select 1 from t where a=1 union select 2 from u where b=ROLLBACK", std::nullopt,
       "Disallowed keyword in query: rollback"},
      {"select x.insert from x", std::nullopt, "Disallowed keyword in query: insert"},
      // The first denied word from the left decides.
      {"select update, drop", std::nullopt, "Disallowed keyword in query: update"},
      // Non-ASCII characters separate words; KELVIN SIGN lower-cases to k.
      {"select rollbac\u212a", std::nullopt, "Disallowed keyword in query: rollback"},
      {"select \u00e9drop", std::nullopt, "Disallowed keyword in query: drop"},
      // Code loading is refused by name, whatever its letter case.
      {"select load_extension('x')", std::nullopt, "Disallowed keyword in query: load_extension"},
      {"SELECT LOAD_EXTENSION('/tmp/x.so', 'init')", std::nullopt,
       "Disallowed keyword in query: load_extension"},
      {"select fts3_tokenizer('simple')", std::nullopt,
       "Disallowed keyword in query: fts3_tokenizer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Result<std::string> got = sql_tool::validate_readonly_sql(c.sql);
    if (c.statement.has_value()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.statement);
    } else {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), c.refusal);
    }
  }
}

TEST(run_readonly_select, answers) {
  struct Case {
    std::string sql;
    std::string json;  // the whole answer, or the error text
    bool ok = true;
  };
  const Case cases[] = {
      {"  SELECT 1;  ", R"({"columns":["1"],"rows":[{"1":1}],"row_count":1,"truncated":false})"},
      {"select 1 as a, 2 as a",
       R"({"columns":["a","a"],"rows":[{"a":2}],"row_count":1,"truncated":false})"},
      {"select 2 as b, 1 as a, null as c",
       R"({"columns":["b","a","c"],"rows":[{"a":1,"b":2,"c":null}],"row_count":1,"truncated":false})"},
      {"select 1.5 as r, 9e999 as inf, -9e999 as ninf",
       R"({"columns":["r","inf","ninf"],"rows":[{"inf":null,"ninf":null,"r":1.5}],"row_count":1,"truncated":false})"},
      {"select zeroblob(2048) as b",
       R"({"columns":["b"],"rows":[{"b":"<blob 2048 bytes>"}],"row_count":1,"truncated":false})"},
      {"select cast(x'41ff42' as text) as t", R"({"columns":["t"],"rows":[{"t":"A)"
                                              "\xEF\xBF\xBD"
                                              R"(B"}],"row_count":1,"truncated":false})"},
      {"select * from t where 0",
       R"({"columns":["id","name"],"rows":[],"row_count":0,"truncated":false})"},
      {"select ?", "Wrong number of parameters passed to query. Got 0, needed 1", false},
      {"select :a, :b", "Wrong number of parameters passed to query. Got 0, needed 2", false},
      {"selectx", R"(near "selectx": syntax error)", false},
      {"select * from nowhere", "no such table: nowhere", false},
  };
  Db db;
  exec(*db.connection, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto got = run(*db.connection, c.sql);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(core::json::write(*got), c.json);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.json);
    }
  }
}

TEST(run_readonly_select, caps_rows_and_bytes) {
  struct Case {
    std::string name;
    std::string sql;
    std::size_t rows;
    bool truncated;
  };
  const Case cases[] = {
      {"1000 short rows", "select n from seq", 500, true},
      {"exactly 500 rows", "select n from seq where n <= 500", 500, false},
      {"499 rows", "select n from seq where n < 500", 499, false},
      // Each row costs 4 ("text") + 1002 (a quoted 1000-byte string) = 1006
      // bytes; the row that brings the total to 32,768 or more is the last one.
      {"long text cells", "select printf('%.1000c', 'x') as text from seq", 33, true},
  };
  Db db;
  exec(*db.connection,
       "CREATE TABLE seq(n INTEGER);"
       "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000)"
       " INSERT INTO seq SELECT n FROM r;");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = run(*db.connection, c.sql);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->rows.size(), c.rows);
    EXPECT_EQ(got->row_count, c.rows);
    EXPECT_EQ(got->truncated, c.truncated);
  }
}

// Statements that pass the text check (or are written around it) but must not
// run, or must be stopped; the connection serves a normal read right after each.
TEST(run_readonly_select, guards_bound_hostile_statements) {
  struct Case {
    std::string name;
    std::string statement;  // given to the reader directly, as if the text check passed it
    std::string error;
  };
  const Case cases[] = {
      {"load_extension", "select load_extension('x')",
       "not authorized to use function: load_extension"},
      {"fts3_tokenizer", "select fts3_tokenizer('simple')",
       "not authorized to use function: fts3_tokenizer"},
      {"pragma function", "select * from pragma_table_info('t')", "not authorized"},
      {"write", "insert into t(name) values ('x')", "not authorized"},
      {"attach", "attach ':memory:' as other", "not authorized"},
      {"huge blob", "select randomblob(1000000000)", "string or blob too big"},
      {"huge value built", "select length(hex(randomblob(10000000)))", "string or blob too big"},
      {"runaway recursion",
       "with recursive r(x) as (select 1 union all select x + 1 from r) select count(*) from r",
       "Query stopped: it needed too much work"},
  };
  Db db;
  exec(*db.connection, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
  sqlite::ReadLimits limits;
  limits.max_checks = 2'000;  // two million instructions: far above any read here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = sql_tool::run_readonly_select(*db.connection, c.statement, limits);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);

    const auto after = run(*db.connection, "select count(*) as n from t");
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(core::json::write(after->rows), R"([{"n":0}])");
  }
  // Nothing was written, and writes stay refused on the connection afterwards.
  EXPECT_FALSE(db.connection->exec("INSERT INTO t(name) VALUES ('x')").has_value());
}

// A clock that jumps past any deadline at its second reading, so the deadline
// fires during the statement without waiting.
class JumpingClock final : public core::clock::Clock {
 public:
  core::clock::WallTime wall_now() const override { return base_.wall_now(); }
  core::clock::MonoTime monotonic_now() const override {
    return base_.monotonic_now() + std::chrono::hours(readings_++ == 0 ? 0 : 1);
  }
  void sleep_for(std::chrono::nanoseconds) const override {}

 private:
  core::clock::ManualClock base_;
  mutable int readings_ = 0;
};

TEST(run_readonly_select, deadline_interrupts) {
  Db db;
  JumpingClock clock;
  sqlite::ReadLimits limits;
  limits.clock = &clock;
  const auto got = sql_tool::run_readonly_select(
      *db.connection,
      "with recursive r(x) as (select 1 union all select x + 1 from r) select count(*) from r",
      limits);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Query stopped: it ran past its time limit");
  EXPECT_TRUE(run(*db.connection, "select 1").has_value());
}

// The guard runs nothing when the connection cannot take its settings: here a
// transaction ended behind its guard's back, so the connection refuses SQL.
TEST(run_readonly_select, fails_closed_when_the_connection_refuses_settings) {
  Db db;
  auto tx = db.connection->begin();
  ASSERT_TRUE(tx.has_value()) << tx.error();
  (void)db.connection->exec("ROLLBACK");
  const auto got = sql_tool::run_readonly_select(*db.connection, "select 1");
  EXPECT_FALSE(got.has_value());
}

TEST(readonly_select, through_the_users_read_connection) {
  user_db_test::FakeHost fake;
  const auto signed_out = sql_tool::readonly_select(fake.host(), "select 1");
  ASSERT_FALSE(signed_out.has_value());
  EXPECT_EQ(signed_out.error(), "Unauthorized");
  // The text check answers before the database is asked for.
  const auto refused = sql_tool::readonly_select(fake.host(), "drop table t");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Only SELECT (or WITH … SELECT) queries are allowed");

  fake.sign_in("u1", "k");
  const auto got =
      sql_tool::readonly_select(fake.host(), "select count(*) as n from conversations");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(core::json::write(got->rows), R"([{"n":0}])");
}

// Random statements built from SQL fragments: whatever the text check accepts
// and the library compiles must be a statement the library calls read-only.
TEST(validate_readonly_sql, never_accepts_what_the_library_calls_a_write) {
  const std::vector<std::string> starts = {
      "select ",
      "SELECT ",
      "with ",
      "WITH RECURSIVE ",
      "with x as (select 1) ",
      "insert ",
      "update ",
      "delete ",
      "replace ",
      "create ",
      "drop ",
      "pragma ",
      "attach ",
      "begin ",
      "vacuum ",
      "explain ",
      "values ",
      " ",
      "",
  };
  const std::vector<std::string> pieces = {
      "select ",
      "insert ",
      "into ",
      "update ",
      "delete ",
      "set ",
      "from ",
      "where ",
      "values ",
      "returning ",
      "t ",
      "x ",
      "r(n) ",
      "as ",
      "(",
      ")",
      ", ",
      "* ",
      "1 ",
      "'a' ",
      "= ",
      "union all ",
      "table ",
      "temp ",
      "view ",
      "v ",
      "trigger ",
      "on ",
      "default ",
      "conflict ",
      "do ",
      "nothing ",
      "upsert ",
      "main.t ",
      "n+1 ",
      "limit 3 ",
      "order by 1 ",
      "updated_at ",
      "delete_me ",
      "`insert` ",
      "\"drop\" ",
      "[update] ",
      "; ",
      "-- ",
      "/* ",
      "*/ ",
      "load_extension('x') ",
      "pragma_table_info('t') ",
      "sqlite_master ",
      "\u212a ",
      "\u0130 ",
      "Into ",
      "iNsErT ",
      "materialized ",
      "not ",
      "null ",
      "begin ",
      "end ",
  };
  Db db;
  exec(*db.connection, "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, updated_at INTEGER)");
  std::mt19937 random(20261216);  // fixed seed: the same statements every run
  std::uniform_int_distribution<std::size_t> pick_start(0, starts.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> pick_length(0, 10);
  int accepted = 0;
  for (int i = 0; i < 20'000; ++i) {
    std::string sql = starts[pick_start(random)];
    for (int n = pick_length(random); n > 0; --n) sql += pieces[pick_piece(random)];
    const Result<std::string> checked = sql_tool::validate_readonly_sql(sql);
    if (!checked.has_value()) continue;
    auto statement = db.connection->prepare(*checked);
    if (!statement.has_value()) continue;
    ++accepted;
    EXPECT_TRUE(statement->is_read_only()) << sql;
  }
  // The generator must reach the oracle, or the comparison proves nothing.
  EXPECT_GT(accepted, 0);
}

}  // namespace
