// The mode-file tables and the shared connection's entry: the setup on an empty
// and an old database, retired tables, foreign keys, lock_conn's answers, and
// jobs bound to the session they began in.
#include "mode_files/storage/tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "auth/support/log_capture.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "platform/sqlite/sqlite.h"
#include "support/files.h"

namespace tables_test {

namespace sqlite = platform::sqlite;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using ::testing::ElementsAre;

sqlite::Connection plain_db(const std::filesystem::path& path,
                            sqlite::OpenMode mode = sqlite::OpenMode::create_or_open) {
  auto opened = sqlite::Connection::open(path, {.mode = mode});
  EXPECT_TRUE(opened.has_value()) << opened.error();
  return std::move(*opened);
}

std::int64_t count_of(sqlite::Connection& db, const std::string& sql) {
  return user_db_test::query_int(db, sql);
}

storage::ModeFile file_row(std::string id, std::string mode = "m") {
  return {.id = std::move(id),
          .mode_id = std::move(mode),
          .filename = "a.txt",
          .mime = "text/plain",
          .size_bytes = 3,
          .local_path = "/nowhere/a.txt",
          .char_count = 0,
          .status = "parsing",
          .error_message = std::nullopt,
          .created_at = 1};
}

TEST(mode_file_tables, an_empty_database_gets_every_table_and_a_second_run_changes_nothing) {
  test_support::TempDir dir;
  sqlite::Connection db = plain_db(dir.file("db.sqlite"));
  std::size_t mark = log_test::mark();
  ASSERT_TRUE(storage::init_mode_files_tables(db).has_value());
  EXPECT_THAT(
      log_test::messages_since(mark, "[ModeFiles]"),
      ElementsAre("[ModeFiles] migrated: added parser_version column",
                  "[ModeFiles] migrated: added converted_text column",
                  "[ModeFiles] migrated directory sync info",
                  "[ModeFiles] migrated directory sync info", "[ModeFiles] schema initialized"));
  EXPECT_EQ(count_of(db,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                     "('mode_files', 'mode_directories', 'directory_files', 'mode_agent_sessions', "
                     "'lumivar_meeting_copies', 'repository_monitor_state')"),
            6);
  EXPECT_EQ(count_of(db,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                     "('idx_mode_files_mode_id', 'idx_mode_directories_mode_id', "
                     "'idx_directory_files_directory_id')"),
            3);
  mark = log_test::mark();
  ASSERT_TRUE(storage::init_mode_files_tables(db).has_value());
  EXPECT_THAT(log_test::messages_since(mark, "[ModeFiles]"),
              ElementsAre("[ModeFiles] schema initialized"));
}

TEST(mode_file_tables, agent_sessions_without_copy_id_get_it_and_copies_are_seeded_from_it) {
  test_support::TempDir dir;
  sqlite::Connection db = plain_db(dir.file("db.sqlite"));
  ASSERT_TRUE(db.exec("CREATE TABLE mode_agent_sessions ( directory_id TEXT PRIMARY KEY, agent "
                      "TEXT NOT NULL, session_id TEXT NOT NULL, title TEXT NOT NULL, fork INTEGER "
                      "NOT NULL DEFAULT 1, created_at INTEGER NOT NULL );"
                      "INSERT INTO mode_agent_sessions VALUES ('d1', 'a', 's1', 't', 1, 10)")
                  .has_value());
  ASSERT_TRUE(storage::init_mode_files_tables(db).has_value());
  EXPECT_EQ(count_of(db, "SELECT count(*) FROM mode_agent_sessions WHERE copy_id IS NULL"), 1);
  EXPECT_EQ(count_of(db, "SELECT count(*) FROM lumivar_meeting_copies"), 0);

  // A copy id recorded later is seeded at the next opening, keeping its time.
  ASSERT_TRUE(db.exec("UPDATE mode_agent_sessions SET copy_id = 'c1'").has_value());
  ASSERT_TRUE(storage::init_mode_files_tables(db).has_value());
  EXPECT_EQ(count_of(db, "SELECT created_at FROM lumivar_meeting_copies WHERE session_id = 'c1'"),
            10);
}

TEST(mode_file_tables, retired_index_and_graph_tables_are_dropped) {
  test_support::TempDir dir;
  sqlite::Connection db = plain_db(dir.file("db.sqlite"));
  ASSERT_TRUE(
      db.exec("CREATE TABLE mode_chunks (id INTEGER PRIMARY KEY, text TEXT);"
              "CREATE VIRTUAL TABLE fts_mode_chunks USING fts5(text, content='mode_chunks', "
              "content_rowid='id');"
              "CREATE TABLE vec_mode_chunks (id INTEGER);"
              "CREATE TRIGGER mode_chunks_fts_ai AFTER INSERT ON mode_chunks BEGIN SELECT 1; "
              "END;"
              "CREATE TRIGGER mode_chunks_fts_ad AFTER DELETE ON mode_chunks BEGIN SELECT 1; "
              "END;"
              "CREATE TRIGGER mode_chunks_fts_au AFTER UPDATE ON mode_chunks BEGIN SELECT 1; "
              "END;"
              "CREATE TABLE graph_nodes (id INTEGER); CREATE TABLE graph_edges (id INTEGER);"
              "CREATE TABLE graph_refs (id INTEGER);")
          .has_value());
  ASSERT_TRUE(storage::init_mode_files_tables(db).has_value());
  EXPECT_EQ(count_of(db,
                     "SELECT count(*) FROM sqlite_master WHERE name LIKE '%mode_chunks%' OR name "
                     "LIKE 'graph_%'"),
            0);
}

TEST(mode_file_tables, a_column_add_that_fails_for_another_reason_ends_the_setup) {
  test_support::TempDir dir;
  {
    sqlite::Connection db = plain_db(dir.file("db.sqlite"));
    ASSERT_TRUE(db.exec("CREATE TABLE mode_files ( id TEXT PRIMARY KEY, mode_id TEXT NOT NULL, "
                        "filename TEXT NOT NULL, mime TEXT NOT NULL, size_bytes INTEGER NOT NULL, "
                        "local_path TEXT NOT NULL, char_count INTEGER NOT NULL DEFAULT 0, status "
                        "TEXT NOT NULL DEFAULT 'parsing', error_message TEXT, created_at INTEGER "
                        "NOT NULL )")
                    .has_value());
  }
  sqlite::Connection read_only = plain_db(dir.file("db.sqlite"), sqlite::OpenMode::read_only);
  const Status done = storage::init_mode_files_tables(read_only);
  ASSERT_FALSE(done.has_value());
  EXPECT_THAT(done.error(), ::testing::StartsWith("add parser_version column: "));
  EXPECT_THAT(done.error(), ::testing::HasSubstr("readonly"));
}

TEST_F(ModeFilesTest, deleting_a_folder_row_cascades_to_its_files_and_git_state_only) {
  ASSERT_TRUE(
      mode_files_test::store_exec(
          "INSERT INTO mode_directories (id, mode_id, dir_path, created_at) VALUES "
          "('d', 'm', '/p', 1);"
          "INSERT INTO directory_files (id, directory_id, mode_id, relative_path, "
          "filename, extension, size_bytes) VALUES ('f', 'd', 'm', 'a.md', 'a.md', 'md', 1);"
          "INSERT INTO mode_files (id, mode_id, filename, mime, size_bytes, local_path, "
          "created_at) VALUES ('f', 'm', 'a.md', 'text/markdown', 1, '/p/a.md', 1);"
          "INSERT INTO repository_monitor_state (directory_id) VALUES ('d');"
          "INSERT INTO mode_agent_sessions (directory_id, agent, session_id, title, "
          "created_at) VALUES ('d', 'a', 's', 't', 1);"
          "DELETE FROM mode_directories WHERE id = 'd'")
          .has_value());
  EXPECT_EQ(mode_files_test::store_int("SELECT count(*) FROM directory_files"), 0);
  EXPECT_EQ(mode_files_test::store_int("SELECT count(*) FROM repository_monitor_state"), 0);
  EXPECT_EQ(mode_files_test::store_int("SELECT count(*) FROM mode_files"), 1);
  EXPECT_EQ(mode_files_test::store_int("SELECT count(*) FROM mode_agent_sessions"), 1);
}

TEST_F(ModeFilesTest, lock_conn_uses_an_open_store_and_opens_none_without_a_signed_in_user) {
  // The process's own sign-in source answers nobody; an open store is used as is.
  ASSERT_TRUE(storage::lock_conn().has_value());
  rag::commands::reset_rag_state();
  const Result<storage::Guard> closed = storage::lock_conn();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), "Unauthorized");
}

TEST_F(ModeFilesTest, a_failure_thrown_inside_a_transaction_leaves_the_connection_usable) {
  try {
    Result<storage::Guard> guard = storage::lock_conn();
    ASSERT_TRUE(guard.has_value());
    auto tx = guard->get()->begin();
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(guard->get()
                    ->exec("INSERT INTO mode_directories (id, mode_id, dir_path, "
                           "created_at) VALUES ('half', 'm', '/p', 1)")
                    .has_value());
    throw std::runtime_error("conversion crashed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(storage::insert_mode_file(file_row("after")).has_value());
  EXPECT_EQ(mode_files_test::store_int("SELECT count(*) FROM mode_directories"), 0);
  EXPECT_EQ(mode_files_test::store_int("SELECT count(*) FROM mode_files"), 1);
  EXPECT_TRUE(storage::set_synchronous_normal().has_value());
  EXPECT_TRUE(storage::wal_checkpoint().has_value());
}

TEST_F(ModeFilesTest, a_job_begun_before_a_user_switch_cannot_write_the_new_users_rows) {
  const Result<storage::JobTicket> ticket = storage::begin_job();
  ASSERT_TRUE(ticket.has_value());
  {
    const storage::JobScope scope(*ticket);
    ASSERT_TRUE(storage::insert_mode_file(file_row("alice-1")).has_value());
  }
  rag::commands::reset_rag_state();
  host().sign_in("bob", mode_files_test::bob_key);
  mode_files_test::open_store(host().host());
  // Bob's store outlives the test; another test may have left rows in it.
  mode_files_test::clear_mode_file_tables();

  const storage::JobScope scope(*ticket);
  const Status written = storage::insert_mode_file(file_row("alice-2"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), storage::session_changed_text);
  EXPECT_EQ(mode_files_test::store_int("SELECT count(*) FROM mode_files"), 0);
}

TEST_F(ModeFilesTest, a_job_whose_store_was_closed_never_opens_one) {
  const Result<storage::JobTicket> ticket = storage::begin_job();
  ASSERT_TRUE(ticket.has_value());
  rag::commands::reset_rag_state();
  const storage::JobScope scope(*ticket);
  const Result<std::optional<storage::ModeFile>> read = storage::get_file("x");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), storage::session_changed_text);
  EXPECT_FALSE(rag::storage::is_open());
}

}  // namespace tables_test
