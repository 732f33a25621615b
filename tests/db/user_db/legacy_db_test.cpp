// The shared legacy database: its place, its nine migrations checked from
// sqlite_master and by Debian's sqlite3, migration 6 keeping the summaries, and
// the cascades and triggers the schema promises.
#include "db/user_db/legacy_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/env.h"
#include "platform/sqlite/sqlite.h"
#include "support/files.h"
#include "user_db_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;
namespace legacy_db = db::user_db::legacy_db;
using namespace user_db_test;

// Each test gets its own temporary directory, and the fake environment points both XDG_CONFIG_HOME
// and HOME into it. The two lead to different subdirectories, so a match with file() shows that
// the config variable decided the place. dir is declared before env because env's initializer
// reads dir.path().
struct LegacyFixture {
  test_support::TempDir dir{"bv-legacy"};
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                         {"HOME", (dir.path() / "home").string()}};
  fs::path file() const { return dir.path() / "config" / "io.brisvale.brisvale" / "brisvale.db"; }
};

// Runs a query and flattens each row to one string, with columns joined by "|" and SQL NULL
// written as NULL, so that whole results compare as vectors. A row (1, NULL) becomes "1|NULL". It
// uses EXPECT because gtest's ASSERT macros only work in functions returning void; the early
// return then keeps a failed prepare from being dereferenced.
std::vector<std::string> rows_of(sqlite::Connection& db, const std::string& sql) {
  std::vector<std::string> rows;
  auto query = db.prepare(sql);
  EXPECT_TRUE(query.has_value()) << query.error();
  if (!query.has_value()) return rows;
  EXPECT_TRUE(query
                  ->for_each_row([&](const sqlite::Statement& row) -> Status {
                    std::string line;
                    for (int i = 0; i < row.column_count(); ++i) {
                      if (i > 0) line += "|";
                      line += row.is_null(i) ? "NULL" : row.column_text(i);
                    }
                    rows.push_back(line);
                    return {};
                  })
                  .has_value());
  return rows;
}

TEST(legacy_db, a_new_file_reaches_version_9_with_the_promised_schema) {
  LegacyFixture f;
  auto path = legacy_db::path(f.env);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, f.file());
  {
    // The inner scope ends this connection before the file's mode is checked and the sqlite3
    // program reads it.
    auto db = legacy_db::open(f.env);
    ASSERT_TRUE(db.has_value()) << db.error();
    // SQLite keeps foreign key enforcement per connection, not in the file, so open has to switch
    // it on each time for the cascades to work.
    EXPECT_EQ(query_int(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(rows_of(*db,
                      "SELECT version || ' ' || description FROM applied_migrations "
                      "ORDER BY version"),
              (std::vector<std::string>{
                  "1 create_system_prompts_table", "2 create_chat_history_tables",
                  "3 create_speakers_table", "4 create_users_table", "5 create_summaries_table",
                  "6 merge_summaries_into_conversations", "7 resume_session_columns",
                  "8 create_custom_modes_table", "9 add_conversations_meeting_id"}));

    // Names starting with sqlite_ belong to SQLite itself, such as the automatic indexes behind
    // unique keys, and are filtered out. The list is exact: an extra or absent index, table or
    // trigger fails the test, so a schema change has to be repeated here. The summaries table that
    // migration 5 creates is not in it, because migration 6 removes it again.
    const std::vector<std::string> objects =
        rows_of(*db,
                "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                "ORDER BY type, name");
    EXPECT_EQ(objects, (std::vector<std::string>{
                           "index idx_conversations_meeting_id",
                           "index idx_conversations_updated_at",
                           "index idx_custom_modes_position",
                           "index idx_messages_conversation_id",
                           "index idx_messages_conversation_role",
                           "index idx_messages_conversation_timestamp",
                           "index idx_messages_source",
                           "index idx_messages_timestamp",
                           "index idx_speaker_sessions_speaker_id",
                           "index idx_speaker_sessions_verified_at",
                           "index idx_speakers_active",
                           "index idx_speakers_last_seen",
                           "index idx_speakers_name",
                           "index idx_system_prompts_name",
                           "table applied_migrations",
                           "table conversations",
                           "table custom_modes",
                           "table messages",
                           "table speaker_sessions",
                           "table speakers",
                           "table system_prompts",
                           "table users",
                           "trigger trg_users_updated_at",
                           "trigger update_conversation_timestamp_on_message_insert",
                           "trigger update_conversation_timestamp_on_message_update",
                           "trigger update_speaker_last_seen",
                           "trigger update_system_prompts_timestamp",
                       }));
  }
  // Octal 0600 means read and write for the owner and nothing for group or others.
  EXPECT_EQ(mode_of(f.file()), 0600u);

  // Debian's sqlite3 reads the plain file and sees the columns in their order.
  const std::string columns = test_support::command_output(
      "sqlite3 " + shell_quoted(f.file().string()) +
      " \"SELECT group_concat(name, ',') FROM pragma_table_info('conversations');\"");
  // The order matters as well as the names; meeting_id stands last because migration 9 adds it to
  // a table that already exists. The closing newline is the one sqlite3 prints after a row.
  EXPECT_EQ(columns,
            "id,title,created_at,updated_at,summary,transcript,resume_count,last_resumed_at,"
            "meeting_id\n");
  const std::string messages = test_support::command_output(
      "sqlite3 " + shell_quoted(f.file().string()) +
      " \"SELECT group_concat(name || ':' || type || ':' || ifnull(dflt_value, ''), ',') "
      "FROM pragma_table_info('messages');\"");
  // Each item is name:type:default. Without the ifnull in the query, a column with no default
  // would make its whole item NULL and group_concat would leave it out. The quotes around
  // summary_chat belong there, since SQLite reports a default as SQL text.
  EXPECT_EQ(messages,
            "id:TEXT:,conversation_id:TEXT:,role:TEXT:,content:TEXT:,timestamp:INTEGER:,"
            "attached_files:TEXT:,source:TEXT:'summary_chat',had_screenshot:INTEGER:0\n");

  // Opening again applies nothing twice.
  auto again = legacy_db::open(f.env);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(query_int(*again, "SELECT count(*) FROM applied_migrations"), 9);
}

// Builds a database that stops at version 5, fills the old summaries table, then lets the
// remaining migrations run over that data.
TEST(legacy_db, migration_6_moves_every_summary_onto_a_meeting_card) {
  LegacyFixture f;
  // SQLite creates a database file but not the directories above it, and this test opens the file
  // directly instead of through legacy_db::open.
  fs::create_directories(f.file().parent_path());
  auto db = sqlite::Connection::open(f.file());
  ASSERT_TRUE(db.has_value());
  // Stopping after five migrations leaves the summaries table in place, so rows can be put into it
  // before migration 6 takes it away.
  ASSERT_TRUE(legacy_db::migrate(*db, legacy_db::migrations().first(5)).has_value());
  // The rows cover the ways a summary can relate to a card: two summaries for c1, one with no
  // meeting_id whose own id equals the card c2, and one whose meeting no longer exists. Card c3
  // has no summary at all.
  ASSERT_TRUE(db->exec(R"sql(
      INSERT INTO conversations (id, title, created_at, updated_at) VALUES
        ('c1', 'Standup', 1000, 1000), ('c2', 'Review', 2000, 2000), ('c3', 'Quiet', 3000, 3000);
      INSERT INTO summaries (id, meeting_id, title, summary, created_at) VALUES
        ('s-old', 'c1', 'Standup', 'older summary of c1', '2024-01-01 09:00:00'),
        ('s-new', 'c1', 'Standup', 'newest summary of c1', '2024-01-02 09:00:00'),
        ('c2', NULL, 'Review', 'summary keyed by the card id', '2024-01-03 09:00:00'),
        ('s-lost', 'gone', '', 'summary of a deleted card', '2024-01-04 10:30:00');
  )sql")
                  .has_value());

  // Called without a list, migrate works from the full set, so it has to recognise versions 1 to 5
  // as applied and carry on from 6.
  const Status migrated = legacy_db::migrate(*db);
  ASSERT_TRUE(migrated.has_value()) << migrated.error();
  // The pattern matches any object with summaries in its name, so a leftover index or a renamed
  // copy of the table would be caught too.
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%summaries%'"), 0);
  // No summary text is lost. The newest one for c1 goes onto the card itself, and the older one
  // becomes a card of its own under the id s-old. The existing cards keep their times, while new
  // cards take theirs from the summary's created_at, read as UTC and turned into milliseconds:
  // 2024-01-01 09:00:00 is 1704099600 seconds, stored as 1704099600000.
  EXPECT_EQ(rows_of(*db,
                    "SELECT id, title, created_at, updated_at, summary FROM conversations "
                    "ORDER BY id"),
            (std::vector<std::string>{
                "c1|Standup|1000|1000|newest summary of c1",
                "c2|Review|2000|2000|summary keyed by the card id",
                "c3|Quiet|3000|3000|NULL",
                "s-lost|Meeting summary|1704364200000|1704364200000|summary of a deleted card",
                "s-old|Standup|1704099600000|1704099600000|older summary of c1",
            }));
  // Temporary objects live only in the connection that made them, so this must be asked on the
  // same db that ran the migration.
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM sqlite_temp_master"), 0);
}

TEST(legacy_db, cascades_and_triggers_behave_as_the_schema_says) {
  LegacyFixture f;
  auto db = legacy_db::open(f.env);
  ASSERT_TRUE(db.has_value()) << db.error();
  // Parents are inserted before their children because foreign keys are enforced. The start values
  // make each trigger visible: the card begins at 5000 while its message is from 100, and the
  // user's updated_at lies far in the past.
  ASSERT_TRUE(db->exec(R"sql(
      INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c1', 't', 1, 5000);
      INSERT INTO messages (id, conversation_id, role, content, timestamp)
        VALUES ('m1', 'c1', 'user', 'hi', 100);
      INSERT INTO speakers (id, name, embedding, created_at, updated_at) VALUES ('p1', 'Ada', '[]', 1, 1);
      INSERT INTO speaker_sessions (id, speaker_id, confidence, verified_at) VALUES ('v1', 'p1', 0.9, 777);
      INSERT INTO users (google_id, email, name, updated_at) VALUES ('g1', 'a@x', 'Ada', '2000-01-01 00:00:00');
  )sql")
                  .has_value());
  // A message sets its card's updated_at even when older.
  EXPECT_EQ(query_int(*db, "SELECT updated_at FROM conversations WHERE id = 'c1'"), 100);
  // The speaker was inserted without last_seen_at; the value 777 comes from the verified_at of the
  // session row, through a trigger.
  EXPECT_EQ(query_int(*db, "SELECT last_seen_at FROM speakers WHERE id = 'p1'"), 777);
  // The users trigger refreshes updated_at only when the update left it alone.
  ASSERT_TRUE(db->exec("UPDATE users SET name = 'Ada L' WHERE google_id = 'g1'").has_value());
  // Only the change is checked, as the new time depends on when the test runs.
  EXPECT_NE(query_text(*db, "SELECT updated_at FROM users"), "2000-01-01 00:00:00");
  ASSERT_TRUE(db->exec("UPDATE users SET updated_at = '2001-01-01 00:00:00' WHERE google_id = 'g1'")
                  .has_value());
  // A time set by the statement itself must survive; a trigger that refreshed on every update
  // would overwrite it.
  EXPECT_EQ(query_text(*db, "SELECT updated_at FROM users"), "2001-01-01 00:00:00");
  // Role is checked; foreign keys are enforced and cascade.
  EXPECT_FALSE(db->exec("INSERT INTO messages (id, conversation_id, role, content, timestamp) "
                        "VALUES ('m2', 'c1', 'robot', 'x', 1)")
                   .has_value());
  // Here the role is valid, so the refusal has to come from the unknown conversation id.
  EXPECT_FALSE(db->exec("INSERT INTO messages (id, conversation_id, role, content, timestamp) "
                        "VALUES ('m3', 'nope', 'user', 'x', 1)")
                   .has_value());
  // Only the parent rows are deleted. The message m1 and the session v1 can disappear only through
  // the cascades, which the two counts below confirm.
  ASSERT_TRUE(
      db->exec("DELETE FROM conversations WHERE id = 'c1'; DELETE FROM speakers;").has_value());
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM messages"), 0);
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM speaker_sessions"), 0);
}

TEST(legacy_db, reports_a_failing_migration_with_its_version_and_description) {
  LegacyFixture f;
  auto db = sqlite::Connection::open(f.dir.file("x.db"));
  ASSERT_TRUE(db.has_value());
  // The second migration first creates a table and then fails, so there is finished work inside it
  // that has to be undone.
  const db::user_db::schema::Migration list[] = {
      {1, "first", "CREATE TABLE a (x INTEGER);"},
      {2, "second", "CREATE TABLE b (x INTEGER); INSERT INTO missing VALUES (1);"},
  };
  const Status failed = legacy_db::migrate(*db, list);
  ASSERT_FALSE(failed.has_value());
  // The message carries version, description and SQLite's own text, which tells a reader of a log
  // which step stopped.
  EXPECT_EQ(failed.error(), "migration 2 (second) failed: no such table: missing");
  // Migrations are kept one by one: the first stays applied and recorded although the second
  // failed, so a later run can start again at 2.
  EXPECT_EQ(rows_of(*db, "SELECT version FROM applied_migrations"), std::vector<std::string>{"1"});
  // Table b was created before the failing INSERT, so its absence shows that the schema change was
  // rolled back with the rest of migration 2.
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'b'"), 0);
}

}  // namespace
