// Transaction guards: commit, rollback on scope exit, locking between two
// connections, and the refusals after the library ended a transaction itself.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite/sqlite.h"
#include "platform/sqlite/test_support.h"

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Options;
using platform::sqlite::Step;
using platform::sqlite::Transaction;
using platform::sqlite::TransactionKind;
using sqlite_test::exec_or_throw;
using sqlite_test::key_from;
using sqlite_test::keyed;
using sqlite_test::open_or_throw;
using sqlite_test::rows_of;
using sqlite_test::TempDir;

// Two connections to one keyed file, both failing at once on a lock, so
// lock conflicts show without waiting.
class SqliteTransaction : public ::testing::Test {
 protected:
  static Options no_wait() {
    Options options = keyed(key_from(5));
    options.busy_timeout = std::chrono::milliseconds(0);
    return options;
  }
  TempDir dir_;
  Connection db_ = [this] {
    Connection db = open_or_throw(dir_.file("t.db"), no_wait());
    exec_or_throw(db, "CREATE TABLE t(x TEXT)");
    return db;
  }();
  Connection other_ = open_or_throw(dir_.file("t.db"), no_wait());

  std::vector<std::string> seen_by_other() {
    auto rows = rows_of(other_, "SELECT x FROM t ORDER BY rowid");
    EXPECT_TRUE(rows.has_value()) << rows.error();
    return rows.value_or(std::vector<std::string>{});
  }
};
// Lower-case suite name, so the cases group with the module's other tests.
using sqlite_transaction = SqliteTransaction;

TEST_F(sqlite_transaction, guard_commits_or_rolls_back) {
  enum class End { commit, rollback, scope_exit };
  struct Case {
    std::string_view name;
    TransactionKind kind;
    End end;
    bool kept;
  };
  const Case cases[] = {
      {"deferred commit", TransactionKind::deferred, End::commit, true},
      {"immediate commit", TransactionKind::immediate, End::commit, true},
      {"deferred rollback", TransactionKind::deferred, End::rollback, false},
      {"immediate rollback", TransactionKind::immediate, End::rollback, false},
      {"deferred out of scope", TransactionKind::deferred, End::scope_exit, false},
      {"immediate out of scope", TransactionKind::immediate, End::scope_exit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec_or_throw(db_, "DELETE FROM t");
    {
      auto tx = db_.begin(c.kind);
      ASSERT_TRUE(tx.has_value()) << tx.error();
      exec_or_throw(db_, "INSERT INTO t VALUES ('a'); INSERT INTO t VALUES ('b');");
      // Not visible elsewhere before the end.
      EXPECT_EQ(seen_by_other(), std::vector<std::string>{});
      if (c.end == End::commit) {
        ASSERT_TRUE(tx->commit().has_value());
      }
      if (c.end == End::rollback) {
        ASSERT_TRUE(tx->rollback().has_value());
      }
    }
    const std::vector<std::string> expected =
        c.kept ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{};
    EXPECT_EQ(seen_by_other(), expected);
    EXPECT_EQ(rows_of(db_, "SELECT x FROM t ORDER BY rowid"), expected);
  }
}

TEST_F(sqlite_transaction, finished_guard_refuses_a_second_end) {
  auto tx = db_.begin();
  ASSERT_TRUE(tx.has_value()) << tx.error();
  ASSERT_TRUE(tx->commit().has_value());
  const Status again = tx->commit();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "transaction already finished");
  const Status rolled = tx->rollback();
  ASSERT_FALSE(rolled.has_value());
  EXPECT_EQ(rolled.error(), "transaction already finished");
}

TEST_F(sqlite_transaction, one_guard_per_connection) {
  auto tx = db_.begin();
  ASSERT_TRUE(tx.has_value()) << tx.error();
  const auto nested = db_.begin();
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error(), "cannot start a transaction within a transaction");
  // The failed begin left the first guard in charge.
  exec_or_throw(db_, "INSERT INTO t VALUES ('inside')");
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(seen_by_other(), std::vector<std::string>{"inside"});
}

// BEGIN IMMEDIATE takes the write lock at once; a second writer is refused
// with the library's text while readers carry on.
TEST_F(sqlite_transaction, immediate_transaction_holds_the_write_lock) {
  auto tx = db_.begin(TransactionKind::immediate);
  ASSERT_TRUE(tx.has_value()) << tx.error();

  const auto second = other_.begin(TransactionKind::immediate);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "database is locked");
  const Status write = other_.exec("INSERT INTO t VALUES ('other')");
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error(), "database is locked");
  EXPECT_EQ(seen_by_other(), std::vector<std::string>{});

  ASSERT_TRUE(tx->commit().has_value());
  exec_or_throw(other_, "INSERT INTO t VALUES ('other')");
  EXPECT_EQ(seen_by_other(), std::vector<std::string>{"other"});
}

// A COMMIT that cannot get the exclusive lock (a reader is mid-statement) fails
// with the library's text and leaves the guard active, so it can be retried.
TEST_F(sqlite_transaction, commit_blocked_by_a_reader_can_be_retried) {
  exec_or_throw(db_, "INSERT INTO t VALUES ('1'), ('2')");
  auto reader = other_.prepare("SELECT x FROM t");
  ASSERT_TRUE(reader.has_value()) << reader.error();
  ASSERT_EQ(reader->step(), Step::row);  // holds a shared lock

  auto tx = db_.begin();
  ASSERT_TRUE(tx.has_value()) << tx.error();
  exec_or_throw(db_, "INSERT INTO t VALUES ('3')");
  const Status blocked = tx->commit();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "database is locked");

  reader->reset();  // releases the shared lock
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(seen_by_other(), (std::vector<std::string>{"1", "2", "3"}));
}

// A trigger's RAISE(ROLLBACK) makes the library roll the whole transaction
// back. Statements meant for it are refused until its guard ends, instead of
// running one by one outside any transaction.
TEST_F(sqlite_transaction, library_rollback_aborts_the_guarded_transaction) {
  exec_or_throw(
      db_,
      "CREATE TABLE vetoed(x);"
      "CREATE TRIGGER veto BEFORE INSERT ON vetoed BEGIN SELECT RAISE(ROLLBACK, 'vetoed');"
      " END;");
  struct Case {
    std::string_view name;
    bool end_with_commit;
  };
  const Case cases[] = {{"then commit", true}, {"then scope exit", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto tx = db_.begin();
      ASSERT_TRUE(tx.has_value()) << tx.error();
      exec_or_throw(db_, "INSERT INTO t VALUES ('before the veto')");
      const Status vetoed = db_.exec("INSERT INTO vetoed VALUES (1)");
      ASSERT_FALSE(vetoed.has_value());
      EXPECT_EQ(vetoed.error(), "vetoed");

      const Status after = db_.exec("INSERT INTO t VALUES ('after the veto')");
      ASSERT_FALSE(after.has_value());
      EXPECT_EQ(after.error(), "transaction rolled back: vetoed");
      const auto prepared = db_.prepare("SELECT 1");
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(prepared.error(), "transaction rolled back: vetoed");
      const auto nested = db_.begin();
      ASSERT_FALSE(nested.has_value());
      EXPECT_EQ(nested.error(), "transaction rolled back: vetoed");

      if (c.end_with_commit) {
        const Status committed = tx->commit();
        ASSERT_FALSE(committed.has_value());
        EXPECT_EQ(committed.error(), "transaction rolled back: vetoed");
      }
    }
    // The guard is gone: the connection works again, and nothing was kept.
    EXPECT_EQ(rows_of(db_, "SELECT count(*) FROM t"), std::vector<std::string>{"0"});
    EXPECT_FALSE(db_.is_broken());
  }
}

// A statement prepared before the abort is refused as well.
TEST_F(sqlite_transaction, aborted_transaction_refuses_prepared_statements) {
  exec_or_throw(db_,
                "CREATE TABLE vetoed(x);"
                "CREATE TRIGGER veto BEFORE INSERT ON vetoed BEGIN SELECT RAISE(ROLLBACK, 'no');"
                " END;");
  auto insert = db_.prepare("INSERT INTO t VALUES ('late')");
  ASSERT_TRUE(insert.has_value()) << insert.error();
  auto tx = db_.begin();
  ASSERT_TRUE(tx.has_value()) << tx.error();
  ASSERT_FALSE(db_.exec("INSERT INTO vetoed VALUES (1)").has_value());
  const auto stepped = insert->step();
  ASSERT_FALSE(stepped.has_value());
  EXPECT_EQ(stepped.error(), "transaction rolled back: no");
  ASSERT_TRUE(tx->rollback().has_value());
  EXPECT_EQ(insert->step(), Step::done);
  EXPECT_EQ(seen_by_other(), std::vector<std::string>{"late"});
}

// SQL that ends the transaction behind the guard's back is noticed too.
TEST_F(sqlite_transaction, commit_outside_the_guard_aborts_it) {
  auto tx = db_.begin();
  ASSERT_TRUE(tx.has_value()) << tx.error();
  exec_or_throw(db_, "INSERT INTO t VALUES ('x'); COMMIT;");
  const Status after = db_.exec("INSERT INTO t VALUES ('y')");
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "transaction ended outside its guard");
  ASSERT_TRUE(tx->rollback().has_value());
  EXPECT_EQ(seen_by_other(), std::vector<std::string>{"x"});
}

// A transaction guard may outlive the Connection object; it still rolls back.
TEST_F(sqlite_transaction, guard_outlives_its_connection_object) {
  std::optional<Transaction> tx;
  {
    Connection db = open_or_throw(dir_.file("t.db"), no_wait());
    auto begun = db.begin();
    ASSERT_TRUE(begun.has_value()) << begun.error();
    tx.emplace(std::move(begun).value());
    exec_or_throw(db, "INSERT INTO t VALUES ('dropped')");
  }
  tx.reset();
  EXPECT_EQ(seen_by_other(), std::vector<std::string>{});
}

}  // namespace
