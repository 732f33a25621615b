// Statements: typed binds and columns, parameters by index and name, stepping,
// row iteration, and the library's own error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite/sqlite.h"
#include "platform/sqlite/test_support.h"

namespace {

using platform::sqlite::ColumnType;
using platform::sqlite::Connection;
using platform::sqlite::Param;
using platform::sqlite::Statement;
using platform::sqlite::Step;
using sqlite_test::exec_or_throw;
using sqlite_test::key_from;
using sqlite_test::keyed;
using sqlite_test::open_or_throw;
using sqlite_test::rows_of;
using sqlite_test::TempDir;

// GoogleTest builds a new fixture object for each case, so tables and rows made by one case are
// never seen by another.
class SqliteStatement : public ::testing::Test {
 protected:
  TempDir dir_;
  // Members are built in declaration order and destroyed in reverse. `dir_` must stay above `db_`:
  // the open needs its path, and the connection object goes before the folder does. A failed open
  // throws out of the fixture's constructor, which fails the case before its body runs.
  Connection db_ = open_or_throw(dir_.file("s.db"), keyed(key_from(7)));
};
// Lower-case suite name, so the cases group with the module's other tests.
using sqlite_statement = SqliteStatement;

// One column value as the test compares it. Only the field that matches `type` is filled; the
// others keep their defaults, so two values can be compared field by field without a switch.
struct Value {
  ColumnType type = ColumnType::null;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
  std::vector<std::uint8_t> blob;
};

// Takes the storage class first and then calls only the accessor for that class. The order
// matters, because SQLite's accessors may convert a value when asked for another type, after which
// the reported type no longer describes what was stored.
Value read_value(const Statement& row, int column) {
  Value v;
  v.type = row.column_type(column);
  switch (v.type) {
    case ColumnType::integer:
      v.integer = row.column_int64(column);
      break;
    case ColumnType::real:
      v.real = row.column_double(column);
      break;
    case ColumnType::text:
      v.text = row.column_text(column);
      break;
    case ColumnType::blob:
      v.blob = row.column_blob(column);
      break;
    case ColumnType::null:
      break;
  }
  return v;
}

// Each value goes in through one bind call and comes back, through a table
// column without affinity, with its storage class and its exact bytes.
TEST_F(sqlite_statement, binds_and_reads_every_type) {
  // Two lambdas below hold this array by reference, so it has to outlive `cases`.
  const float floats[] = {1.5f, -2.0f};
  struct Case {
    std::string_view name;
    // The bind call is stored, not run: the loop supplies a new statement and the parameter name
    // for each case.
    std::function<Status(Statement&, const Param&)> bind;
    Value expected;
    std::string_view sql_type;
  };
  const Case cases[] = {
      {"null", [](Statement& s, const Param& p) { return s.bind_null(p); }, {}, "null"},
      {"zero",
       [](Statement& s, const Param& p) { return s.bind_int64(p, 0); },
       {.type = ColumnType::integer, .integer = 0},
       "integer"},
      {"int64 max",
       [](Statement& s, const Param& p) {
         return s.bind_int64(p, std::numeric_limits<std::int64_t>::max());
       },
       {.type = ColumnType::integer, .integer = std::numeric_limits<std::int64_t>::max()},
       "integer"},
      {"int64 min",
       [](Statement& s, const Param& p) {
         return s.bind_int64(p, std::numeric_limits<std::int64_t>::min());
       },
       {.type = ColumnType::integer, .integer = std::numeric_limits<std::int64_t>::min()},
       "integer"},
      {"double",
       [](Statement& s, const Param& p) { return s.bind_double(p, -1.25e-300); },
       {.type = ColumnType::real, .real = -1.25e-300},
       "real"},
      {"empty text",
       [](Statement& s, const Param& p) { return s.bind_text(p, ""); },
       {.type = ColumnType::text},
       "text"},
      {"utf-8 text",
       [](Statement& s, const Param& p) { return s.bind_text(p, "h\xc3\xa9llo"); },
       {.type = ColumnType::text, .text = "h\xc3\xa9llo"},
       "text"},
      {"text with a NUL",
       [](Statement& s, const Param& p) { return s.bind_text(p, std::string_view("a\0b", 3)); },
       {.type = ColumnType::text, .text = std::string("a\0b", 3)},
       "text"},
      {"borrowed empty text",
       [](Statement& s, const Param& p) { return s.bind_text_borrowed(p, ""); },
       {.type = ColumnType::text},
       "text"},
      {"borrowed text with a NUL",
       [](Statement& s, const Param& p) {
         // A borrowed bind needs its text to stay alive until the statement has stepped, which
         // happens after this lambda returns; `static` provides that. The explicit length 5 counts
         // x, the NUL, y and the two bytes of the last character. Without it the string would end
         // at the NUL.
         static const std::string held("x\0y\xc3\xa9", 5);
         return s.bind_text_borrowed(p, held);
       },
       {.type = ColumnType::text, .text = std::string("x\0y\xc3\xa9", 5)},
       "text"},
      {"empty blob",
       [](Statement& s, const Param& p) { return s.bind_blob(p, std::span<const std::uint8_t>()); },
       {.type = ColumnType::blob},
       "blob"},
      {"blob",
       [](Statement& s, const Param& p) {
         // This vector is destroyed when the lambda returns, before the insert steps, so the case
         // passes only if the bound value does not depend on it.
         const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0xff};
         return s.bind_blob(p, bytes);
       },
       {.type = ColumnType::blob, .blob = {0x00, 0x01, 0xff}},
       "blob"},
      {"float blob",
       [&floats](Statement& s, const Param& p) {
         // `as_bytes` yields `std::byte` elements, unlike the `std::uint8_t` sources of the two
         // blob cases above.
         return s.bind_blob(p, std::as_bytes(std::span<const float>(floats)));
       },
       {.type = ColumnType::blob,
        .blob =
            [&floats] {
              // The expected bytes are copied from the same array, so the comparison holds
              // whatever the machine's byte order.
              std::vector<std::uint8_t> bytes(sizeof floats);
              std::memcpy(bytes.data(), floats, sizeof floats);
              return bytes;
            }()},
       "blob"},
  };
  // With a declared type such as TEXT, the integer 0 would come back as the text '0' and the type
  // checks would fail.
  exec_or_throw(db_, "CREATE TABLE v(x)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves the table with exactly one row per case, which the final `Step::done` below depends
    // on.
    exec_or_throw(db_, "DELETE FROM v");
    auto insert = db_.prepare("INSERT INTO v(x) VALUES (:x)");
    ASSERT_TRUE(insert.has_value()) << insert.error();
    ASSERT_TRUE(c.bind(*insert, ":x").has_value());
    ASSERT_EQ(insert->step(), Step::done);

    auto select = db_.prepare("SELECT x, typeof(x) FROM v");
    ASSERT_TRUE(select.has_value()) << select.error();
    ASSERT_EQ(select->step(), Step::row);
    EXPECT_EQ(select->is_null(0), c.expected.type == ColumnType::null);
    const Value got = read_value(*select, 0);
    EXPECT_EQ(got.type, c.expected.type);
    EXPECT_EQ(got.integer, c.expected.integer);
    // Exact equality is intended: SQLite stores a real as an 8-byte IEEE double, so no tolerance
    // is needed.
    EXPECT_EQ(got.real, c.expected.real);
    EXPECT_EQ(got.text, c.expected.text);
    EXPECT_EQ(got.blob, c.expected.blob);
    // `typeof` is evaluated inside SQLite, a second witness to the storage class besides
    // `column_type`.
    EXPECT_EQ(select->column_text(1), c.sql_type);
    EXPECT_EQ(select->step(), Step::done);
  }
}

TEST_F(sqlite_statement, parameters_by_index_and_by_name) {
  // SQLite numbers these parameters from the left: :a is 1, @b is 2, $c is 3, and ?4 names its own
  // number.
  auto s = db_.prepare("SELECT :a, @b, $c, ?4");
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_TRUE(s->bind_int64(":a", 1).has_value());
  ASSERT_TRUE(s->bind_text(std::string("@b"), "two").has_value());
  ASSERT_TRUE(s->bind_double(std::string_view("$c"), 3.5).has_value());
  // Parameters count from 1 but columns from 0, so the value bound at 4 is read back from column
  // 3.
  ASSERT_TRUE(s->bind_int64(4, 4).has_value());
  ASSERT_EQ(s->step(), Step::row);
  EXPECT_EQ(s->column_int64(0), 1);
  EXPECT_EQ(s->column_text(1), "two");
  EXPECT_EQ(s->column_double(2), 3.5);
  EXPECT_EQ(s->column_int64(3), 4);
  EXPECT_EQ(s->column_name(0), ":a");

  // Named parameters also have their position.
  s->reset();
  // Index 1 is the same slot as :a, so the 1 bound earlier is replaced by 10. The reset has to
  // come first, since SQLite refuses binds on a statement that is in the middle of a run.
  ASSERT_TRUE(s->bind_int64(1, 10).has_value());
  ASSERT_EQ(s->step(), Step::row);
  EXPECT_EQ(s->column_int64(0), 10);
  EXPECT_EQ(s->column_text(1), "two");  // bindings survive reset()

  s->reset();
  s->clear_bindings();
  ASSERT_EQ(s->step(), Step::row);
  EXPECT_TRUE(s->is_null(0));
  EXPECT_TRUE(s->is_null(1));
}

TEST_F(sqlite_statement, bind_errors) {
  struct Case {
    Param param;
    std::string_view error;
  };
  // The statement has a single parameter, so 1 is the only valid index; 0, 2 and -1 probe both
  // sides of it. SQLite's range message says "column" for parameters too.
  const Case cases[] = {
      {":missing", "no SQL parameter named :missing"},
      {"a", "no SQL parameter named a"},  // the prefix is part of the name
      {0, "column index out of range"},
      {2, "column index out of range"},
      {-1, "column index out of range"},
  };
  auto s = db_.prepare("SELECT :a");
  ASSERT_TRUE(s.has_value()) << s.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Status bound = s->bind_int64(c.param, 1);
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error(), c.error);
  }
}

TEST_F(sqlite_statement, prepare_compiles_exactly_one_statement) {
  // Needed so that the `nope` case fails on the column and not on a missing table.
  exec_or_throw(db_, "CREATE TABLE t(x)");
  struct Case {
    std::string_view sql;
    std::optional<std::string_view> error;
  };
  // A tail of whitespace and comments is accepted after the first statement, while other text is
  // refused even when it is not valid SQL.
  const Case cases[] = {
      {"SELECT 1", std::nullopt},
      {"SELECT 1;", std::nullopt},
      {"SELECT 1;  -- a comment\n /* another */ ", std::nullopt},
      {"SELECT 1; SELECT 2", "more than one SQL statement to prepare"},
      {"SELECT 1; garbage", "more than one SQL statement to prepare"},
      {"", "no SQL statement to prepare"},
      {"  -- only a comment", "no SQL statement to prepare"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", "no such table: missing"},
      {"SELECT nope FROM t", "no such column: nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto s = db_.prepare(c.sql);
    // Success and failure must match in both directions, so `s.error()` is read below only when
    // there is an error.
    ASSERT_EQ(s.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(s.error(), *c.error);
    }
  }
}

TEST_F(sqlite_statement, exec_runs_statements_in_order_until_one_fails) {
  const Status ran = db_.exec(
      "CREATE TABLE a(x);"
      "INSERT INTO a VALUES (1);"
      "INSERT INTO nope VALUES (2);"
      "INSERT INTO a VALUES (3);");
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "no such table: nope");
  // The first insert stays because nothing wraps the batch in a transaction: each statement
  // commits by itself. The insert of 3 never runs.
  EXPECT_EQ(rows_of(db_, "SELECT x FROM a"), (std::vector<std::string>{"1"}));
}

// Constraint failures arrive in the library's words.
TEST_F(sqlite_statement, step_errors_carry_the_library_message) {
  exec_or_throw(db_,
                "CREATE TABLE t(id INTEGER PRIMARY KEY, u TEXT UNIQUE, n TEXT NOT NULL,"
                " c INTEGER CHECK (c > 0));"
                "INSERT INTO t VALUES (1, 'taken', 'n', 1);");
  struct Case {
    std::string_view sql;
    std::string_view error;
  };
  // Each insert breaks one constraint only, so the message is unambiguous. The `abs` argument is
  // -9223372036854775808, whose positive counterpart exceeds the largest 64-bit integer by one. It
  // is written as a subtraction because 9223372036854775808 alone would be parsed as a real.
  const Case cases[] = {
      {"INSERT INTO t VALUES (2, 'taken', 'n', 1)", "UNIQUE constraint failed: t.u"},
      {"INSERT INTO t VALUES (1, 'free', 'n', 1)", "UNIQUE constraint failed: t.id"},
      {"INSERT INTO t VALUES (2, 'free', NULL, 1)", "NOT NULL constraint failed: t.n"},
      {"INSERT INTO t VALUES (2, 'free', 'n', 0)", "CHECK constraint failed: c > 0"},
      {"SELECT abs(-9223372036854775807 - 1)", "integer overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto s = db_.prepare(c.sql);
    // Constraints and overflow are checked while running, so preparing has to succeed here.
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto stepped = s->step();
    ASSERT_FALSE(stepped.has_value());
    EXPECT_EQ(stepped.error(), c.error);
    // The failed statement was rewound and fails the same way again.
    const auto again = s->step();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), c.error);
  }
}

TEST_F(sqlite_statement, reused_insert_reports_rowids_and_changes) {
  exec_or_throw(db_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
  EXPECT_EQ(db_.last_insert_rowid(), 0);
  auto insert = db_.prepare("INSERT INTO t(name) VALUES (?1)");
  ASSERT_TRUE(insert.has_value()) << insert.error();
  for (const std::string_view name : {"a", "b", "c"}) {
    ASSERT_TRUE(insert->bind_text(1, name).has_value());
    ASSERT_EQ(insert->step(), Step::done);
    // Ends the finished run so that the next pass may bind again.
    insert->reset();
  }
  // The inserts omit `id`, so SQLite assigns 1, 2 and 3 in turn.
  EXPECT_EQ(db_.last_insert_rowid(), 3);
  // Counts the latest insert only, not the three together; the update below then reports 2, for
  // ids 2 and 3.
  EXPECT_EQ(db_.changes(), 1);
  exec_or_throw(db_, "UPDATE t SET name = upper(name) WHERE id >= 2");
  EXPECT_EQ(db_.changes(), 2);
  EXPECT_EQ(rows_of(db_, "SELECT id, name FROM t ORDER BY id"),
            (std::vector<std::string>{"1|a", "2|B", "3|C"}));
}

TEST_F(sqlite_statement, for_each_row_visits_rows_and_stops_at_errors) {
  exec_or_throw(db_, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);");
  auto s = db_.prepare("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(s.has_value()) << s.error();

  std::vector<std::int64_t> seen;
  const auto collect = [&](const Statement& row) -> Status {
    seen.push_back(row.column_int64(0));
    return {};
  };
  ASSERT_TRUE(s->for_each_row(collect).has_value());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));

  // The statement was rewound: a second pass sees every row again.
  seen.clear();
  ASSERT_TRUE(s->for_each_row(collect).has_value());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));

  // The callback's error ends the walk and is returned as it was.
  seen.clear();
  const Status stopped = s->for_each_row([&](const Statement& row) -> Status {
    // The row is recorded before the check, so the 2 that triggers the error still appears in
    // `seen`.
    seen.push_back(row.column_int64(0));
    if (row.column_int64(0) == 2) return error("enough");
    return {};
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "enough");
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));

  // A library error on the third row (x - 9223372036854775807 - 4 is the
  // smallest integer there, whose absolute value does not fit). No ORDER BY:
  // sorting would evaluate every row before the first is returned; the table
  // scan goes in rowid order.
  auto failing =
      db_.prepare("SELECT CASE WHEN x = 3 THEN abs(x - 9223372036854775807 - 4) ELSE x END FROM t");
  // For x = 3 the argument is 3 - 9223372036854775807 - 4 = -9223372036854775808. The overflow
  // arises only when that row is evaluated, so preparing succeeds and rows 1 and 2 reach the
  // callback first.
  ASSERT_TRUE(failing.has_value()) << failing.error();
  seen.clear();
  const Status failed = failing->for_each_row(collect);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "integer overflow");
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
}

// Statements share the connection's state, so dropping the Connection object
// first is safe; the file closes with the last statement.
TEST_F(sqlite_statement, statement_outlives_its_connection_object) {
  // Declared before `s`, so the statement is destroyed first and the file is closed before its
  // folder goes away.
  TempDir dir;
  std::optional<Statement> s;
  {
    Connection db = open_or_throw(dir.file("s.db"), keyed(key_from(7)));
    exec_or_throw(db, "CREATE TABLE t(x); INSERT INTO t VALUES ('kept');");
    auto prepared = db.prepare("SELECT x FROM t");
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // `prepared` ends with this block, so the statement is moved into the outer optional to
    // survive it.
    s.emplace(std::move(prepared).value());
  }
  // The first step comes after `db` is destroyed, so the row is really read without the connection
  // object.
  ASSERT_EQ(s->step(), Step::row);
  EXPECT_EQ(s->column_text(0), "kept");
}

}  // namespace
