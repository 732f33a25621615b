// The one cached read connection: hits, misses, a reader that fails or throws,
// another user, sign-out, and an open that fails once.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "db/user_db/connection.h"
#include "user_db_fixture.h"

namespace {

namespace connection = db::user_db::connection;
namespace sqlite = platform::sqlite;
using namespace user_db_test;

Result<std::int64_t> read_version(sqlite::Connection& db) {
  BV_ASSIGN_OR_RETURN(auto statement, db.prepare("PRAGMA user_version"));
  BV_TRY(statement.step());
  return statement.column_int64(0);
}

TEST(with_user_read_conn, opens_once_for_reads_in_a_row) {
  FakeHost fake;
  fake.sign_in("u1", "k");
  for (int i = 0; i < 3; ++i) {
    auto version = connection::with_user_read_conn(fake.host(), read_version);
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_GT(*version, 0);
  }
  EXPECT_EQ(fake.opens(), 1);
}

TEST(with_user_read_conn, a_failing_reader_leaves_the_cache_usable) {
  struct Case {
    const char* name;
    connection::Reader bad_reader;
    std::string error;
  };
  const Case cases[] = {
      {"reader returns an error",
       [](sqlite::Connection& db) -> Status {
         BV_TRY(db.prepare("SELECT nope FROM nowhere"));
         return {};
       },
       "no such table: nowhere"},
      {"reader throws", [](sqlite::Connection&) -> Status { throw std::runtime_error("boom"); },
       "task failed: boom"},
      {"reader leaves a read transaction open",
       [](sqlite::Connection& db) -> Status {
         BV_TRY(db.exec("BEGIN; SELECT count(*) FROM sqlite_master;"));
         return error("gave up mid-read");
       },
       "gave up mid-read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    fake.sign_in("u1", "k");
    ASSERT_TRUE(connection::with_user_read_conn(fake.host(), read_version).has_value());
    ASSERT_EQ(fake.opens(), 1);

    const Status failed = connection::with_user_read_conn_status(fake.host(), c.bad_reader);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), c.error);

    // The next reader gets a fresh connection that works, and keeps it.
    auto version = connection::with_user_read_conn(fake.host(), read_version);
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(fake.opens(), 2);
    ASSERT_TRUE(connection::with_user_read_conn(fake.host(), read_version).has_value());
    EXPECT_EQ(fake.opens(), 2);
  }
}

TEST(with_user_read_conn, follows_the_signed_in_user_and_sign_out) {
  FakeHost fake;
  fake.sign_in("user-a", "key-a");
  ASSERT_TRUE(connection::warm_user_read_conn(fake.host()).has_value());
  ASSERT_TRUE(connection::warm_user_read_conn(fake.host()).has_value());
  EXPECT_EQ(fake.opens(), 1);  // the second warm-up was a hit

  // Another user: that user's file is opened and cached.
  fake.sign_in("user-b", "key-b");
  auto b_path = connection::with_user_read_conn(
      fake.host(), [](sqlite::Connection& db) -> Result<std::string> {
        BV_ASSIGN_OR_RETURN(auto statement, db.prepare("SELECT file FROM pragma_database_list"));
        BV_TRY(statement.step());
        return statement.column_text(0);
      });
  ASSERT_TRUE(b_path.has_value()) << b_path.error();
  EXPECT_EQ(*b_path, fake.db_path("user-b").string());
  EXPECT_EQ(fake.opens(), 2);

  // Sign-out drops the connection and the keys: the next read reopens and
  // reads the keychain again.
  connection::invalidate_user_read_conn();
  const int asks = fake.keychain().ask_count();
  ASSERT_TRUE(connection::with_user_read_conn(fake.host(), read_version).has_value());
  EXPECT_EQ(fake.opens(), 3);
  EXPECT_EQ(fake.keychain().ask_count(), asks + 1);

  // Nobody signed in: the reader never runs.
  fake.sign_out();
  bool ran = false;
  const Status nobody =
      connection::with_user_read_conn_status(fake.host(), [&](sqlite::Connection&) -> Status {
        ran = true;
        return {};
      });
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error(), "Unauthorized");
  EXPECT_FALSE(ran);
  const Status warm = connection::warm_user_read_conn(fake.host());
  ASSERT_FALSE(warm.has_value());
  EXPECT_EQ(warm.error(), "Unauthorized");
}

TEST(with_user_read_conn, serves_a_read_from_a_second_open_when_the_first_fails) {
  FakeHost fake;
  fake.sign_in("u1", "k");
  ASSERT_TRUE(connection::with_user_read_conn(fake.host(), read_version).has_value());
  ASSERT_EQ(fake.opens(), 1);

  // User B's first open finds no key (three empty keychain asks, no back end
  // allowed); the second finds it. The read is served, user A's connection
  // stays cached, and B's read after it opens again.
  fake.sign_in("user-b", "key-b");
  fake.set_may_wait(false);
  fake.keychain().misses_left = 3;
  auto version = connection::with_user_read_conn(fake.host(), read_version);
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(fake.opens(), 2);
  ASSERT_TRUE(connection::with_user_read_conn(fake.host(), read_version).has_value());
  EXPECT_EQ(fake.opens(), 3);
  ASSERT_TRUE(connection::with_user_read_conn(fake.host(), read_version).has_value());
  EXPECT_EQ(fake.opens(), 3);

  // When both opens fail, the second's error comes back.
  connection::invalidate_user_read_conn();
  fake.keychain().misses_left = 6;
  const Status failed = connection::with_user_read_conn_status(
      fake.host(), [](sqlite::Connection&) -> Status { return {}; });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Local DB encryption key unavailable (sign in to provision it)");
}

}  // namespace
