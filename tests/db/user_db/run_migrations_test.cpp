// The migration runner with small lists of its own, and on the real list the two
// histories that reach version 12 differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "db/user_db/encryption.h"
#include "db/user_db/schema.h"
#include "platform/sqlite/sqlite.h"
#include "user_db_fixture.h"

namespace {

namespace sqlite = platform::sqlite;
namespace encryption = db::user_db::encryption;
using db::user_db::schema::Migration;
using namespace user_db_test;

// Each in-memory database is private to its connection and starts at version 0. abort is needed
// because EXPECT_TRUE lets the function go on, and there would be no connection to return.
sqlite::Connection memory_db() {
  auto db = sqlite::Connection::open(":memory:");
  EXPECT_TRUE(db.has_value());
  if (!db.has_value()) std::abort();
  return std::move(*db);
}

// Lists the columns in table order, which shows the order they were added in. The table name is
// pasted into the SQL, so it must hold no quote.
std::vector<std::string> columns_of(sqlite::Connection& db, const std::string& table) {
  std::vector<std::string> names;
  auto info = db.prepare("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  EXPECT_TRUE(info.has_value());
  if (!info.has_value()) return names;
  EXPECT_TRUE(info->for_each_row([&](const sqlite::Statement& row) -> Status {
                    names.push_back(row.column_text(0));
                    return {};
                  })
                  .has_value());
  return names;
}

// Migration 2 is the awkward one: ADD COLUMN has no IF NOT EXISTS form, and the text mixes a
// trailing comment, a CRLF line end and a comment line, which the statement-by-statement rerun has
// to get past.
constexpr std::array<Migration, 3> small_list{{
    {1, "t", "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY);"},
    {2, "t.a and t.b",
     "ALTER TABLE t ADD COLUMN a TEXT; -- first column\n"
     "ALTER TABLE t ADD COLUMN b TEXT;\r\n"
     "-- a whole comment line\n"
     "CREATE INDEX IF NOT EXISTS idx_t_b ON t(b);"},
    {3, "u", "CREATE TABLE IF NOT EXISTS u (x INTEGER);"},
}};

TEST(run_migrations, applies_what_the_version_lacks) {
  struct Case {
    const char* name;
    std::int64_t start_version;
    std::int64_t end_version;
    bool creates_u;
  };
  // The databases start empty with just the version stamped, so table u appears only when
  // migration 3 really ran. A version of 9 is kept, not lowered to 3.
  const Case cases[] = {
      {"new file", 0, 3, true},
      {"negative version applies everything", -1, 3, true},
      {"current", 3, 3, false},
      {"newer than the list", 9, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite::Connection db = memory_db();
    ASSERT_TRUE(db.exec("PRAGMA user_version = " + std::to_string(c.start_version)).has_value());
    const Status ran = encryption::run_migrations(db, small_list);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), c.end_version);
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_master WHERE name = 'u'"),
              c.creates_u ? 1 : 0);
  }
}

TEST(run_migrations, reapplies_statement_by_statement_when_a_column_exists) {
  sqlite::Connection db = memory_db();
  // Version 1, with t.b already there (another build added it under version 1).
  ASSERT_TRUE(db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT); PRAGMA user_version = 1;")
                  .has_value());
  // Adding t.b fails as a duplicate, so the runner goes through the statements one at a time, adds
  // a, passes over b and builds the index. Column a therefore ends up after b.
  const Status ran = encryption::run_migrations(db, small_list);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 3);
  EXPECT_EQ(columns_of(db, "t"), (std::vector<std::string>{"id", "b", "a"}));
  // The statement after a trailing comment ran too.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_t_b'"), 1);
}

TEST(run_migrations, stops_at_a_failing_migration_without_applying_any_of_it) {
  // Migration 2 creates half before its second statement breaks, so a trace of half would mean
  // that the text was applied in part.
  const std::array<Migration, 3> broken{{
      small_list[0],
      {2, "broken", "CREATE TABLE half (x INTEGER); CREATE TABLE oops (;"},
      small_list[2],
  }};
  sqlite::Connection db = memory_db();
  const Status ran = encryption::run_migrations(db, broken);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "migration 2 failed: near \";\": syntax error");
  // Migration 1 is kept with its version; u is missing because the runner did not go on to
  // migration 3.
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 1);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('half', 'u')"), 0);

  // The next run starts again at migration 2.
  const Status fixed = encryption::run_migrations(db, small_list);
  ASSERT_TRUE(fixed.has_value()) << fixed.error();
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 3);
}

TEST(run_migrations, brings_either_version_12_history_to_the_newest_schema) {
  const auto all = db::user_db::schema::migrations();
  struct Case {
    const char* name;
    const char* adjust;  // turns the version-12 file into the other history
  };
  // Stopping at 12 gives the first history as it is; the second drops the speakers column and adds
  // the mode category in its place. The version stays at 12 in both, so a later migration has to
  // supply whichever column is absent.
  const Case cases[] = {
      {"has speakers.embedding_model only", ""},
      {"has custom_modes.category only",
       "ALTER TABLE speakers DROP COLUMN embedding_model;"
       "ALTER TABLE custom_modes ADD COLUMN category TEXT;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite::Connection db = memory_db();
    ASSERT_TRUE(encryption::run_migrations(db, all.first(12)).has_value());
    ASSERT_TRUE(db.exec(c.adjust).has_value());
    const Status ran = encryption::run_migrations(db);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    // The list is numbered from 1 without gaps, so its size is also the newest version.
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), static_cast<std::int64_t>(all.size()));
    const auto speakers = columns_of(db, "speakers");
    const auto modes = columns_of(db, "custom_modes");
    EXPECT_NE(std::find(speakers.begin(), speakers.end(), "embedding_model"), speakers.end());
    EXPECT_NE(std::find(modes.begin(), modes.end(), "category"), modes.end());
  }
}

}  // namespace
