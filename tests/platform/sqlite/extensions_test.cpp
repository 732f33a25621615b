// What every connection brings: sqlite-vec, the compiled-in modules (FTS3/4/5,
// R*Tree, dbstat, JSON), enforced foreign keys, and no way for SQL to load
// further libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite/sqlite.h"
#include "platform/sqlite/test_support.h"

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Options;
using platform::sqlite::Statement;
using platform::sqlite::Step;
using sqlite_test::exec_or_throw;
using sqlite_test::key_from;
using sqlite_test::keyed;
using sqlite_test::open_or_throw;
using sqlite_test::rows_of;
using sqlite_test::TempDir;

// Checks what SQL can do on a freshly opened, keyed connection by running statements and comparing
// the rows or the error text. gtest builds a new fixture for each test, so the tests share no
// tables and several can create one named v. The vector tests go through vector_blob, which makes
// the stored form, and nearest, which runs one prepared search with new bindings. The others use
// plain SQL, mostly through rows_of, whose columns are joined with '|'. The last two look at the
// library path and at opening itself, not at db_.
class SqliteExtensions : public ::testing::Test {
 protected:
  // Must stay above db_: members are initialised in declaration order and db_ takes its path from
  // here. Destruction runs the other way, so the connection goes before the directory object.
  TempDir dir_;
  Connection db_ = open_or_throw(dir_.file("x.db"), keyed(key_from(9)));
};
// Lower-case suite name, so the cases group with the module's other tests.
using sqlite_extensions = SqliteExtensions;

// A vector as sqlite-vec stores it: little-endian float32 values, back to back.
std::vector<std::uint8_t> vector_blob(std::initializer_list<float> values) {
  // Four bytes a value: {1, 0, 0, 0} gives 16 bytes, the size a float[4] column takes, while {1,
  // 2, 3} gives 12.
  std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
  std::size_t at = 0;
  for (const float v : values) {
    std::memcpy(bytes.data() + at, &v, sizeof v);  // this machine is little-endian
    at += sizeof v;
  }
  return bytes;
}

// One result row of a nearest-neighbour query, filled by column position: rowid first, distance
// second.
struct Neighbour {
  std::int64_t rowid;
  double distance;
};

// The statement must have parameters named :q and :k and select rowid, then distance; rows keep
// the order the SQL gives them. There is no reset here, so calling it again with the same
// statement relies on for_each_row leaving it ready for new bindings. A failed bind or walk marks
// the test failed but still returns what was collected, so callers check the size before indexing.
std::vector<Neighbour> nearest(Statement& knn, const std::vector<std::uint8_t>& query,
                               std::int64_t k) {
  std::vector<Neighbour> out;
  EXPECT_TRUE(knn.bind_blob(":q", query).has_value());
  EXPECT_TRUE(knn.bind_int64(":k", k).has_value());
  const Status walked = knn.for_each_row([&](const Statement& row) -> Status {
    out.push_back({row.column_int64(0), row.column_double(1)});
    return {};
  });
  EXPECT_TRUE(walked.has_value()) << walked.error();
  return out;
}

// Cosine distance ignores length: rows 1 and 5 point (nearly) the way of the
// first query, row 2 is 45 degrees off, row 3 at right angles, row 4 opposite.
TEST_F(sqlite_extensions, vec0_nearest_neighbours_by_cosine_distance) {
  exec_or_throw(db_,
                "CREATE VIRTUAL TABLE v USING vec0(embedding float[4] distance_metric=cosine)");
  struct Row {
    std::int64_t rowid;
    std::vector<std::uint8_t> embedding;
  };
  // Row 5 is slightly off the x axis: its cosine with x is 0.9 / sqrt(0.8125), about 0.9985, so it
  // ranks just behind row 1 at a distance near 0.0015 instead of tying with it.
  const Row rows[] = {
      {1, vector_blob({1, 0, 0, 0})},        {2, vector_blob({1, 1, 0, 0})},
      {3, vector_blob({0, 0, 1, 0})},        {4, vector_blob({-1, 0, 0, 0})},
      {5, vector_blob({0.9f, 0.05f, 0, 0})},
  };
  auto insert = db_.prepare("INSERT INTO v(rowid, embedding) VALUES (?, ?)");
  ASSERT_TRUE(insert.has_value()) << insert.error();
  for (const Row& r : rows) {
    ASSERT_TRUE(insert->bind_int64(1, r.rowid).has_value());
    ASSERT_TRUE(insert->bind_blob(2, r.embedding).has_value());
    ASSERT_EQ(insert->step(), Step::done);
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // round's binds depend on this.
    insert->reset();
  }

  struct Query {
    std::string_view name;
    std::vector<std::uint8_t> embedding;
    std::int64_t k;
    std::vector<std::int64_t> rowids;
  };
  // The expected orders avoid ties. Along z, rows 1, 2, 4 and 5 are all at distance 1, so k is 1
  // and only row 3 counts. Against x, row 4 is at about 0, row 3 at 1, row 2 at about 1.71 and row
  // 5 near 2, so k = 2 gives {4, 3}. A k of 10 over five rows returns all five and is no error.
  const Query queries[] = {
      {"along x, longer", vector_blob({2, 0, 0, 0}), 3, {1, 5, 2}},
      {"along z", vector_blob({0, 0, 5, 0}), 1, {3}},
      {"against x", vector_blob({-1, -0.001f, 0, 0}), 2, {4, 3}},
      {"k above the row count", vector_blob({1, 0, 0, 0}), 10, {1, 5, 2, 3, 4}},
  };
  auto knn = db_.prepare(
      "SELECT rowid, distance FROM v WHERE embedding MATCH :q AND k = :k ORDER BY distance");
  ASSERT_TRUE(knn.has_value()) << knn.error();
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    const std::vector<Neighbour> got = nearest(*knn, q.embedding, q.k);
    std::vector<std::int64_t> rowids;
    for (const Neighbour& n : got) rowids.push_back(n.rowid);
    EXPECT_EQ(rowids, q.rowids);
  }

  // Distances from the x axis: same direction 0, right angles 1, opposite 2.
  const std::vector<Neighbour> all = nearest(*knn, vector_blob({1, 0, 0, 0}), 5);
  // Fatal, because the lines below index up to element 4.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_NEAR(all[0].distance, 0.0, 1e-6);
  // Third place is row 2: its dot product with x is 1 and its length sqrt(2), so the distance is 1
  // - 0.7071, about 0.293.
  EXPECT_NEAR(all[2].distance, 1.0 - 1.0 / std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(all[3].distance, 1.0, 1e-6);
  EXPECT_NEAR(all[4].distance, 2.0, 1e-6);
}

TEST_F(sqlite_extensions, vec0_rejects_vectors_of_the_wrong_size) {
  exec_or_throw(db_,
                "CREATE VIRTUAL TABLE v USING vec0(embedding float[4] distance_metric=cosine)");
  auto insert = db_.prepare("INSERT INTO v(rowid, embedding) VALUES (1, ?)");
  ASSERT_TRUE(insert.has_value()) << insert.error();
  // Binding succeeds because a blob parameter may have any length; the 12 bytes are held against
  // the declared 16 only when the insert runs, so the error is expected from step.
  ASSERT_TRUE(insert->bind_blob(1, vector_blob({1, 2, 3})).has_value());
  const auto stepped = insert->step();
  ASSERT_FALSE(stepped.has_value());
  EXPECT_NE(stepped.error().find("Dimension mismatch"), std::string::npos) << stepped.error();
}

TEST_F(sqlite_extensions, vec0_reports_its_version) {
  // An exact match, so moving to another sqlite-vec release means changing this string too.
  EXPECT_EQ(rows_of(db_, "SELECT vec_version()"), (std::vector<std::string>{"v0.1.9"}));
}

TEST_F(sqlite_extensions, fts5_match_finds_documents) {
  exec_or_throw(db_,
                "CREATE VIRTUAL TABLE notes USING fts5(title, body);"
                "INSERT INTO notes(rowid, title, body) VALUES"
                " (1, 'budget review', 'quarterly budget numbers and the budget owner'),"
                " (2, 'standup', 'yesterday the deploy went fine'),"
                " (3, 'planning', 'a budget for next year, and more besides'),"
                " (4, 'retro', 'what went well');");
  struct Case {
    std::string_view query;
    std::vector<std::string> rowids;  // best match first
  };
  // "budget" occurs three times in row 1 and once in row 3. "went" occurs once in both rows 2 and
  // 4, and bm25 favours row 4 for being shorter. The quoted query needs the two words side by
  // side, and plan* matches "planning" by prefix.
  const Case cases[] = {
      {"budget", {"1", "3"}},
      {"went", {"4", "2"}},
      {"title:standup", {"2"}},
      {"budget NOT year", {"1"}},
      {"\"deploy went\"", {"2"}},
      {"plan*", {"3"}},
      {"absent", {}},
  };
  // bm25() returns lower numbers for better matches, so ascending order puts the best first.
  auto s = db_.prepare("SELECT rowid FROM notes WHERE notes MATCH ?1 ORDER BY bm25(notes)");
  ASSERT_TRUE(s.has_value()) << s.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_TRUE(s->bind_text(1, c.query).has_value());
    std::vector<std::string> got;
    ASSERT_TRUE(s->for_each_row([&](const Statement& row) -> Status {
                   got.push_back(row.column_text(0));
                   return {};
                 }).has_value());
    EXPECT_EQ(got, c.rowids);
  }
}

// One line per compiled-in module: the SQL that sets it up, a query, and the
// rows it must give.
TEST_F(sqlite_extensions, compiled_in_modules_work) {
  struct Case {
    std::string_view name;
    std::string_view setup;
    std::string_view query;
    std::vector<std::string> rows;
  };
  // All cases run on one connection, so each setup needs table names of its own. In the rtree case
  // the query box spans 8 to 9 on both axes: box 1 (0 to 10) and box 3 (5 to 25) overlap it, while
  // box 2 starts at 20. In dbstat, a table with one small row is a single leaf page, hence one
  // result row.
  const Case cases[] = {
      {"fts4",
       "CREATE VIRTUAL TABLE f4 USING fts4(body);"
       "INSERT INTO f4(docid, body) VALUES (1, 'alpha beta'), (2, 'beta gamma');",
       "SELECT docid FROM f4 WHERE body MATCH 'gamma'",
       {"2"}},
      {"fts3",
       "CREATE VIRTUAL TABLE f3 USING fts3(body);"
       "INSERT INTO f3(docid, body) VALUES (1, 'alpha beta'), (2, 'beta gamma');",
       "SELECT docid FROM f3 WHERE body MATCH 'alpha OR gamma' ORDER BY docid",
       {"1", "2"}},
      {"rtree",
       "CREATE VIRTUAL TABLE boxes USING rtree(id, min_x, max_x, min_y, max_y);"
       "INSERT INTO boxes VALUES (1, 0, 10, 0, 10), (2, 20, 30, 20, 30), (3, 5, 25, 5, 25);",
       "SELECT id FROM boxes WHERE max_x >= 8 AND min_x <= 9 AND max_y >= 8 AND min_y <= 9"
       " ORDER BY id",
       {"1", "3"}},
      {"dbstat",
       "CREATE TABLE counted(x); INSERT INTO counted VALUES (1);",
       "SELECT name, pagetype FROM dbstat WHERE name = 'counted'",
       {"counted|leaf"}},
      {"json_extract", "", "SELECT json_extract('{\"a\": {\"b\": [10, 20]}}', '$.a.b[1]')", {"20"}},
      {"json_each", "", "SELECT value FROM json_each('[3, 1, 2]') ORDER BY value", {"1", "2", "3"}},
      {"json ->>", "", "SELECT '{\"k\": \"v\"}' ->> '$.k'", {"v"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.setup.empty()) exec_or_throw(db_, std::string(c.setup));
    const auto rows = rows_of(db_, std::string(c.query));
    // Stops before the dereference below, which needs a result.
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ(*rows, c.rows);
  }
}

TEST_F(sqlite_extensions, foreign_keys_are_enforced) {
  exec_or_throw(db_,
                "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                "CREATE TABLE child(id INTEGER PRIMARY KEY,"
                " parent_id INTEGER NOT NULL REFERENCES parent(id) ON DELETE CASCADE);"
                "INSERT INTO parent VALUES (1), (2);"
                "INSERT INTO child VALUES (10, 1), (11, 1), (20, 2);");
  // Enforcement is a per-connection setting that stock SQLite leaves off, and nothing in this test
  // turns it on, so the 1 has to come from opening the connection.
  EXPECT_EQ(rows_of(db_, "PRAGMA foreign_keys"), (std::vector<std::string>{"1"}));

  const Status orphan = db_.exec("INSERT INTO child VALUES (30, 3)");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");

  // The cascade takes children 10 and 11 along with parent 1. The refused row 30 left nothing
  // behind, so only child 20 remains.
  exec_or_throw(db_, "DELETE FROM parent WHERE id = 1");
  EXPECT_EQ(rows_of(db_, "SELECT id, parent_id FROM child ORDER BY id"),
            (std::vector<std::string>{"20|2"}));
}

// SQL text cannot load a library, not even the one the connection loaded itself.
TEST_F(sqlite_extensions, sql_cannot_load_extensions) {
  const std::string library = platform::sqlite::default_vec0_library().string();
  // Names a real library and its entry point, so a missing file cannot explain the failure: "not
  // authorized" is SQLite's answer when extension loading is switched off.
  const auto loaded = rows_of(db_, "SELECT load_extension('" + library + "', 'sqlite3_vec_init')");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), "not authorized");
}

TEST_F(sqlite_extensions, a_missing_vec0_library_fails_the_open) {
  // A separate directory and database, since db_ already has x.db open in dir_. The options match
  // the fixture's except for the library path, which the error has to name.
  TempDir dir;
  Options options = keyed(key_from(9));
  options.vec0_library = dir.file("no-such-vec0.so");
  const auto db = Connection::open(dir.file("x.db"), options);
  ASSERT_FALSE(db.has_value());
  EXPECT_NE(db.error().find("no-such-vec0.so"), std::string::npos) << db.error();
}

TEST_F(sqlite_extensions, default_vec0_library_exists) {
  // False for a missing path or a directory; symbolic links are followed, so a link to the library
  // passes.
  EXPECT_TRUE(std::filesystem::is_regular_file(platform::sqlite::default_vec0_library()))
      << platform::sqlite::default_vec0_library();
}

}  // namespace
