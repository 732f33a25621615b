// The full keyed open of the signed-in user's database, the connection string
// command and the writability probe, with their persistence-log events.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "db/user_db/connection.h"
#include "db/user_db/encryption.h"
#include "db/user_db/plog.h"
#include "db/user_db/schema.h"
#include "support/files.h"
#include "user_db_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace connection = db::user_db::connection;
namespace host = db::user_db::host;
namespace plog = db::user_db::plog;
using namespace user_db_test;
using namespace std::chrono_literals;

// The version stored in the file is the number of migrations, so adding a migration moves the
// expected value without a change here.
std::int64_t newest_version() {
  return static_cast<std::int64_t>(db::user_db::schema::migrations().size());
}

// The search moves on by one character after a match, so overlapping matches are counted too: "aa"
// occurs twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Fits events of class "info" alone, so it cannot match a failure. It stops at "origin=", which
// leaves the address and the rest of the line open.
std::string event_prefix(const std::string& event, const std::string& uid) {
  return "event=" + event + " class=info uid=" + plog::short_hash(uid) + " origin=";
}

TEST(prepare_and_open, creates_a_new_users_database_then_reuses_key_and_derivation) {
  FakeHost fake;
  fake.sign_in("u1", "user-key");
  // The counter belongs to the whole process and other tests raise it, so this test looks at the
  // difference from here.
  const std::uint64_t derivations = connection::raw_key_derivations();

  auto first = connection::prepare_and_open(fake.host());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->path, fake.db_path("u1"));
  EXPECT_EQ(mode_of(fake.db_path("u1")), 0600u);
  EXPECT_EQ(mode_of(fake.db_path("u1").parent_path()), 0700u);
  EXPECT_EQ(query_int(first->connection, "PRAGMA user_version"), newest_version());
  EXPECT_EQ(query_int(first->connection, "PRAGMA foreign_keys"), 1);
  EXPECT_FALSE(db::user_db::encryption::brisvale_is_plaintext(first->path));
  EXPECT_EQ(connection::last_session_uid(), "u1");
  EXPECT_EQ(fake.opens(), 1);  // the spool was merged into it
  // The salt is SQLCipher's; the raw key for it is derived once here.
  EXPECT_EQ(connection::raw_key_derivations() - derivations, 1u);
  const std::string log = fake.log_text();
  EXPECT_EQ(count_of(log, event_prefix("db_key_resolved", "u1")), 1u) << log;
  // No time passes on the fixture's clock while the key is read, hence exactly 0 ms.
  EXPECT_NE(log.find(" key=keychain ms=0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("user-key"), std::string::npos);

  // The second open takes the session key and the cached raw key.
  auto second = connection::prepare_and_open(fake.host());
  ASSERT_TRUE(second.has_value()) << second.error();
  // Still the one question from the first open. Asking the keychain again here would mean that the
  // session key was not used.
  EXPECT_EQ(fake.keychain().ask_count(), 1);
  EXPECT_EQ(connection::raw_key_derivations() - derivations, 1u);
  EXPECT_EQ(count_of(fake.log_text(), "event=db_key_resolved"), 1u);
  // Every successful open is counted, also one that finds the key and the derived key ready.
  EXPECT_EQ(fake.opens(), 2);
}

TEST(prepare_and_open, fetches_the_key_again_once_when_the_stored_copy_does_not_open_the_file) {
  FakeHost fake;
  fake.sign_in("u1", "right-key");
  ASSERT_TRUE(connection::prepare_and_open(fake.host()).has_value());
  // Drops the session's key and what was derived from it. Otherwise the next open would use the
  // good key it already holds and never meet the stale copy.
  connection::invalidate_user_read_conn();  // as after a restart

  // The stored copy went stale; the back end still has the key.
  fake.sign_in("u1", "stale-key");
  // The file stays encrypted with "right-key". The open first tries "stale-key" from the keychain,
  // fails on it, fetches this answer and tries once more.
  fake.backend().answers.emplace("u1", "right-key");
  auto opened = connection::prepare_and_open(fake.host());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // The mode must leave the keychain out, since asking it again would return the same stale key.
  EXPECT_EQ(fake.backend().modes, std::vector<host::KeyFetch>{host::KeyFetch::backend_only});
  const std::string log = fake.log_text();
  EXPECT_NE(log.find(" key=backend ms="), std::string::npos) << log;

  // The fetched key is the session's now.
  const int asks = fake.keychain().ask_count();
  // Unchanged counts for the keychain and the back end show that this open took the fetched key
  // from the session.
  ASSERT_TRUE(connection::prepare_and_open(fake.host()).has_value());
  EXPECT_EQ(fake.keychain().ask_count(), asks);
  EXPECT_EQ(fake.backend().fetches(), 1u);
}

TEST(prepare_and_open, fails_a_wrong_key_after_one_fetch_and_forgets_it) {
  struct Case {
    const char* name;
    bool may_wait;
    std::optional<std::string> backend_key;
    std::size_t fetches;
  };
  // In the first case the fetched key is the one that just failed, and the open gives up instead
  // of fetching again. In the last the back end does hold the right key, but it is not asked
  // because the host may not wait.
  const Case cases[] = {
      {"back end gives the same key", true, "stale-key", 1},
      {"back end unreachable", true, std::nullopt, 1},
      {"may not wait for the back end", false, "right-key", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    fake.sign_in("u1", "right-key");
    ASSERT_TRUE(connection::prepare_and_open(fake.host()).has_value());
    connection::invalidate_user_read_conn();

    fake.sign_in("u1", "stale-key");
    fake.set_may_wait(c.may_wait);
    // Leaving out the answer is what makes the back end unreachable in the second case.
    if (c.backend_key) fake.backend().answers.emplace("u1", *c.backend_key);
    auto opened = connection::prepare_and_open(fake.host());
    ASSERT_FALSE(opened.has_value());
    // All three cases end with the error of the failed key. A fetch that brings nothing does not
    // replace it with an error of its own.
    EXPECT_EQ(opened.error(), "apply brisvale.db key failed: file is not a database");
    EXPECT_EQ(fake.backend().fetches(), c.fetches);
    EXPECT_NE(fake.log_text().find("event=db_open_failed class=key uid=" + plog::short_hash("u1") +
                                   " origin=none key=- apply brisvale.db key failed: file is not "
                                   "a database\n"),
              std::string::npos)
        << fake.log_text();

    // The session key was dropped: the next open reads the keychain again.
    const int asks = fake.keychain().ask_count();
    (void)connection::prepare_and_open(fake.host());
    // The exact number of questions is left open; what matters is that the rejected key is not
    // served from the session again.
    EXPECT_GT(fake.keychain().ask_count(), asks);
  }
}

TEST(prepare_and_open, a_failure_that_is_not_a_wrong_key_keeps_the_key_and_asks_nobody) {
  FakeHost fake;
  fake.sign_in("u1", "right-key");
  // A different key waits at the back end, so treating a locked file as a wrong key would show as
  // a fetch and would replace the good key.
  fake.backend().answers.emplace("u1", "other-key");
  ASSERT_TRUE(connection::prepare_and_open(fake.host()).has_value());
  const std::uint64_t derivations = connection::raw_key_derivations();
  const int asks = fake.keychain().ask_count();

  {
    // Another connection holds the file, so the open's first read fails once its
    // busy timeout has passed: the key is not at fault. (A write-ahead log lets
    // readers past a writer: the exclusive locking mode keeps everybody out
    // until the connection closes.)
    auto holder = connection::open_keyed(fake.db_path("u1"), "right-key");
    // Closed at the end of this block, which frees the file for the last open. It uses the derived
    // key already cached, as the unchanged count of derivations below confirms.
    ASSERT_TRUE(holder.has_value()) << holder.error();
    // Has to be set before the transaction begins, because the locks are then taken in this mode.
    ASSERT_TRUE(holder->exec("PRAGMA locking_mode = EXCLUSIVE;").has_value());
    ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE;").has_value());
    auto locked = connection::prepare_and_open(fake.host());
    ASSERT_FALSE(locked.has_value());
    // The text begins just like that of a wrong key, so the first words cannot decide whether to
    // fetch; the reason after the colon differs.
    EXPECT_EQ(locked.error(), "apply brisvale.db key failed: database is locked");
    EXPECT_EQ(fake.backend().fetches(), 0u);
  }

  // Neither the session key nor the derived key was dropped.
  ASSERT_TRUE(connection::prepare_and_open(fake.host()).has_value());
  // The count was taken before the locked attempt, so it covers that attempt and the open after
  // it. A dropped session key would add a question here.
  EXPECT_EQ(fake.keychain().ask_count(), asks);
  EXPECT_EQ(connection::raw_key_derivations(), derivations);
  EXPECT_EQ(fake.backend().fetches(), 0u);
}

TEST(prepare_and_open, a_long_read_never_holds_back_a_write) {
  FakeHost fake;
  fake.sign_in("u1", "user-key");
  auto reader = connection::prepare_and_open(fake.host());
  ASSERT_TRUE(reader.has_value()) << reader.error();
  // With a write-ahead log a writer appends beside the readers. In the other journal modes the
  // open read below would block the commits.
  EXPECT_EQ(query_text(reader->connection, "PRAGMA journal_mode"), "wal");
  // A read under way for as long as it likes: its transaction stays open.
  ASSERT_TRUE(reader->connection.exec("BEGIN;").has_value());
  // Kept in an optional so that the statement can be ended before the transaction, while the
  // connection lives on.
  std::optional<platform::sqlite::Statement> reading;
  {
    auto prepared = reader->connection.prepare("SELECT id FROM conversations");
    ASSERT_TRUE(prepared.has_value());
    reading.emplace(std::move(*prepared));
  }
  // BEGIN alone takes no lock; the read starts with the first step. The table is still empty, but
  // the transaction holds its view of the database all the same.
  ASSERT_TRUE(reading->step().has_value());

  // Live appends meanwhile, each through its own connection as every write is.
  for (int line = 0; line < 3; ++line) {
    // Each pass opens and closes a connection of its own, so the whole open, and not just the
    // insert, has to get past the reader.
    auto writer = connection::prepare_and_open(fake.host());
    ASSERT_TRUE(writer.has_value()) << writer.error();
    const Status written = writer->connection.exec(
        fmt::format("INSERT INTO conversations (id, title, created_at, updated_at) "
                    "VALUES ('c{}', 't', 1, 1);",
                    line));
    EXPECT_TRUE(written.has_value()) << written.error();
  }
  // The statement goes first, so that no read is pending when the transaction ends.
  reading.reset();
  ASSERT_TRUE(reader->connection.exec("COMMIT;").has_value());
  // Until the commit the reader would see the empty table it started with. This new read sees the
  // rows c0, c1 and c2.
  EXPECT_EQ(query_int(reader->connection, "SELECT COUNT(*) FROM conversations"), 3);
}

TEST(prepare_and_open, fails_before_touching_the_disk_without_a_usable_user) {
  struct Case {
    const char* name;
    std::optional<std::string> uid;
    bool dev_build;
    bool injected;
    // Empty when the open should succeed.
    std::string error;
    std::chrono::milliseconds waited;
  };
  // Having nobody signed in costs the full retry, two pauses of 120 ms. The other cases get their
  // uid at the first ask or fail without waiting.
  const Case cases[] = {
      {"nobody signed in", std::nullopt, false, false, "Unauthorized", 240ms},
      {"uid that leaves the profile root", "../../escape", false, false, "invalid user id", 0ms},
      {"injected failure", "u1", true, true, "Unauthorized (injected disk on fire)", 0ms},
      {"injection ignored outside development", "u1", false, true, "", 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    if (c.uid) fake.sign_in(*c.uid, "k");
    fake.mutable_host().dev_build = c.dev_build;
    if (c.injected) {
      fs::create_directories(fake.dir() / "tmp" / "brisvale-harness");
      test_support::write_file(fake.dir() / "tmp" / "brisvale-harness" / "fail-db-open",
                               "disk on fire\n");
    }
    const auto start = fake.clock().monotonic_now();
    auto opened = connection::prepare_and_open(fake.host());
    EXPECT_EQ(fake.clock().monotonic_now() - start, c.waited);
    if (c.error.empty()) {
      EXPECT_TRUE(opened.has_value()) << opened.error();
      // A successful open creates the config folder, so the checks below would not hold for this
      // case.
      continue;
    }
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), c.error);
    EXPECT_NE(fake.log_text().find("event=db_open_failed "), std::string::npos);
    // The line shows "-" as the key because these failures come before a key is looked for.
    EXPECT_NE(fake.log_text().find(" key=- " + c.error + "\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(fake.dir() / "config"));
    EXPECT_FALSE(fs::exists(fake.dir() / "escape"));
    // The last uid is shared by the whole process, so its value here depends on earlier opens.
    // What can be checked is that the refused uid was not taken over.
    EXPECT_NE(connection::last_session_uid(), "../../escape");
  }
}

TEST(ensure_brisvale_db, answers_the_connection_string_of_the_uid) {
  FakeHost fake;
  auto nobody = connection::ensure_brisvale_db(fake.host());
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error(), "Unauthorized");
  EXPECT_EQ(fake.log_text(), "");  // no open was attempted

  fake.sign_in("u1", "k");
  // With a development profile root the string still names the usual place.
  fake.mutable_host().dev_build = true;
  fake.env().set("BRISVALE_PROFILE_ROOT", (fake.dir() / "dev-root").string());
  auto ensured = connection::ensure_brisvale_db(fake.host());
  ASSERT_TRUE(ensured.has_value()) << ensured.error();
  // The string is built from the uid alone and ignores the development root, while the path names
  // the file that was really opened. Code that needs the file itself must use the path.
  EXPECT_EQ(ensured->connection_string, "sqlite:profiles/u1/brisvale.db");
  EXPECT_EQ(ensured->path, fake.dir() / "dev-root" / "u1" / "brisvale.db");
  EXPECT_TRUE(fs::exists(ensured->path));
}

TEST(check_writable, probes_the_write_lock_of_the_users_database) {
  FakeHost fake;
  const Status nobody = connection::check_writable(fake.host());
  ASSERT_FALSE(nobody.has_value());
  // The reason for the failed open is kept behind a fixed sentence, so the caller can still tell
  // why it failed.
  EXPECT_EQ(nobody.error(), "The local database could not be opened: Unauthorized");

  fake.sign_in("u1", "k");
  // This user has no database yet, so the probe has to create it through the normal open before it
  // can try the write lock.
  const Status ok = connection::check_writable(fake.host());
  EXPECT_TRUE(ok.has_value()) << ok.error();
}

}  // namespace
