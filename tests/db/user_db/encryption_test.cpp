// The one-time encryption of a plain database file, alone and inside the full
// open, with files made by Debian's sqlite3.
#include "db/user_db/encryption.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/user_db/connection.h"
#include "db/user_db/detail/encrypt.h"
#include "db/user_db/schema.h"
#include "support/fast_kdf.h"
#include "support/files.h"
#include "user_db_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;
namespace connection = db::user_db::connection;
namespace encryption = db::user_db::encryption;
using namespace user_db_test;

// A plain database made by the sqlite3 program: a table with rows, an index, a
// trigger and the given user_version.
void make_plain(const fs::path& path, int user_version) {
  // The 500 inserts run after the trigger exists, so log gets one row for each note and also ends
  // at 500. The version is set last in the same script.
  const std::string out = test_support::command_output(
      "sqlite3 " + shell_quoted(path.string()) + " " +
      shell_quoted("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                   "CREATE INDEX idx_notes_body ON notes(body);"
                   "CREATE TABLE log(n INTEGER);"
                   "CREATE TRIGGER notes_log AFTER INSERT ON notes BEGIN INSERT INTO log VALUES "
                   "(NEW.id); END;"
                   "WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < 500) "
                   "INSERT INTO notes(body) SELECT 'note ' || n FROM i;"
                   "PRAGMA user_version = " +
                   std::to_string(user_version) + ";"));
  // These statements print nothing when they succeed, so any output counts as a failure. A fatal
  // assertion here ends only this helper; the calling test goes on.
  ASSERT_EQ(out, "");
  ASSERT_TRUE(encryption::brisvale_is_plaintext(path));
}

// An older per-user database made by the sqlite3 program from the first
// `version` migration texts, holding two meeting cards with three messages.
void make_old_plain(const fs::path& path, int version) {
  std::string script;
  // Takes the first `version` entries: 12 gives the migrations at indexes 0 to 11. `version` must
  // not be larger than the list.
  for (const auto& m : db::user_db::schema::migrations().first(static_cast<std::size_t>(version))) {
    script += m.sql;
    script += "\n";
  }
  // The rows go in after the tables exist. user_version has to match the number of migrations
  // applied above, because the later open decides from it which ones are still to run.
  script +=
      "INSERT INTO conversations(id, title, created_at, updated_at) VALUES "
      "('c1', 'Standup', 1000, 1000), ('c2', 'Review', 2000, 2000);\n"
      "INSERT INTO messages(id, conversation_id, role, content, timestamp) VALUES "
      "('m1', 'c1', 'user', 'hello', 1100), ('m2', 'c1', 'assistant', 'hi', 1200), "
      "('m3', 'c2', 'user', 'status?', 2100);\n"
      "PRAGMA user_version = " +
      std::to_string(version) + ";\n";
  // The script is written next to the database, so the parent folder must already exist when this
  // is called.
  const fs::path script_file = path.parent_path() / "old-schema.sql";
  test_support::write_file(script_file, script);
  const std::string out =
      test_support::command_output("sqlite3 " + shell_quoted(path.string()) + " < " +
                                   shell_quoted(script_file.string()) + " 2>&1");
  // The command sends stderr to the same place as stdout, so an SQL error in a migration text
  // shows up here as text instead of passing unnoticed.
  ASSERT_EQ(out, "");
  fs::remove(script_file);
  ASSERT_TRUE(encryption::brisvale_is_plaintext(path));
}

// Opens the file with its key or ends the program. ASSERT macros need a void function, and there
// is no connection to return after a failure, so the error is recorded with EXPECT first and the
// process then aborts.
sqlite::Connection open_or_fail(const fs::path& path, const std::string& key) {
  auto db = connection::open_keyed(path, key);
  EXPECT_TRUE(db.has_value()) << db.error();
  if (!db.has_value()) std::abort();
  return std::move(*db);
}

TEST(encrypt_once, turns_a_plain_file_into_an_encrypted_one_with_its_rows_and_version) {
  // The guard has to cover both the encryption and the later open: a file keyed under one
  // derivation count does not open under another.
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  // The key cache belongs to the process, so entries left by earlier tests are dropped first.
  connection::invalidate_user_read_conn();
  test_support::TempDir dir;
  const fs::path path = dir.file("brisvale.db");
  make_plain(path, 12);
  const std::string key = "it's a key";  // a quote inside, doubled in the ATTACH

  testing::internal::CaptureStdout();
  const Status done = encryption::migrate_brisvale_to_encrypted_if_needed(path, key);
  // The capture is ended before the first ASSERT. A fatal failure returns at once, and a capture
  // left open would make the next CaptureStdout abort the program.
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(printed,
            "[user_db] Detected plaintext brisvale.db \u2014 encrypting (one-time)...\n"
            "[user_db] brisvale.db encrypted; plaintext copy removed\n");

  EXPECT_FALSE(encryption::brisvale_is_plaintext(path));
  // After a successful run the folder holds just the encrypted file, readable and writable by its
  // owner alone: neither the plaintext backup nor the temporary copy may stay behind.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(fs::exists(encryption::plaintext_backup_path(path)));
  EXPECT_FALSE(fs::exists(encryption::encrypted_temp_path(path)));
  // A second opinion from a program without the key: sqlite3 must reject the file itself. Its
  // message goes to stderr, hence the redirect.
  const std::string cli = test_support::command_output("sqlite3 " + shell_quoted(path.string()) +
                                                       " 'SELECT count(*) FROM notes;' 2>&1");
  EXPECT_NE(cli.find("file is not a database"), std::string::npos) << cli;

  sqlite::Connection db = open_or_fail(path, key);
  // user_version is kept in the database header and not in a table, so a copy of tables and rows
  // alone would leave it at 0.
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 12);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM notes"), 500);
  // The trigger must come across without firing during the copy. Had it fired for each copied
  // note, log would hold 1000 rows instead of 500.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM log"), 500);
  EXPECT_EQ(query_text(db, "SELECT body FROM notes WHERE id = 321"), "note 321");
  EXPECT_EQ(query_int(db,
                      "SELECT count(*) FROM sqlite_master WHERE name IN "
                      "('idx_notes_body', 'notes_log')"),
            2);

  // Once encrypted, later calls do nothing.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(encryption::migrate_brisvale_to_encrypted_if_needed(path, key).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Both sync functions are replaced by recorders that look at the folder at the moment they are
// called, which shows the order of the steps from inside the migration. The result alone could not
// tell a sync made before the swap from one made after it.
TEST(encrypt_once, the_swap_is_on_disk_before_the_plaintext_copy_goes) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  struct Case {
    std::string name;
    // Also the expected outcome for the backup: it stays exactly when this is true.
    bool folder_sync_fails;
  };
  for (const Case& c : {Case{"folder synced", false}, Case{"folder sync fails", true}}) {
    SCOPED_TRACE(c.name);
    connection::invalidate_user_read_conn();
    test_support::TempDir dir;
    const fs::path path = dir.file("brisvale.db");
    const fs::path backup = encryption::plaintext_backup_path(path);
    make_plain(path, 4);
    // What each sync found in the folder when it was asked.
    std::vector<std::string> seen;
    // The recorders hold references to locals of this loop pass, so they must not stay installed
    // after it.
    db::user_db::detail::set_syncs(
        {.file = [&](const fs::path& file) -> Status {
           seen.push_back("file " + file.filename().string());
           return {};
         },
         .folder = [&](const fs::path& folder) -> Status {
           // One line describes the whole state: which folder was synced, whether the main file is
           // still plain, and whether the backup exists.
           seen.push_back(std::string("folder ") + (folder == dir.path() ? "of the file" : "?") +
                          (encryption::brisvale_is_plaintext(path) ? " plain" : " encrypted") +
                          (fs::exists(backup) ? " backup" : " no backup"));
           if (c.folder_sync_fails) return error("fsync failed: Input/output error");
           return {};
         }});
    testing::internal::CaptureStdout();
    const Status done = encryption::migrate_brisvale_to_encrypted_if_needed(path, "k");
    (void)testing::internal::GetCapturedStdout();
    // Put back before the ASSERT, since a fatal failure would otherwise leave recorders that point
    // at destroyed locals.
    db::user_db::detail::set_syncs({});
    // A failed folder sync does not fail the migration, because the encrypted file is already in
    // place. Its only effect is on the backup.
    ASSERT_TRUE(done.has_value()) << done.error();
    // The temporary copy is synced under its own name, before it takes the place of the main file.
    // When the folder is synced, the encrypted file is in place and the backup still exists, so a
    // readable copy is there at each step.
    EXPECT_EQ(seen, (std::vector<std::string>{"file brisvale.db.enc.tmp",
                                              "folder of the file encrypted backup"}));
    EXPECT_FALSE(encryption::brisvale_is_plaintext(path));
    // A backup that could not be made safe to drop stays.
    EXPECT_EQ(fs::exists(backup), c.folder_sync_fails);
  }
}

// A missing file, an empty file and an encrypted one all count as success with nothing to do, and
// nothing is printed for them.
TEST(encrypt_once, leaves_missing_empty_and_encrypted_files_alone) {
  test_support::TempDir dir;
  const fs::path empty = dir.file("empty.db");
  test_support::write_file(empty, "");
  const fs::path encrypted = dir.file("encrypted.db");
  { open_or_fail(encrypted, "k"); }
  // The connection above is closed at the end of its own block, so these bytes are the file's
  // final state.
  const std::string encrypted_bytes = test_support::read_file(encrypted);

  for (const fs::path& path : {dir.file("missing.db"), empty, encrypted}) {
    SCOPED_TRACE(path.filename().string());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(encryption::migrate_brisvale_to_encrypted_if_needed(path, "k").has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  // Opening a missing path with SQLite would create it, so the check for plaintext must not leave
  // a new file here.
  EXPECT_FALSE(fs::exists(dir.file("missing.db")));
  EXPECT_EQ(test_support::read_file(empty), "");
  EXPECT_EQ(test_support::read_file(encrypted), encrypted_bytes);
}

TEST(encrypt_once, removes_a_leftover_copy_and_the_side_files) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  connection::invalidate_user_read_conn();
  test_support::TempDir dir;
  const fs::path path = dir.file("brisvale.db");
  make_plain(path, 3);
  // This text is no database, so a run that built on the leftover instead of discarding it could
  // not give the 500 rows read below.
  test_support::write_file(encryption::encrypted_temp_path(path), "half-written copy");
  // An empty journal has nothing to roll back, so the plain rows stay as they were made.
  test_support::write_file(dir.file("brisvale.db-journal"), "");
  test_support::write_file(dir.file("brisvale.db-shm"), "");

  testing::internal::CaptureStdout();
  const Status done = encryption::migrate_brisvale_to_encrypted_if_needed(path, "k");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_FALSE(fs::exists(encryption::encrypted_temp_path(path)));
  // The side files belong to the plain database but carry the main file's name, so after the swap
  // they would lie next to an encrypted file they do not match.
  EXPECT_FALSE(fs::exists(dir.file("brisvale.db-journal")));
  EXPECT_FALSE(fs::exists(dir.file("brisvale.db-shm")));
  sqlite::Connection db = open_or_fail(path, "k");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM notes"), 500);
}

TEST(encrypt_once, keeps_the_plain_file_when_it_cannot_be_moved_aside_and_retries_later) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  connection::invalidate_user_read_conn();
  test_support::TempDir dir;
  const fs::path path = dir.file("brisvale.db");
  make_plain(path, 7);
  const std::string plain_bytes = test_support::read_file(path);
  // A non-empty folder where the backup goes: neither removable nor replaceable.
  const fs::path backup = encryption::plaintext_backup_path(path);
  fs::create_directories(backup / "blocker");

  testing::internal::CaptureStdout();
  const Status failed = encryption::migrate_brisvale_to_encrypted_if_needed(path, "k");
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(failed.has_value());
  // Only the start is compared, as the rest of the message depends on the failure underneath.
  EXPECT_TRUE(failed.error().starts_with("back up plaintext brisvale.db failed: "))
      << failed.error();
  // The failure comes before the plain file has been touched: it is still at its path, byte for
  // byte.
  EXPECT_EQ(test_support::read_file(path), plain_bytes);

  // With the obstacle gone, the same call succeeds, so the failed attempt left nothing behind that
  // blocks a retry.
  fs::remove_all(backup);
  testing::internal::CaptureStdout();
  const Status retried = encryption::migrate_brisvale_to_encrypted_if_needed(path, "k");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(retried.has_value()) << retried.error();
  sqlite::Connection db = open_or_fail(path, "k");
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 7);
}

TEST(prepare_and_open, encrypts_an_old_plain_file_once_and_migrates_it_to_the_newest_schema) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  FakeHost fake;
  fake.sign_in("u1", "user-key");
  const fs::path path = fake.db_path("u1");
  // The folder is made here because make_old_plain writes into it before prepare_and_open has run.
  fs::create_directories(path.parent_path());
  make_old_plain(path, 12);  // migrations 13 onward still to run

  testing::internal::CaptureStdout();
  auto opened = connection::prepare_and_open(fake.host());
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_NE(printed.find("Detected plaintext brisvale.db"), std::string::npos);

  // The schema version equals the number of migrations, so a newly added migration needs no change
  // here.
  const auto newest = static_cast<std::int64_t>(db::user_db::schema::migrations().size());
  EXPECT_EQ(query_int(opened->connection, "PRAGMA user_version"), newest);
  EXPECT_EQ(query_int(opened->connection, "SELECT count(*) FROM conversations"), 2);
  EXPECT_EQ(query_text(opened->connection,
                       "SELECT group_concat(id || ':' || content, ',') FROM "
                       "(SELECT id, content FROM messages ORDER BY id)"),
            "m1:hello,m2:hi,m3:status?");
  // A table of a later migration exists.
  EXPECT_EQ(query_int(opened->connection,
                      "SELECT count(*) FROM sqlite_master WHERE name = 'mcp_calendar_events'"),
            1);
  EXPECT_FALSE(encryption::brisvale_is_plaintext(path));
  EXPECT_FALSE(fs::exists(encryption::plaintext_backup_path(path)));
  EXPECT_EQ(mode_of(path), 0600u);
  // The error is about the file and not the table: sqlite3 gives up on the header before it looks
  // up any name.
  const std::string cli = test_support::command_output("sqlite3 " + shell_quoted(path.string()) +
                                                       " 'SELECT count(*) FROM notes;' 2>&1");
  EXPECT_NE(cli.find("file is not a database"), std::string::npos) << cli;
}

TEST(prepare_and_open, two_first_opens_at_once_encrypt_and_migrate_once) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  FakeHost fake;
  fake.sign_in("u1", "user-key");
  const fs::path path = fake.db_path("u1");
  fs::create_directories(path.parent_path());
  make_old_plain(path, 5);

  testing::internal::CaptureStdout();
  // Neither thread goes on until both have arrived, so the two opens overlap as closely as
  // possible.
  std::latch start(2);
  // Each thread writes only its own slot and the vector never grows, so no lock is needed. The
  // slots are read after the joins; one left unset is reported as "no result".
  std::vector<std::optional<Result<connection::OpenDb>>> results(2);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 2; ++i) {
    // `i` is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = connection::prepare_and_open(fake.host());
    });
  }
  for (auto& t : threads) t.join();
  const std::string printed = testing::internal::GetCapturedStdout();

  std::size_t detected = 0;
  for (std::size_t at = printed.find("Detected plaintext"); at != std::string::npos;
       at = printed.find("Detected plaintext", at + 1)) {
    ++detected;
  }
  // One opener encrypts and the other finds the work done. Two matches would mean that both took
  // the file for plain, none that neither did.
  EXPECT_EQ(detected, 1u) << printed;
  const auto newest = static_cast<std::int64_t>(db::user_db::schema::migrations().size());
  for (auto& r : results) {
    ASSERT_TRUE(r.has_value() && r->has_value()) << (r ? r->error() : "no result");
    EXPECT_EQ(query_int((*r)->connection, "PRAGMA user_version"), newest);
    EXPECT_EQ(query_int((*r)->connection, "SELECT count(*) FROM messages"), 3);
  }
}

}  // namespace
