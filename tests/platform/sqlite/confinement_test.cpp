// Connections without the library's own mutex (Confinement::caller): they work
// like any other when their owner hands them from thread to thread under a
// lock, and a debug build ends the process when two threads use one at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlite/sqlite.h"
#include "platform/sqlite/test_support.h"

namespace {

using platform::sqlite::Confinement;
using platform::sqlite::Connection;
using platform::sqlite::Options;
using sqlite_test::exec_or_throw;
using sqlite_test::key_from;
using sqlite_test::keyed;
using sqlite_test::open_or_throw;
using sqlite_test::rows_of;
using sqlite_test::TempDir;

// Both tests start from these options, so the connections are keyed as well as confined to their
// caller.
Options confined_options() {
  Options options = keyed(key_from(9));
  options.confinement = Confinement::caller;
  return options;
}

TEST(sqlite_confinement, threads_taking_turns_under_the_owners_lock_keep_every_write) {
  // The same work runs under both settings, with the library's own mutex as the point of
  // comparison.
  for (const Confinement confinement : {Confinement::library, Confinement::caller}) {
    SCOPED_TRACE(confinement == Confinement::caller ? "caller" : "library");
    TempDir dir;
    Options options = confined_options();
    options.confinement = confinement;
    Connection db = open_or_throw(dir.file("t.db"), options);
    exec_or_throw(db, "CREATE TABLE t(thread INTEGER, n INTEGER)");
    std::mutex owner;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      // The thread number is captured by value because the loop goes on changing t while the
      // threads run.
      writers.emplace_back([&, t] {
        for (int n = 0; n < 25; ++n) {
          // Held from begin to commit, so transactions of different threads never overlap on the
          // one connection. Being declared first, the lock is also released last, after the
          // statement and the transaction have been destroyed.
          const std::lock_guard lock(owner);
          auto tx = db.begin();
          ASSERT_TRUE(tx.has_value()) << tx.error();
          auto insert = db.prepare("INSERT INTO t VALUES (?1, ?2)");
          ASSERT_TRUE(insert.has_value()) << insert.error();
          ASSERT_TRUE(insert->bind_int64(1, t).has_value());
          ASSERT_TRUE(insert->bind_int64(2, n).has_value());
          ASSERT_TRUE(insert->step().has_value());
          ASSERT_TRUE(tx->commit().has_value());
        }
      });
    }
    for (std::thread& w : writers) w.join();
    auto rows = rows_of(db, "SELECT count(*), count(DISTINCT thread), sum(n) FROM t");
    ASSERT_TRUE(rows.has_value()) << rows.error();
    // Four threads with 25 rows each make 100 rows. Each thread adds 0 to 24, which is 300, so the
    // sum is 1200.
    EXPECT_EQ(*rows, std::vector<std::string>{"100|4|1200"});
  }
}

#ifndef NDEBUG

TEST(SqliteConfinementDeathTest, a_second_thread_inside_a_call_ends_a_debug_build) {
  // This style runs the test program again for the child instead of only forking, which suits a
  // body that starts threads. The child therefore repeats the setup below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  Connection db = open_or_throw(dir.file("t.db"), confined_options());
  exec_or_throw(db, "CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1)");
  EXPECT_DEATH(
      {
        std::mutex m;
        std::condition_variable changed;
        bool walking = false;
        bool done = false;
        // One thread walks the rows and waits inside the walk; the main thread
        // then uses the connection.
        std::thread walker([&] {
          auto query = db.prepare("SELECT x FROM t");
          if (!query.has_value()) return;
          (void)query->for_each_row([&](const platform::sqlite::Statement&) -> Status {
            // This mutex guards the two flags, not the connection, which is deliberately left
            // without a lock.
            std::unique_lock lock(m);
            walking = true;
            changed.notify_all();
            // Waiting releases the mutex but stays inside the row callback, so the walk is
            // certainly still in progress when the main thread goes on. If the process does not
            // end there, done lets the walker finish, and the test fails instead of hanging.
            changed.wait(lock, [&] { return done; });
            return {};
          });
        });
        {
          std::unique_lock lock(m);
          changed.wait(lock, [&] { return walking; });
        }
        (void)db.exec("SELECT 1");
        {
          const std::lock_guard lock(m);
          done = true;
        }
        changed.notify_all();
        walker.join();
      },
      "used by two threads at once");
}

#endif

}  // namespace
