/*
 * Checks the migration list from three sides: the texts themselves, the schema they leave behind,
 * and what the tables do with rows. The expected tables, indexes, references and triggers are
 * written out by hand, and expect_current_schema holds the SQLite catalogue against them, so a new
 * file, an encrypted one, repeated runs and unusual histories are all judged by one description.
 * Tests of migrated data stop just before the migration in question, insert rows and then move on.
 * A schema change therefore has to be entered here as well as in the list.
 */
#include "db/user_db/schema.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/user_db/encryption.h"
#include "db/user_db/legacy_db.h"
#include "platform/sqlite/sqlite.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;
namespace schema = db::user_db::schema;

// Written out instead of taken from the list's size, so a migration added without updating the
// expectations below makes these tests fail. It is also the default target of migrate and
// migrated.
constexpr int current_version = 28;

// ---------------------------------------------------------------------------------
// Small helpers over a connection.

// Every row of `sql`, each column as text ("NULL" for a NULL).
std::vector<std::vector<std::string>> rows(sqlite::Connection& db, std::string_view sql) {
  // Failures are reported without stopping the test, and the caller then gets the rows gathered so
  // far, or none if the statement did not prepare. A stored text 'NULL' cannot be told from a real
  // NULL in the result.
  std::vector<std::vector<std::string>> out;
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.has_value()) << sql << ": " << statement.error();
  if (!statement) return out;
  const Status walked = statement->for_each_row([&](const sqlite::Statement& row) -> Status {
    std::vector<std::string> values;
    for (int c = 0; c < row.column_count(); ++c)
      values.push_back(row.is_null(c) ? "NULL" : row.column_text(c));
    out.push_back(std::move(values));
    return {};
  });
  EXPECT_TRUE(walked.has_value()) << sql << ": " << walked.error();
  return out;
}

// The single value of a one-row, one-column query.
std::string value(sqlite::Connection& db, std::string_view sql) {
  // A gtest ASSERT can only be used in a function returning void, so a wrong shape is recorded
  // with ADD_FAILURE and a marker is returned that should equal no expected value. A NULL still
  // counts as a value and comes back as "NULL".
  const auto got = rows(db, sql);
  if (got.size() != 1 || got[0].size() != 1) {
    ADD_FAILURE() << sql << " gave " << got.size() << " rows";
    return "<none>";
  }
  return got[0][0];
}

// A failed ASSERT leaves this helper only, not the test that called it: the failure is recorded
// and the test goes on with its next statement.
void exec_ok(sqlite::Connection& db, std::string_view sql) {
  const Status done = db.exec(sql);
  ASSERT_TRUE(done.has_value()) << sql << ": " << done.error();
}

int user_version(sqlite::Connection& db) { return std::stoi(value(db, "PRAGMA user_version")); }

// Brings the file from its version up to `target` with the migration runner.
Status migrate(sqlite::Connection& db, int target = current_version) {
  // The list is cut after target entries and the runner applies those above the file's own
  // version. On a file at 21, migrate(db, 22) runs text 22 alone. The min keeps first() inside the
  // list if it is shorter than the target.
  const auto all = schema::migrations();
  return db::user_db::encryption::run_migrations(
      db, all.first(static_cast<std::size_t>(std::min<int>(target, static_cast<int>(all.size())))));
}

// Gives a test its own folder and one database file in it. Calling open twice in a test reaches
// the same file, which is how data is seen again through a second connection.
class SchemaTest : public ::testing::Test {
 protected:
  sqlite::Connection open(const sqlite::Options& options = {}) {
    auto db = sqlite::Connection::open(dir_.file("brisvale.db"), options);
    EXPECT_TRUE(db.has_value()) << db.error();
    return std::move(*db);
  }

  // Leaves the file as a user at that version would have it, so a test can insert rows under the
  // old tables and triggers before it runs the next migration.
  sqlite::Connection migrated(int target = current_version) {
    sqlite::Connection db = open();
    const Status done = migrate(db, target);
    EXPECT_TRUE(done.has_value()) << done.error();
    return db;
  }

  test_support::TempDir dir_{"bv-schema"};
};

// ---------------------------------------------------------------------------------
// The list itself.

TEST_F(SchemaTest, ListIsNumberedOneToTwentyEightWithTexts) {
  // Cutting the list with first(n) selects versions 1 to n only because entry i carries version i
  // + 1; a gap or a swap would make every partial migration in these tests stop in the wrong
  // place.
  const auto list = schema::migrations();
  ASSERT_EQ(list.size(), 28u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].version, static_cast<int>(i) + 1);
    EXPECT_FALSE(list[i].sql.empty());
    EXPECT_FALSE(list[i].description.empty());
    EXPECT_EQ(list[i].description.find('\n'), std::string_view::npos);
  }
}

// The runner re-runs a text that adds a column by cutting it at ";" and "--"
// without parsing SQL, so such a text must hold no trigger body (whose inner ";"
// would be cut), no quoted "--" and exactly one ";" per statement.
TEST_F(SchemaTest, TextsThatAddColumnsSurviveTheStatementByStatementRerun) {
  for (const schema::Migration& m : schema::migrations()) {
    const std::string_view sql = m.sql;
    // Other texts are not bound by these limits, so triggers belong in a migration that adds no
    // column. The searches are case-sensitive and cover comments too: the word TRIGGER in a
    // comment of such a text also fails.
    if (sql.find("ADD COLUMN") == std::string_view::npos) continue;
    SCOPED_TRACE(m.version);
    EXPECT_EQ(sql.find("BEGIN"), std::string_view::npos);
    EXPECT_EQ(sql.find("TRIGGER"), std::string_view::npos);
    // Tracks whether the scan is inside a literal. For 'it''s' the flag goes on, off, on, off, and
    // no character lies between the two middle quotes, so the short off state is harmless to the
    // checks.
    bool quoted = false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
      if (sql[i] == '\'') quoted = !quoted;  // '' inside a literal toggles twice
      if (!quoted) continue;
      EXPECT_NE(sql[i], ';') << "a ; inside a literal at " << i;
      EXPECT_FALSE(sql.substr(i).starts_with("--")) << "a -- inside a literal at " << i;
    }
    // An odd number of quotes ends up here. An apostrophe in an SQL comment counts as well, so a
    // lone one in a comment fails the test.
    EXPECT_FALSE(quoted);
  }
}

// ---------------------------------------------------------------------------------
// The schema after every migration, from the catalogue.

struct Column {
  std::string name;
  std::string type;
  // The declared NOT NULL, not what the key implies: SQLite does not add it for a primary key, so
  // "id TEXT PRIMARY KEY" is listed as false with pk 1.
  bool not_null;
  std::string default_value;  // as the catalogue prints the expression; "NULL" for none
  int pk;                     // position in the primary key, 0 when not part of it
};

// Written from the tables of the data model, column by column, in order.
const std::map<std::string, std::vector<Column>>& expected_tables() {
  // Order counts, since the columns are compared by position and ADD COLUMN appends: a column
  // added by a later migration goes at the end of its table. Defaults are expression texts, so a
  // string default keeps its quotes, as in 'summary_chat'. The tables behind the text index are
  // made by FTS5 itself; with no stored content and columnsize = 0 it makes no content or docsize
  // table, so neither is listed.
  static const std::map<std::string, std::vector<Column>> tables = {
      {"conversations",
       {{"id", "TEXT", false, "NULL", 1},
        {"title", "TEXT", true, "NULL", 0},
        {"created_at", "INTEGER", true, "NULL", 0},
        {"updated_at", "INTEGER", true, "NULL", 0},
        {"summary", "TEXT", false, "NULL", 0},
        {"transcript", "TEXT", false, "NULL", 0},
        {"resume_count", "INTEGER", false, "0", 0},
        {"last_resumed_at", "INTEGER", false, "NULL", 0},
        {"meeting_id", "TEXT", false, "NULL", 0}}},
      {"messages",
       {{"id", "TEXT", false, "NULL", 1},
        {"conversation_id", "TEXT", true, "NULL", 0},
        {"role", "TEXT", true, "NULL", 0},
        {"content", "TEXT", true, "NULL", 0},
        {"timestamp", "INTEGER", true, "NULL", 0},
        {"attached_files", "TEXT", false, "NULL", 0},
        {"source", "TEXT", false, "'summary_chat'", 0},
        {"had_screenshot", "INTEGER", false, "0", 0}}},
      {"conversation_transcript_entries",
       {{"conversation_id", "TEXT", true, "NULL", 1},
        {"ordinal", "INTEGER", true, "NULL", 2},
        {"entry_id", "TEXT", false, "NULL", 0},
        {"timestamp", "INTEGER", true, "NULL", 0},
        {"text", "TEXT", true, "NULL", 0},
        {"speaker_tag", "TEXT", false, "NULL", 0},
        {"is_resume_divider", "INTEGER", true, "0", 0},
        {"legacy_fingerprint", "TEXT", false, "NULL", 0},
        {"entry_json", "TEXT", true, "NULL", 0}}},
      {"speaker_revisions",
       {{"conversation_id", "TEXT", true, "NULL", 1},
        {"utterance_id", "TEXT", true, "NULL", 2},
        {"revision", "INTEGER", true, "NULL", 3},
        {"previous_label", "TEXT", false, "NULL", 0},
        {"new_label", "TEXT", false, "NULL", 0},
        {"evidence_json", "TEXT", true, "NULL", 0},
        {"created_at", "INTEGER", true, "NULL", 0}}},
      {"meeting_participant_metadata",
       {{"conversation_id", "TEXT", false, "NULL", 1},
        {"main_participant_name", "TEXT", false, "NULL", 0},
        {"other_participants", "TEXT", true, "'[]'", 0}}},
      {"meeting_pi_context",
       {{"conversation_id", "TEXT", false, "NULL", 1}, {"snapshot", "BLOB", true, "NULL", 0}}},
      {"meeting_speakers",
       {{"conversation_id", "TEXT", true, "NULL", 1},
        {"speaker_id", "TEXT", true, "NULL", 2},
        {"verified_at", "INTEGER", true, "NULL", 0},
        {"cluster_id", "TEXT", false, "NULL", 0}}},
      {"meeting_calendar_attendees",
       {{"conversation_id", "TEXT", true, "NULL", 1},
        {"email", "TEXT", true, "NULL", 2},
        {"name", "TEXT", false, "NULL", 0},
        {"response", "TEXT", false, "NULL", 0}}},
      {"meeting_cluster_speakers",
       {{"conversation_id", "TEXT", true, "NULL", 1},
        {"cluster_id", "TEXT", true, "NULL", 2},
        {"speaker_id", "TEXT", true, "NULL", 0},
        {"linked_at", "INTEGER", true, "NULL", 0}}},
      {"speakers",
       {{"id", "TEXT", true, "NULL", 1},
        {"name", "TEXT", true, "NULL", 0},
        {"embedding", "TEXT", true, "NULL", 0},
        {"embedding_count", "INTEGER", false, "1", 0},
        {"created_at", "INTEGER", true, "NULL", 0},
        {"updated_at", "INTEGER", true, "NULL", 0},
        {"last_seen_at", "INTEGER", false, "NULL", 0},
        {"is_active", "INTEGER", false, "1", 0},
        {"embedding_model", "TEXT", false, "NULL", 0}}},
      {"speaker_sessions",
       {{"id", "TEXT", true, "NULL", 1},
        {"speaker_id", "TEXT", true, "NULL", 0},
        {"confidence", "REAL", true, "NULL", 0},
        {"verified_at", "INTEGER", true, "NULL", 0},
        {"audio_duration_ms", "INTEGER", false, "NULL", 0}}},
      {"meeting_cluster_voiceprints",
       {{"conversation_id", "TEXT", true, "NULL", 1},
        {"cluster_id", "TEXT", true, "NULL", 2},
        {"embedding_b64", "TEXT", true, "NULL", 0},
        {"embedding_model", "TEXT", true, "NULL", 0},
        {"clean_ms", "INTEGER", true, "NULL", 0},
        {"created_at", "INTEGER", true, "NULL", 0}}},
      {"speaker_voiceprints",
       {{"id", "TEXT", true, "NULL", 1},
        {"speaker_id", "TEXT", true, "NULL", 0},
        {"model", "TEXT", true, "NULL", 0},
        {"embedding_b64", "TEXT", true, "NULL", 0},
        {"clean_ms", "INTEGER", true, "NULL", 0},
        {"source_conversation", "TEXT", false, "NULL", 0},
        {"created_at", "INTEGER", true, "NULL", 0}}},
      {"system_prompts",
       {{"id", "INTEGER", false, "NULL", 1},
        {"name", "TEXT", true, "NULL", 0},
        {"prompt", "TEXT", true, "NULL", 0},
        {"created_at", "TEXT", true, "datetime('now')", 0},
        {"updated_at", "TEXT", true, "datetime('now')", 0}}},
      {"custom_modes",
       {{"id", "TEXT", false, "NULL", 1},
        {"name", "TEXT", true, "NULL", 0},
        {"prompt", "TEXT", true, "NULL", 0},
        {"position", "INTEGER", true, "0", 0},
        {"created_at", "INTEGER", true, "0", 0},
        {"updated_at", "INTEGER", true, "0", 0},
        {"category", "TEXT", false, "NULL", 0}}},
      {"users",
       {{"id", "INTEGER", false, "NULL", 1},
        {"google_id", "TEXT", true, "NULL", 0},
        {"email", "TEXT", true, "NULL", 0},
        {"name", "TEXT", true, "NULL", 0},
        {"avatar_url", "TEXT", false, "NULL", 0},
        {"is_active", "INTEGER", false, "1", 0},
        {"created_at", "DATETIME", false, "CURRENT_TIMESTAMP", 0},
        {"updated_at", "DATETIME", false, "CURRENT_TIMESTAMP", 0}}},
      {"mcp_clients",
       {{"id", "TEXT", false, "NULL", 1},
        {"name", "TEXT", true, "NULL", 0},
        {"client_profile", "TEXT", true, "NULL", 0},
        {"token_hash", "TEXT", true, "NULL", 0},
        {"scopes", "TEXT", true, "NULL", 0},
        {"created_at", "INTEGER", true, "NULL", 0},
        {"expires_at", "INTEGER", false, "NULL", 0},
        {"last_used_at", "INTEGER", false, "NULL", 0},
        {"revoked_at", "INTEGER", false, "NULL", 0}}},
      {"mcp_audit",
       {{"id", "INTEGER", false, "NULL", 1},
        {"client_id", "TEXT", true, "NULL", 0},
        {"tool", "TEXT", true, "NULL", 0},
        {"result", "TEXT", true, "NULL", 0},
        {"duration_ms", "INTEGER", true, "NULL", 0},
        {"at", "INTEGER", true, "NULL", 0}}},
      {"mcp_calendar_events",
       {{"event_id", "TEXT", false, "NULL", 1},
        {"client_id", "TEXT", true, "NULL", 0},
        {"created_at", "INTEGER", true, "NULL", 0},
        {"title", "TEXT", false, "NULL", 0},
        {"starts", "TEXT", false, "NULL", 0}}},
      // The keyword search's text index and the tables the index keeps its data in.
      {"meeting_text_index", {{"text", "", false, "NULL", 0}}},
      {"meeting_text_index_data",
       {{"id", "INTEGER", false, "NULL", 1}, {"block", "BLOB", false, "NULL", 0}}},
      {"meeting_text_index_idx",
       {{"segid", "", true, "NULL", 1},
        {"term", "", true, "NULL", 2},
        {"pgno", "", false, "NULL", 0}}},
      {"meeting_text_index_config", {{"k", "", true, "NULL", 1}, {"v", "", false, "NULL", 0}}},
      {"meeting_text_index_state",
       {{"id", "INTEGER", false, "NULL", 1}, {"schema_version", "INTEGER", true, "NULL", 0}}},
  };
  return tables;
}

// Describes an index made by CREATE INDEX. The indexes SQLite creates by itself for primary keys
// and UNIQUE columns have no entry here.
struct Index {
  std::string table;
  bool unique;
  std::vector<std::string> columns;  // "name" or "name DESC", in key order
  std::string where;                 // the partial index's condition; empty for none
};

const std::map<std::string, Index>& expected_indexes() {
  // Two partial indexes split the transcript entries between them: rows with an entry_id must be
  // unique within their conversation, while rows without one are indexed by legacy_fingerprint and
  // may repeat.
  static const std::map<std::string, Index> indexes = {
      {"idx_conversations_updated_at", {"conversations", false, {"updated_at DESC"}, ""}},
      {"idx_conversations_meeting_id", {"conversations", false, {"meeting_id"}, ""}},
      {"idx_conversations_created_at", {"conversations", false, {"created_at"}, ""}},
      {"idx_messages_conversation_id", {"messages", false, {"conversation_id"}, ""}},
      {"idx_messages_timestamp", {"messages", false, {"timestamp"}, ""}},
      {"idx_messages_conversation_timestamp",
       {"messages", false, {"conversation_id", "timestamp"}, ""}},
      {"idx_messages_conversation_role",
       {"messages", false, {"conversation_id", "role", "timestamp"}, ""}},
      {"idx_messages_source", {"messages", false, {"conversation_id", "source", "timestamp"}, ""}},
      {"idx_transcript_entries_stable_id",
       {"conversation_transcript_entries",
        true,
        {"conversation_id", "entry_id"},
        "entry_id IS NOT NULL"}},
      {"idx_transcript_entries_legacy_fingerprint",
       {"conversation_transcript_entries",
        false,
        {"conversation_id", "legacy_fingerprint"},
        "entry_id IS NULL"}},
      {"idx_transcript_entries_timestamp",
       {"conversation_transcript_entries", false, {"conversation_id", "timestamp", "ordinal"}, ""}},
      {"idx_meeting_speakers_speaker",
       {"meeting_speakers", false, {"speaker_id", "verified_at DESC"}, ""}},
      {"idx_speakers_name", {"speakers", false, {"name"}, ""}},
      {"idx_speakers_active", {"speakers", false, {"is_active"}, ""}},
      {"idx_speakers_last_seen", {"speakers", false, {"last_seen_at DESC"}, ""}},
      {"idx_speaker_sessions_speaker_id", {"speaker_sessions", false, {"speaker_id"}, ""}},
      {"idx_speaker_sessions_verified_at", {"speaker_sessions", false, {"verified_at DESC"}, ""}},
      {"idx_meeting_cluster_voiceprints_conversation",
       {"meeting_cluster_voiceprints", false, {"conversation_id", "created_at DESC"}, ""}},
      {"idx_speaker_voiceprints_speaker",
       {"speaker_voiceprints", false, {"speaker_id", "created_at"}, ""}},
      {"idx_system_prompts_name", {"system_prompts", false, {"name"}, ""}},
      {"idx_custom_modes_position", {"custom_modes", false, {"position"}, ""}},
      {"idx_mcp_audit_at", {"mcp_audit", false, {"at"}, ""}},
  };
  return indexes;
}

// Column sets declared UNIQUE (besides primary keys).
const std::set<std::pair<std::string, std::string>>& expected_unique_columns() {
  // Held as single (table, column) pairs, so google_id and email are unique each on its own. A
  // constraint over two columns would show up as two pairs and look the same as two separate ones.
  static const std::set<std::pair<std::string, std::string>> unique = {
      {"users", "google_id"}, {"users", "email"}, {"mcp_clients", "token_hash"}};
  return unique;
}

// Only these references exist ("table.column -> table.column ON DELETE action");
// the voiceprint, MCP, prompt, mode and user tables have none.
const std::set<std::string>& expected_foreign_keys() {
  // The strings must match the format that expect_current_schema builds from the catalogue, letter
  // for letter. The ON UPDATE action is not part of them, so a change to it goes unnoticed here.
  static const std::set<std::string> keys = {
      "messages.conversation_id -> conversations.id ON DELETE CASCADE",
      "conversation_transcript_entries.conversation_id -> conversations.id ON DELETE CASCADE",
      "speaker_revisions.conversation_id -> conversations.id ON DELETE CASCADE",
      "meeting_participant_metadata.conversation_id -> conversations.id ON DELETE CASCADE",
      "meeting_pi_context.conversation_id -> conversations.id ON DELETE CASCADE",
      "meeting_speakers.conversation_id -> conversations.id ON DELETE CASCADE",
      "meeting_calendar_attendees.conversation_id -> conversations.id ON DELETE CASCADE",
      "meeting_cluster_speakers.conversation_id -> conversations.id ON DELETE CASCADE",
      "speaker_sessions.speaker_id -> speakers.id ON DELETE CASCADE",
  };
  return keys;
}

// Trigger name -> its table.
const std::map<std::string, std::string>& expected_triggers() {
  // Only the name and the table of a trigger are compared. What a trigger does is left to the
  // tests on MigratedTest, so a changed body has to be covered there.
  static const std::map<std::string, std::string> triggers = {
      {"update_system_prompts_timestamp", "system_prompts"},
      {"update_conversation_timestamp_on_message_insert", "messages"},
      {"update_conversation_timestamp_on_message_update", "messages"},
      {"update_speaker_last_seen", "speaker_sessions"},
      {"trg_users_updated_at", "users"},
      {"meeting_text_index_card_insert", "conversations"},
      {"meeting_text_index_card_delete", "conversations"},
      {"meeting_text_index_card_title", "conversations"},
      {"meeting_text_index_card_summary", "conversations"},
      {"meeting_text_index_card_transcript", "conversations"},
      {"meeting_text_index_line_insert", "conversation_transcript_entries"},
      {"meeting_text_index_line_delete", "conversation_transcript_entries"},
      {"meeting_text_index_line_update", "conversation_transcript_entries"},
      {"meeting_text_index_message_insert", "messages"},
      {"meeting_text_index_message_delete", "messages"},
      {"meeting_text_index_message_update", "messages"},
  };
  return triggers;
}

// Turns each run of blanks into one space and drops those at either end: "a \n b " becomes "a b".
// A space is written only when another character follows, which is why the trailing blank
// disappears. Blanks inside quoted literals are collapsed too.
std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// Compares the whole catalogue with the expected tables; every difference is
// reported.
void expect_current_schema(sqlite::Connection& db) {
  // Tables, and their columns in order.
  std::set<std::string> tables;
  // SQLite keeps tables of its own in the catalogue, such as sqlite_sequence for AUTOINCREMENT;
  // the filter leaves them out, since they are not created by the migrations' own statements.
  for (const auto& row :
       rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
    tables.insert(row[0]);
  std::set<std::string> expected_names;
  for (const auto& [name, columns] : expected_tables()) expected_names.insert(name);
  // Compares whole sets, so a table that is there but not expected is reported as well. The loop
  // below walks the expected names only and could not notice it.
  EXPECT_EQ(tables, expected_names);

  for (const auto& [table, columns] : expected_tables()) {
    SCOPED_TRACE(table);
    // table_info gives cid, name, type, notnull, default and pk, in that order, which is where the
    // indexes 1 to 5 below come from.
    const auto info = rows(db, fmt::format("PRAGMA table_info({})", table));
    // The loop reads info at the positions of the expected columns, so a different count has to
    // stop the check before it reads past the end.
    ASSERT_EQ(info.size(), columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Column& want = columns[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(info[i][1], want.name);
      EXPECT_EQ(info[i][2], want.type);
      EXPECT_EQ(info[i][3], want.not_null ? "1" : "0");
      EXPECT_EQ(info[i][4], want.default_value);
      EXPECT_EQ(info[i][5], std::to_string(want.pk));
    }
  }

  // Named indexes: table, uniqueness, key columns with their order, condition.
  std::set<std::string> index_names;
  // Indexes named sqlite_autoindex_ belong to primary keys and UNIQUE constraints. They are
  // skipped here because the keys are compared through pk above and the constraints in a pass of
  // their own below.
  for (const auto& row : rows(db,
                              "SELECT name FROM sqlite_master WHERE type = 'index' "
                              "AND name NOT LIKE 'sqlite_autoindex_%'"))
    index_names.insert(row[0]);
  std::set<std::string> expected_index_names;
  for (const auto& [name, index] : expected_indexes()) expected_index_names.insert(name);
  EXPECT_EQ(index_names, expected_index_names);

  for (const auto& [name, want] : expected_indexes()) {
    SCOPED_TRACE(name);
    const auto entry =
        rows(db, fmt::format("SELECT tbl_name, sql FROM sqlite_master WHERE name = '{}'", name));
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0][0], want.table);
    // index_list gives seq, name, unique, origin and partial. Column 1 finds the index, 2 tells
    // whether it is unique and 4 whether it has a WHERE condition.
    const auto list = rows(db, fmt::format("PRAGMA index_list({})", want.table));
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const std::vector<std::string>& r) { return r[1] == name; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ((*it)[2], want.unique ? "1" : "0");
    EXPECT_EQ((*it)[4], want.where.empty() ? "0" : "1");
    std::vector<std::string> key;
    // index_xinfo is used instead of index_info because it also tells the sort direction, in
    // column 3. Column 5 is 1 for key columns. For (conversation_id, created_at DESC) the loop
    // gives "conversation_id" and "created_at DESC".
    for (const auto& col : rows(db, fmt::format("PRAGMA index_xinfo({})", name))) {
      if (col[5] != "1") continue;  // the rowid and other auxiliary columns
      key.push_back(col[3] == "1" ? col[2] + " DESC" : col[2]);
    }
    EXPECT_EQ(key, want.columns);
    const std::string sql = collapse_spaces(entry[0][1]);
    if (want.where.empty()) {
      EXPECT_EQ(sql.find(" WHERE "), std::string::npos) << sql;
    } else {
      // The condition must be the very end of the statement, so extra terms after it are noticed
      // as well.
      EXPECT_TRUE(sql.ends_with(" WHERE " + want.where)) << sql;
    }
  }

  // UNIQUE constraints declared on columns.
  std::set<std::pair<std::string, std::string>> unique;
  for (const auto& [table, columns] : expected_tables()) {
    for (const auto& index : rows(db, fmt::format("PRAGMA index_list({})", table))) {
      // Origin "u" marks a UNIQUE constraint, "c" a CREATE INDEX and "pk" a primary key. The
      // unique index idx_transcript_entries_stable_id has origin "c" and so is not counted here;
      // the loop above has already compared it.
      if (index[3] != "u") continue;
      for (const auto& col : rows(db, fmt::format("PRAGMA index_info({})", index[1])))
        unique.emplace(table, col[2]);
    }
  }
  EXPECT_EQ(unique, expected_unique_columns());

  // References.
  std::set<std::string> keys;
  for (const auto& [table, columns] : expected_tables()) {
    // In foreign_key_list column 2 is the referenced table, 3 the local column, 4 the referenced
    // column and 6 the ON DELETE action. A reference that names no target column would read "NULL"
    // in column 4.
    for (const auto& fk : rows(db, fmt::format("PRAGMA foreign_key_list({})", table)))
      keys.insert(fmt::format("{}.{} -> {}.{} ON DELETE {}", table, fk[3], fk[2], fk[4], fk[6]));
  }
  EXPECT_EQ(keys, expected_foreign_keys());

  // Triggers.
  std::map<std::string, std::string> triggers;
  for (const auto& row :
       rows(db, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger'"))
    triggers[row[0]] = row[1];
  EXPECT_EQ(triggers, expected_triggers());

  // The version is checked with the schema because the runner goes by the number alone: right
  // tables under a wrong number would make later runs repeat or skip texts.
  EXPECT_EQ(user_version(db), current_version);
  EXPECT_EQ(value(db, "PRAGMA integrity_check"), "ok");
  // Gives one row for each reference that points to no parent row, so an empty result means that
  // the migrations left no orphans.
  EXPECT_EQ(rows(db, "PRAGMA foreign_key_check").size(), 0u);
}

TEST_F(SchemaTest, NewFileMigratesToTheCurrentSchema) {
  sqlite::Connection db = open();
  // SQLite gives a new file user_version 0, which is below the first migration and makes the
  // runner apply the whole list.
  EXPECT_EQ(user_version(db), 0);
  ASSERT_TRUE(migrate(db).has_value());
  expect_current_schema(db);
}

TEST_F(SchemaTest, EncryptedFileMigratesToTheCurrentSchema) {
  sqlite::Options options;
  options.key = sqlite::RawKey{};
  // Fills the key with a pattern starting 3, 10, 17, so that its bytes differ from one another;
  // the cast keeps each value within a byte.
  for (std::size_t i = 0; i < options.key->size(); ++i)
    (*options.key)[i] = static_cast<std::uint8_t>(i * 7 + 3);
  {
    // The inner block closes this connection before the file is opened again, so the schema below
    // is read back from disk with the key and not from the connection that wrote it.
    sqlite::Connection db = open(options);
    ASSERT_TRUE(migrate(db).has_value());
  }
  sqlite::Connection reopened = open(options);
  expect_current_schema(reopened);
}

// Every migration may be started again from its first statement after a run that
// stopped midway (the version is only written after it): applying each text a
// second time on top of itself must succeed (columns aside, which the rerun skips)
// and change nothing.
TEST_F(SchemaTest, EveryMigrationCanRunAgainAfterAnInterruptedRun) {
  sqlite::Connection db = open();
  // Each round brings the file to n, sets the number back to n - 1 and migrates again, so text n
  // alone meets its own results. For n = 5 the file is at 5, is stamped 4 and gets text 5 a second
  // time. The rounds build on one another in a single file.
  for (int n = 1; n <= current_version; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(migrate(db, n).has_value());
    ASSERT_TRUE(db.exec(fmt::format("PRAGMA user_version = {};", n - 1)).has_value());
    const Status again = migrate(db, n);
    ASSERT_TRUE(again.has_value()) << again.error();
  }
  // Checked once after all rounds: a doubled index, table or column left by any of them would
  // still be there.
  expect_current_schema(db);
}

// Databases in the field took different roads to a version; each must end in the
// same schema.
TEST_F(SchemaTest, EarlierHistoriesConvergeOnTheCurrentSchema) {
  struct Case {
    std::string_view name;
    int version;              // migrated normally up to here ...
    std::string_view change;  // ... then changed like this ...
    int claimed_version;      // ... and stamped with this version
  };
  // In the first case text 12 never runs, because the file already claims 12, so the speakers'
  // model column has to come from a later text. The cases at 5 and 25 are the reverse: a later
  // text adds a column that is already there and must pass over it without losing its other
  // statements.
  const Case cases[] = {
      {"version 12 with the mode category instead of the speakers' model", 11,
       "ALTER TABLE custom_modes ADD COLUMN category TEXT;", 12},
      {"version 12 with the speakers' model", 12, "", 12},
      {"summary column already there at version 5", 5,
       "ALTER TABLE conversations ADD COLUMN summary TEXT;", 5},
      {"calendar event title already there at version 25", 25,
       "ALTER TABLE mcp_calendar_events ADD COLUMN title TEXT;", 25},
      {"nothing applied yet", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each history needs a new file. The fixture's folder would hand the second case the database
    // the first one had already brought up to date.
    test_support::TempDir dir("bv-schema-history");
    auto opened = sqlite::Connection::open(dir.file("brisvale.db"));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    sqlite::Connection& db = *opened;
    ASSERT_TRUE(migrate(db, c.version).has_value());
    if (!c.change.empty()) exec_ok(db, c.change);
    // Stamped after the change, since this number alone decides which texts the next migrate
    // applies.
    exec_ok(db, fmt::format("PRAGMA user_version = {};", c.claimed_version));
    const Status done = migrate(db);
    ASSERT_TRUE(done.has_value()) << done.error();
    expect_current_schema(db);
  }
}

// ---------------------------------------------------------------------------------
// Behaviour of the tables: triggers, defaults, constraints, cascades.

class MigratedTest : public SchemaTest {
 protected:
  // A test on this class starts with a connection to a database that has every migration and no
  // rows added by the fixture.
  void SetUp() override { db_.emplace(migrated()); }
  sqlite::Connection& db() { return *db_; }

  // The values are pasted into the SQL text, so ids must hold no quote. The card has no messages
  // yet, so updated_at stays exactly as given.
  void add_card(std::string_view id, std::int64_t created, std::int64_t updated) {
    exec_ok(db(), fmt::format("INSERT INTO conversations (id, title, created_at, updated_at) "
                              "VALUES ('{}', 'Card', {}, {})",
                              id, created, updated));
  }
  // Fires the insert trigger, so this call can move the card's updated_at as well as add a row.
  // The card must exist already, because the reference is enforced.
  void add_message(std::string_view id, std::string_view card, std::int64_t timestamp) {
    exec_ok(db(), fmt::format("INSERT INTO messages (id, conversation_id, role, content, "
                              "timestamp) VALUES ('{}', '{}', 'user', 'hi', {})",
                              id, card, timestamp));
  }
  std::string updated_at(std::string_view card) {
    return value(db(), fmt::format("SELECT updated_at FROM conversations WHERE id = '{}'", card));
  }

  // Optional because the connection can only be opened in SetUp. As a member of the derived class
  // it is destroyed before the base's dir_, so the database is closed before its folder object
  // goes.
  std::optional<sqlite::Connection> db_;
};

TEST_F(MigratedTest, MessageTriggersMoveTheCardForwardOnlyForOrdinaryMessages) {
  struct Case {
    std::string_view message_id;
    std::int64_t timestamp;
    std::string_view updated_after;  // the card starts at 1000
  };
  // The trigger takes the message's time only if it is later than the card's and the id does not
  // begin with bv-user- or bv-assistant-. So 2000 moves a card at 1000, 500 does not, and 5000
  // does not either for bv-user-1.
  const Case cases[] = {
      {"m-newer", 2000, "2000"},
      {"m-older", 500, "1000"},
      {"m-same", 1000, "1000"},
      {"bv-assistant-1", 5000, "1000"},
      {"bv-user-1", 5000, "1000"},
      {"BV-USER-2", 5000, "1000"},  // LIKE ignores ASCII case
      {"Bv-Assistant-3", 5000, "1000"},
      {"xbv-user-4", 5000, "5000"},  // the prefix must start the id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_id);
    // The cascade removes the previous case's message too, so the next case can use the id "card"
    // again with nothing left over.
    exec_ok(db(), "DELETE FROM conversations");
    add_card("card", 100, 1000);
    add_message(c.message_id, "card", c.timestamp);
    EXPECT_EQ(updated_at("card"), c.updated_after);
  }
}

TEST_F(MigratedTest, MessageUpdateTriggerFollowsTheSameRule) {
  struct Case {
    std::string_view message_id;
    std::int64_t new_timestamp;
    std::string_view updated_after;  // the card stands at 1000 after the insert
  };
  const Case cases[] = {
      {"m-1", 3000, "3000"},
      {"m-2", 10, "1000"},
      {"bv-assistant-9", 3000, "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_id);
    exec_ok(db(), "DELETE FROM conversations");
    add_card("card", 100, 1000);
    // 900 lies below the card's 1000, so the insert trigger leaves the card alone. The assertion
    // that follows confirms it, and any later move must then come from the update trigger.
    add_message(c.message_id, "card", 900);
    ASSERT_EQ(updated_at("card"), "1000");
    exec_ok(db(), fmt::format("UPDATE messages SET timestamp = {} WHERE id = '{}'", c.new_timestamp,
                              c.message_id));
    EXPECT_EQ(updated_at("card"), c.updated_after);
  }
}

TEST_F(MigratedTest, SpeakerSessionSetsLastSeen) {
  exec_ok(db(),
          "INSERT INTO speakers (id, name, embedding, created_at, updated_at) "
          "VALUES ('p1', 'Ada', 'AAAA', 1, 1)");
  EXPECT_EQ(value(db(), "SELECT last_seen_at FROM speakers WHERE id = 'p1'"), "NULL");
  exec_ok(db(),
          "INSERT INTO speaker_sessions (id, speaker_id, confidence, verified_at) "
          "VALUES ('s1', 'p1', 0.9, 4242)");
  // The value is the session's own verified_at, not the time of the insert, which is why a small
  // number such as 4242 can be expected exactly.
  EXPECT_EQ(value(db(), "SELECT last_seen_at FROM speakers WHERE id = 'p1'"), "4242");
}

// The two text-time tables move updated_at themselves unless the update set it.
TEST_F(MigratedTest, TextTimeTriggersStampUpdatesThatLeaveUpdatedAtAlone) {
  const std::regex sqlite_time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  struct Case {
    std::string_view table;
    std::string_view insert;
    std::string_view rename;
  };
  // Both rows are dated 2000, far from the present, so a stamp made by the trigger cannot be
  // mistaken for the inserted time. The rename leaves updated_at out on purpose.
  const Case cases[] = {
      {"system_prompts",
       "INSERT INTO system_prompts (id, name, prompt, created_at, updated_at) "
       "VALUES (1, 'a', 'p', '2000-01-01 00:00:00', '2000-01-01 00:00:00')",
       "UPDATE system_prompts SET name = 'b' WHERE id = 1"},
      {"users",
       "INSERT INTO users (id, google_id, email, name, created_at, updated_at) "
       "VALUES (1, 'g', 'e@x', 'a', '2000-01-01 00:00:00', '2000-01-01 00:00:00')",
       "UPDATE users SET name = 'b' WHERE id = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    exec_ok(db(), c.insert);
    exec_ok(db(), c.rename);
    // There is no WHERE because value insists on a single row, and each table holds just the one
    // inserted above.
    const std::string stamped = value(db(), fmt::format("SELECT updated_at FROM {}", c.table));
    EXPECT_TRUE(std::regex_match(stamped, sqlite_time)) << stamped;
    // Comparing as text works because the format has a fixed width with the largest unit first, so
    // text order is time order.
    EXPECT_GT(stamped, "2020-01-01 00:00:00");
    EXPECT_EQ(value(db(), fmt::format("SELECT created_at FROM {}", c.table)),
              "2000-01-01 00:00:00");

    // 2001 is older than the stamp already in the row and also differs from the present, so
    // finding it again shows that the trigger neither refused nor replaced a time set by the
    // statement.
    exec_ok(db(), fmt::format("UPDATE {} SET name = 'c', updated_at = '2001-02-03 04:05:06' "
                              "WHERE id = 1",
                              c.table));
    EXPECT_EQ(value(db(), fmt::format("SELECT updated_at FROM {}", c.table)),
              "2001-02-03 04:05:06");
  }
}

TEST_F(MigratedTest, DefaultsOfRowsInsertedWithTheRequiredColumnsOnly) {
  add_card("card", 1, 2);
  add_message("m1", "card", 3);
  exec_ok(db(), "INSERT INTO meeting_participant_metadata (conversation_id) VALUES ('card')");
  exec_ok(db(),
          "INSERT INTO speakers (id, name, embedding, created_at, updated_at) "
          "VALUES ('p1', 'Ada', 'AAAA', 1, 1)");
  exec_ok(db(), "INSERT INTO custom_modes (id, name, prompt) VALUES ('m', 'Mode', 'Do')");
  exec_ok(db(), "INSERT INTO users (google_id, email, name) VALUES ('g', 'e@x', 'Ada')");
  exec_ok(db(), "INSERT INTO system_prompts (name, prompt) VALUES ('n', 'p')");
  // Inserted without an entry_id or a fingerprint, both of which may be missing; the divider flag
  // is the default being tested.
  exec_ok(
      db(),
      "INSERT INTO conversation_transcript_entries "
      "(conversation_id, ordinal, timestamp, text, entry_json) VALUES ('card', 0, 1, 't', '{}')");
  exec_ok(db(),
          "INSERT INTO mcp_calendar_events (event_id, client_id, created_at) VALUES ('e', 'c', 1)");

  struct Case {
    std::string_view query;
    std::string_view expected;
  };
  // Several columns are folded into one expression because value takes a single column: four IS
  // NULL tests joined by AND give "1" when all hold. created_at equals updated_at because SQLite
  // uses one current time throughout a statement, and 19 is the length of "YYYY-MM-DD HH:MM:SS".
  const Case cases[] = {
      {"SELECT source FROM messages", "summary_chat"},
      {"SELECT had_screenshot FROM messages", "0"},
      {"SELECT resume_count FROM conversations", "0"},
      {"SELECT summary IS NULL AND transcript IS NULL AND last_resumed_at IS NULL "
       "AND meeting_id IS NULL FROM conversations",
       "1"},
      {"SELECT other_participants FROM meeting_participant_metadata", "[]"},
      {"SELECT embedding_count FROM speakers", "1"},
      {"SELECT is_active FROM speakers", "1"},
      {"SELECT embedding_model FROM speakers", "NULL"},
      {"SELECT position || ',' || created_at || ',' || updated_at FROM custom_modes", "0,0,0"},
      {"SELECT category FROM custom_modes", "NULL"},
      {"SELECT is_active FROM users", "1"},
      {"SELECT created_at = updated_at AND length(created_at) = 19 FROM users", "1"},
      {"SELECT created_at = updated_at AND length(created_at) = 19 FROM system_prompts", "1"},
      {"SELECT is_resume_divider FROM conversation_transcript_entries", "0"},
      {"SELECT title IS NULL AND starts IS NULL FROM mcp_calendar_events", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(value(db(), c.query), c.expected);
  }
}

TEST_F(MigratedTest, ConstraintsRefuseBadRows) {
  // The rows up to the case table are valid and are there to be collided with: entry e1 at ordinal
  // 0, user g1 with a@x, a client with token 'hash' and one attendee.
  add_card("card", 1, 2);
  exec_ok(db(),
          "INSERT INTO conversation_transcript_entries "
          "(conversation_id, ordinal, entry_id, timestamp, text, entry_json) "
          "VALUES ('card', 0, 'e1', 1, 't', '{}')");
  exec_ok(db(), "INSERT INTO users (google_id, email, name) VALUES ('g1', 'a@x', 'A')");
  exec_ok(db(),
          "INSERT INTO mcp_clients (id, name, client_profile, token_hash, scopes, created_at) "
          "VALUES ('c1', 'n', 'p', 'hash', '[]', 1)");
  exec_ok(db(),
          "INSERT INTO meeting_calendar_attendees (conversation_id, email) VALUES ('card', 'a@x')");

  struct Case {
    std::string_view sql;
    std::string_view error_part;
  };
  // Each statement is meant to break one rule. Reusing e1 at ordinal 1 misses the primary key and
  // hits the unique index, while ordinal 0 without an entry_id hits the primary key. The two users
  // cases repeat one unique column each, so the expected text names the column to tell them apart.
  const Case cases[] = {
      {"INSERT INTO messages (id, conversation_id, role, content, timestamp) "
       "VALUES ('m', 'card', 'tool', 'x', 1)",
       "CHECK constraint failed"},
      {"INSERT INTO conversation_transcript_entries "
       "(conversation_id, ordinal, timestamp, text, is_resume_divider, entry_json) "
       "VALUES ('card', 1, 1, 't', 2, '{}')",
       "CHECK constraint failed"},
      {"INSERT INTO conversation_transcript_entries "
       "(conversation_id, ordinal, entry_id, timestamp, text, entry_json) "
       "VALUES ('card', 1, 'e1', 1, 't', '{}')",
       "UNIQUE constraint failed"},
      {"INSERT INTO conversation_transcript_entries "
       "(conversation_id, ordinal, timestamp, text, entry_json) VALUES ('card', 0, 1, 't', '{}')",
       "UNIQUE constraint failed"},
      {"INSERT INTO users (google_id, email, name) VALUES ('g1', 'b@x', 'B')",
       "UNIQUE constraint failed: users.google_id"},
      {"INSERT INTO users (google_id, email, name) VALUES ('g2', 'a@x', 'B')",
       "UNIQUE constraint failed: users.email"},
      {"INSERT INTO users (google_id, email, name, is_active) VALUES ('g3', 'c@x', 'C', 2)",
       "CHECK constraint failed"},
      {"INSERT INTO mcp_clients (id, name, client_profile, token_hash, scopes, created_at) "
       "VALUES ('c2', 'n', 'p', 'hash', '[]', 1)",
       "UNIQUE constraint failed: mcp_clients.token_hash"},
      {"INSERT INTO meeting_calendar_attendees (conversation_id, email) VALUES ('card', 'a@x')",
       "UNIQUE constraint failed"},
      {"INSERT INTO messages (id, conversation_id, role, content, timestamp) "
       "VALUES ('m', 'no-such-card', 'user', 'x', 1)",
       "FOREIGN KEY constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Run directly and not through exec_ok, since here an error is the expected outcome.
    const Status done = db().exec(c.sql);
    ASSERT_FALSE(done.has_value());
    EXPECT_NE(done.error().find(c.error_part), std::string::npos) << done.error();
  }

  // Entries without an id may repeat freely.
  for (int ordinal = 1; ordinal <= 3; ++ordinal) {
    // Starts at 1 because ordinal 0 is taken. With a NULL entry_id the rows fall outside the
    // partial unique index, so three equal texts are accepted. The doubled braces come out of fmt
    // as a plain {}.
    exec_ok(db(), fmt::format("INSERT INTO conversation_transcript_entries "
                              "(conversation_id, ordinal, timestamp, text, entry_json) "
                              "VALUES ('card', {}, 1, 'same', '{{}}')",
                              ordinal));
  }
}

TEST_F(MigratedTest, DeletingACardOrAPersonTakesOnlyTheirOwnRows) {
  // Both cards get the same set of rows below, so a deletion that reached too far would show up in
  // the counts for "other".
  add_card("card", 1, 2);
  add_card("other", 1, 2);
  exec_ok(db(),
          "INSERT INTO speakers (id, name, embedding, created_at, updated_at) "
          "VALUES ('p1', 'Ada', 'AAAA', 1, 1)");
  for (const std::string_view card : {"card", "other"}) {
    // One call runs the whole batch of statements, with {0} standing for the card's id in each.
    // The message id includes the card's name because message ids are unique across all cards,
    // while the other tables have the conversation in their key.
    exec_ok(db(), fmt::format(
                      R"(INSERT INTO messages (id, conversation_id, role, content, timestamp)
                           VALUES ('m-{0}', '{0}', 'user', 'x', 1);
                         INSERT INTO conversation_transcript_entries
                           (conversation_id, ordinal, timestamp, text, entry_json)
                           VALUES ('{0}', 0, 1, 't', '{{}}');
                         INSERT INTO speaker_revisions (conversation_id, utterance_id, revision,
                           evidence_json, created_at) VALUES ('{0}', 'u', 1, '{{}}', 1);
                         INSERT INTO meeting_participant_metadata (conversation_id)
                           VALUES ('{0}');
                         INSERT INTO meeting_pi_context (conversation_id, snapshot)
                           VALUES ('{0}', x'7b7d');
                         INSERT INTO meeting_speakers (conversation_id, speaker_id, verified_at)
                           VALUES ('{0}', 'p1', 1);
                         INSERT INTO meeting_calendar_attendees (conversation_id, email)
                           VALUES ('{0}', 'a@x');
                         INSERT INTO meeting_cluster_speakers (conversation_id, cluster_id,
                           speaker_id, linked_at) VALUES ('{0}', 'R1', 'p1', 1);
                         INSERT INTO meeting_cluster_voiceprints (conversation_id, cluster_id,
                           embedding_b64, embedding_model, clean_ms, created_at)
                           VALUES ('{0}', 'R1', 'AAAA', 'm', 5000, 1);)",
                      card));
  }
  // Both rows belong to p1, but only speaker_sessions has a reference to speakers, which decides
  // what happens to them when p1 is deleted below.
  exec_ok(db(),
          "INSERT INTO speaker_sessions (id, speaker_id, confidence, verified_at) "
          "VALUES ('s1', 'p1', 0.9, 1);"
          "INSERT INTO speaker_voiceprints (id, speaker_id, model, embedding_b64, clean_ms, "
          "created_at) VALUES ('v1', 'p1', 'm', 'AAAA', 5000, 1)");

  exec_ok(db(), "DELETE FROM conversations WHERE id = 'card'");
  struct Case {
    std::string_view table;
    std::string_view left_for_card;  // rows of 'card' after its deletion
  };
  // The last table is the exception: it has a conversation_id column but no reference, so its row
  // outlives the card.
  const Case per_card[] = {
      {"messages", "0"},
      {"conversation_transcript_entries", "0"},
      {"speaker_revisions", "0"},
      {"meeting_participant_metadata", "0"},
      {"meeting_pi_context", "0"},
      {"meeting_speakers", "0"},
      {"meeting_calendar_attendees", "0"},
      {"meeting_cluster_speakers", "0"},
      {"meeting_cluster_voiceprints", "1"},  // no reference: staged voices stay
  };
  for (const Case& c : per_card) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(
        value(db(), fmt::format("SELECT count(*) FROM {} WHERE conversation_id = 'card'", c.table)),
        c.left_for_card);
    // Exactly one row was inserted per table for "other", so 1 means untouched.
    EXPECT_EQ(value(db(), fmt::format("SELECT count(*) FROM {} WHERE conversation_id = 'other'",
                                      c.table)),
              "1");
  }

  exec_ok(db(), "DELETE FROM speakers WHERE id = 'p1'");
  // The session goes with its speaker through the cascade, while the voiceprint stays, as its
  // speaker_id is a plain column.
  EXPECT_EQ(value(db(), "SELECT count(*) FROM speaker_sessions"), "0");
  EXPECT_EQ(value(db(), "SELECT count(*) FROM speaker_voiceprints"), "1");
  // Links to a person are not references: they stay with their meeting.
  EXPECT_EQ(value(db(), "SELECT count(*) FROM meeting_speakers"), "1");
  // One row and not two, because the deleted card's link went with that card earlier; the link
  // left belongs to "other" and still names the deleted p1.
  EXPECT_EQ(value(db(), "SELECT count(*) FROM meeting_cluster_speakers"), "1");
}

// ---------------------------------------------------------------------------------
// Data moved by migrations.

TEST_F(SchemaTest, AskAiRepairResetsOnlyCardsDatedByAnAskAiMessage) {
  // At 21 the old triggers are still in place, so the inserts below produce the very dates that
  // migration 22 has to repair.
  sqlite::Connection db = migrated(21);
  // Under the old triggers every message moved its card to the message's time.
  exec_ok(db, R"(
    INSERT INTO conversations (id, title, created_at, updated_at) VALUES
      ('ask-dated', 'a', 100, 100),
      ('resumed', 'b', 100, 100),
      ('ordinary', 'c', 100, 100),
      ('hand-set', 'd', 100, 100),
      ('upper-case', 'e', 50, 50),
      ('nothing-else', 'f', 70, 70);
    INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES
      ('m1', 'ask-dated', 'user', 'x', 300),
      ('bv-user-1', 'ask-dated', 'user', 'q', 450),
      ('bv-assistant-1', 'ask-dated', 'assistant', 'a', 500),
      ('bv-user-2', 'resumed', 'user', 'q', 400),
      ('m2', 'ordinary', 'user', 'x', 250),
      ('bv-user-3', 'hand-set', 'user', 'q', 200),
      ('BV-USER-4', 'upper-case', 'user', 'q', 600),
      ('bv-assistant-5', 'nothing-else', 'assistant', 'a', 800);
    INSERT INTO conversation_transcript_entries
      (conversation_id, ordinal, timestamp, text, entry_json) VALUES
      ('ask-dated', 0, 350, 't', '{}');
    UPDATE conversations SET last_resumed_at = 900 WHERE id = 'resumed';
    UPDATE conversations SET updated_at = 1000 WHERE id = 'hand-set';
  )");
  // Makes sure that the old triggers did run: the messages at 300, 450 and 500 moved this card
  // from 100 to 500. Without this the repair could pass with nothing to repair.
  ASSERT_EQ(value(db, "SELECT updated_at FROM conversations WHERE id = 'ask-dated'"), "500");

  ASSERT_TRUE(migrate(db, 22).has_value());
  const auto after = rows(db, "SELECT id, updated_at FROM conversations ORDER BY id");
  // A card counts as wrongly dated when its updated_at equals the time of one of its Ask AI
  // messages. ask-dated stands at 500, the time of such a message, and goes to the largest of 100,
  // 300 and 350. hand-set stands at 1000 while its message is at 200, so it is left alone. resumed
  // stood at 400 and takes its resume time, 900.
  const std::vector<std::vector<std::string>> expected = {
      {"ask-dated", "350"},    // max(created, other messages, transcript)
      {"hand-set", "1000"},    // matches no Ask AI message: kept
      {"nothing-else", "70"},  // only Ask AI messages: back to its creation
      {"ordinary", "250"},     // kept
      {"resumed", "900"},      // its last resume
      {"upper-case", "50"},    // the prefixes match in any letter case
  };
  EXPECT_EQ(after, expected);

  // The repair is stable when the text runs again.
  exec_ok(db, "PRAGMA user_version = 21;");
  // The repaired dates no longer equal the time of an Ask AI message, 350 against 450 and 500 for
  // instance, so a second run finds nothing to change.
  ASSERT_TRUE(migrate(db, 22).has_value());
  EXPECT_EQ(rows(db, "SELECT id, updated_at FROM conversations ORDER BY id"), expected);
}

TEST_F(SchemaTest, VoiceLinksCarryOverNewestFirst) {
  // At 22 the link between a voice cluster and a person is still held in meeting_speakers. The
  // names need no speakers rows, since speaker_id is not a reference.
  sqlite::Connection db = migrated(22);
  exec_ok(db, R"(
    INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c', 't', 1, 1);
    INSERT INTO meeting_speakers (conversation_id, speaker_id, verified_at, cluster_id) VALUES
      ('c', 'ada', 10, 'R1'),
      ('c', 'bob', 20, 'R1'),
      ('c', 'cy', 30, NULL),
      ('c', 'dee', 5, 'R2');
  )");
  ASSERT_TRUE(migrate(db, 23).has_value());
  // R1 was linked to ada at 10 and to bob at 20, and the later link wins, with its verified_at
  // becoming linked_at. cy has no cluster and is not carried over.
  const std::vector<std::vector<std::string>> expected = {
      {"c", "R1", "bob", "20"},
      {"c", "R2", "dee", "5"},
  };
  // Kept in a variable so that the result after the second run is read by exactly the same query.
  // The ORDER BY makes the comparison independent of storage order.
  const std::string_view query =
      "SELECT conversation_id, cluster_id, speaker_id, linked_at FROM meeting_cluster_speakers "
      "ORDER BY cluster_id";
  EXPECT_EQ(rows(db, query), expected);

  exec_ok(db, "PRAGMA user_version = 22;");
  // The rows from the first run are still there, so this shows that copying again neither adds a
  // duplicate nor replaces bob with the older ada.
  ASSERT_TRUE(migrate(db, 23).has_value());
  EXPECT_EQ(rows(db, query), expected);
}

TEST_F(SchemaTest, CalendarEventsWrittenBeforeTitlesReadBackWithoutThem) {
  // Version 25 is the last one here without title and starts, so this row is stored before either
  // column exists.
  sqlite::Connection db = migrated(25);
  exec_ok(db,
          "INSERT INTO mcp_calendar_events (event_id, client_id, created_at) VALUES ('e', 'c', 7)");
  // Goes all the way to the newest version, so the old row has to survive every later text, not
  // just the one that adds the columns.
  ASSERT_TRUE(migrate(db).has_value());
  EXPECT_EQ(rows(db,
                 "SELECT event_id, client_id, created_at, title, starts FROM "
                 "mcp_calendar_events"),
            (std::vector<std::vector<std::string>>{{"e", "c", "7", "NULL", "NULL"}}));
}

// The keyword search's text index: trigram pieces folded for case, no copy of the
// text and no positions (the search checks its candidates itself), and only in the
// per-user schema: the legacy shared database takes the first nine texts.
TEST_F(MigratedTest, TextIndexIsAContentlessTrigramIndexOfThePerUserSchemaOnly) {
  const std::string sql = collapse_spaces(
      value(db(), "SELECT sql FROM sqlite_master WHERE name = 'meeting_text_index'"));
  // The options are searched for in the stored CREATE text, so their spelling and spacing count;
  // only runs of blanks have been evened out.
  for (const std::string_view option : {"USING fts5(", "content = ''", "columnsize = 0",
                                        "detail = none", "tokenize = 'trigram case_sensitive 0'"}) {
    EXPECT_NE(sql.find(option), std::string::npos) << option << " in " << sql;
  }
  // Nothing is written to the index directly: the insert trigger on conversations has to add the
  // title.
  exec_ok(db(),
          "INSERT INTO conversations (id, title, created_at, updated_at) "
          "VALUES ('k', 'Quarterly REVIEW', 1, 1)");
  // With detail = none FTS5 cannot match phrases, so a longer word is asked for as three-letter
  // pieces that must all occur. "rev" and "vie" both lie in REVIEW, which also shows the case
  // folding. The index stores no text, so the rowid is what can be read back: the title's entry
  // sits at the card's rowid times 8. group_concat would show any further match as well.
  EXPECT_EQ(value(db(),
                  "SELECT group_concat(rowid) FROM meeting_text_index "
                  "WHERE meeting_text_index MATCH '\"rev\" \"vie\"'"),
            value(db(), "SELECT rowid * 8 FROM conversations WHERE id = 'k'"));

  // The name is searched for in each legacy text, so a mention in a comment fails just as a CREATE
  // statement would.
  for (const schema::Migration& m : db::user_db::legacy_db::migrations()) {
    SCOPED_TRACE(m.version);
    EXPECT_EQ(m.sql.find("meeting_text_index"), std::string_view::npos);
  }
}

}  // namespace
