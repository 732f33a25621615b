// Codex's threads database and rollout files, read from fixture stores: a real
// SQLite file made here and rollout files in dated folders.
#include "lumivar/sessions/codex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumivar/sessions/fixtures.h"
#include "platform/sqlite/sqlite.h"
#include "support/files.h"

namespace lumivar::sessions {
namespace {
namespace fs = std::filesystem;
using namespace fixtures;

// The same path is written out in the SQL rows below, and the tests compare each chat's folder
// with this constant, so the two must change together.
constexpr std::string_view codex_folder = "/Users/ana/app";

// A threads database at `path` with the given columns and INSERT values.
void make_threads_db(const fs::path& path, std::string_view columns,
                     const std::vector<std::string>& rows) {
  platform::sqlite::Options options;
  Result<platform::sqlite::Connection> db = platform::sqlite::Connection::open(path, options);
  // A failed ASSERT leaves only this helper; the calling test runs on with the store as it is
  // then.
  ASSERT_TRUE(db.has_value()) << db.error();
  // The column list goes into the statement as given, so each test decides which columns its table
  // has.
  ASSERT_TRUE(db->exec("CREATE TABLE threads(" + std::string(columns) + ")").has_value());
  for (const std::string& row : rows) {
    // The INSERT names no columns, so each row must give one value per column in the table's
    // order: nine for full_columns.
    const Status inserted = db->exec("INSERT INTO threads VALUES (" + row + ")");
    ASSERT_TRUE(inserted.has_value()) << inserted.error() << " in " << row;
  }
}

// Declared without types, so every value keeps the storage class it is inserted
// with (a typed column would turn the text '1700000000' into an integer).
constexpr std::string_view full_columns =
    "id, cwd, archived, updated_at, updated_at_ms, name, title, preview, first_user_message";

// The number must be decimal and fit in 32 unsigned bits: 4294967295 is accepted, one more is
// passed over. Text order would put 5 above 12. The +3 file would lose to 12 either way, so this
// test does not settle whether a plus sign is read.
TEST(sessions_codex, database_with_the_greatest_number) {
  test_support::TempDir dir;
  for (const char* name : {"state_5.sqlite", "state_12.sqlite", "state_+3.sqlite", "state_.sqlite",
                           "state_-1.sqlite", "state_+.sqlite", "state_4294967296.sqlite",
                           "state_9x.sqlite", "state_99.sqlite-wal", "other_100.sqlite"}) {
    // The files are empty, so the choice is made from the names alone without opening a database.
    test_support::write_file(dir.file(name), "");
  }
  EXPECT_EQ(codex_database(dir.path()), dir.file("state_12.sqlite"));  // numeric, not text order
  test_support::write_file(dir.file("state_4294967295.sqlite"), "");
  EXPECT_EQ(codex_database(dir.path()), dir.file("state_4294967295.sqlite"));
  EXPECT_FALSE(codex_database(dir.file("missing")).has_value());
}

// Each row tests one rule. A positive updated_at_ms wins over updated_at; NULL or 0 there means
// absent. updated_at counts as seconds when small, so 1700000000 is multiplied by 1000, but
// 100000000000 is already taken as milliseconds. The title comes from the first usable column: a
// blank name gives way to title, and with the others NULL the first user message is used. Archived
// rows, blank folders and invalid ids are left out.
TEST(sessions_codex, thread_rows) {
  test_support::TempDir dir;
  make_threads_db(
      dir.file("state_2.sqlite"), full_columns,
      {
          // id, cwd, archived, updated_at, updated_at_ms, name, title, preview, first
          "'thread-seconds', '/Users/ana/app', 0, 1700000000, NULL, 'Named', 't', 'p', 'f'",
          "'thread-millis', '/Users/ana/app', NULL, 100000000000, 0, '  ', 'The  title', 'p', 'f'",
          "'thread-ms-column', '/Users/ana/app', 0, 5, 1700000000999, NULL, NULL, NULL, 'first "
          "msg'",
          "'thread-no-time', '/Users/ana/app', 0, NULL, NULL, NULL, NULL, NULL, NULL",
          "'thread-archived', '/Users/ana/app', 1, 1, 1, 'x', NULL, NULL, NULL",
          "'thread-no-cwd', '  ', 0, 1, 1, 'x', NULL, NULL, NULL",
          "'bad_id_here', '/Users/ana/app', 0, 1, 1, 'x', NULL, NULL, NULL",
          "'thread-text-time', '/Users/ana/app', 0, '1700000000', NULL, 7, NULL, NULL, NULL",
      });
  struct Want {
    std::string id;
    std::string title;
    std::int64_t updated_ms;
  };
  // Five of the eight rows remain, in the order they were inserted. Their times neither rise nor
  // fall steadily, so this also shows that the rows are not sorted by time.
  const std::vector<Want> want = {
      {"thread-seconds", "Named", 1'700'000'000'000},
      {"thread-millis", "The title", 100'000'000'000},
      {"thread-ms-column", "first msg", 1'700'000'000'999},
      {"thread-no-time", "Untitled chat", 0},
      // A text time and an integer name are not the listed types: both absent.
      {"thread-text-time", "Untitled chat", 0},
  };
  const std::vector<AgentSession> chats = codex_threads(dir.path(), std::nullopt);
  // The loop indexes chats by the positions of want, so the sizes must agree first.
  ASSERT_EQ(chats.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(chats[i].id, want[i].id);
    EXPECT_EQ(chats[i].title, want[i].title);
    EXPECT_EQ(chats[i].updated_ms, want[i].updated_ms);
    EXPECT_EQ(chats[i].folder, codex_folder);
    EXPECT_EQ(chats[i].connector.kind, tool::ConnectorKind::codex);
  }

  // Given an id, only that thread is returned. An archived thread stays hidden even when it is
  // asked for by id.
  const std::vector<AgentSession> one = codex_threads(dir.path(), "thread-millis");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, "thread-millis");
  EXPECT_TRUE(codex_threads(dir.path(), "thread-archived").empty());
}

// Only id and cwd are present. SQLite rejects a query that refers to a column the table lacks, so
// the reader has to treat the others as absent values rather than lose the row.
TEST(sessions_codex, table_without_optional_columns) {
  test_support::TempDir dir;
  // No archived column: nothing is archived; no title columns: untitled.
  make_threads_db(dir.file("state_1.sqlite"), "id TEXT, cwd TEXT",
                  {"'thread-plain', '/Users/ana/app'"});
  const std::vector<AgentSession> chats = codex_threads(dir.path(), std::nullopt);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].title, "Untitled chat");
  // With neither time column the time is 0, the same as for a row whose times are NULL.
  EXPECT_EQ(chats[0].updated_ms, 0);
}

// Two different failures end alike, in an empty list: a file that is not SQLite at all, and a
// valid database without a threads table.
TEST(sessions_codex, unusable_databases_give_no_rows) {
  test_support::TempDir dir;
  test_support::write_file(dir.file("state_1.sqlite"), "this is not a database file at all....");
  EXPECT_TRUE(codex_threads(dir.path(), std::nullopt).empty());

  test_support::TempDir other;
  make_threads_db(other.file("state_1.sqlite"), "id TEXT", {});
  platform::sqlite::Options options;
  auto db = platform::sqlite::Connection::open(other.file("state_1.sqlite"), options);
  ASSERT_TRUE(db.has_value());
  // Creating the table and dropping it again leaves a real database file, so this case reaches the
  // missing table rather than failing on the file format.
  ASSERT_TRUE(db->exec("DROP TABLE threads").has_value());
  EXPECT_TRUE(codex_threads(other.path(), std::nullopt).empty());
}

// The folder's file names are compared before and after a read, which would reveal a journal,
// write-ahead log or shared-memory file left beside the database.
TEST(sessions_codex, reading_never_creates_or_changes_the_store) {
  test_support::TempDir dir;
  make_threads_db(dir.file("state_3.sqlite"), full_columns, {});
  std::set<std::string> names_before;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names_before.insert(entry.path().filename().string());
  }
  (void)codex_threads(dir.path(), std::nullopt);
  std::set<std::string> names_after;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names_after.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names_before, names_after);
}

// The time in the name is the same for every file, so order in these tests comes only from the
// modification time given to write_at.
fs::path rollout_path(const fs::path& dir, std::string_view id) {
  return dir / ("rollout-2025-01-01T10-00-00-" + std::string(id) + ".jsonl");
}

// A title is the first usable user text from either an event or a response item; assistant text
// and tagged text are passed over. Without one the chat is still listed, as untitled. Without a
// valid id and folder there is no chat, and the first meta record is final: a valid second one
// does not make up for a bad first.
TEST(sessions_codex, rollout_files) {
  test_support::TempDir dir;
  const fs::path day = dir.path() / "2025" / "01" / "01";
  struct Case {
    std::string id;
    std::vector<std::string> lines;
    std::optional<std::string> title;  // absent: no chat
  };
  const Case cases[] = {
      {"rollout-event-title",
       {codex_meta("rollout-event-title", codex_folder), codex_event_user("<environment_context>"),
        codex_event_user("  fix   it  ")},
       "fix it"},
      {"rollout-item-title",
       {codex_meta("rollout-item-title", codex_folder),
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":"no"}})",
        codex_item_user("from item")},
       "from item"},
      {"rollout-untitled", {codex_meta("rollout-untitled", codex_folder)}, "Untitled chat"},
      {"rollout-first-meta-decides",
       {codex_meta("bad_id", codex_folder), codex_meta("rollout-first-meta-decides", codex_folder)},
       std::nullopt},
      {"rollout-no-meta", {codex_event_user("hello")}, std::nullopt},
      {"rollout-meta-no-cwd",
       {R"({"type":"session_meta","payload":{"id":"rollout-meta-no-cwd"}})"},
       std::nullopt},
  };
  std::int64_t time = 10'000;
  // Each file is 100 ms older than the one before, 9'900, 9'800 and so on, so newest first is the
  // same as the order of the cases.
  for (const Case& c : cases) write_at(rollout_path(day, c.id), c.lines, time -= 100);
  const std::vector<AgentSession> chats = codex_rollouts(dir.path(), std::nullopt);
  std::size_t next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Cases without a title expect no chat, so next stays where it is and the following case is
    // matched with the same position.
    if (!c.title) continue;
    ASSERT_LT(next, chats.size());
    EXPECT_EQ(chats[next].id, c.id);
    EXPECT_EQ(chats[next].title, *c.title);
    EXPECT_EQ(chats[next].folder, codex_folder);
    ++next;
  }
  // Catches extra chats at the end, which the loop would not reach.
  EXPECT_EQ(next, chats.size());
}

// Files up to four folders below the root are read. The one five down is newer than the one four
// down, so it is missing because of its depth, not its age.
TEST(sessions_codex, rollout_walk_depth_and_id_filter) {
  test_support::TempDir dir;
  const fs::path four = dir.path() / "a" / "b" / "c" / "d";
  const fs::path five = four / "e";
  write_at(rollout_path(four, "deep-four"), {codex_meta("deep-four", codex_folder)}, 2'000);
  write_at(rollout_path(five, "deep-five"), {codex_meta("deep-five", codex_folder)}, 3'000);
  // Carries the same chat id inside, but its name has more text after the id. That difference
  // separates the two searches below.
  write_at(dir.path() / "rollout-x-deep-four-extra.jsonl", {codex_meta("deep-four", codex_folder)},
           4'000);
  write_at(dir.path() / "notes-deep-four.jsonl", {codex_meta("deep-four", codex_folder)}, 4'000);

  std::vector<std::string> ids;
  for (const AgentSession& chat : codex_rollouts(dir.path(), std::nullopt)) ids.push_back(chat.id);
  // The file with "extra" after the id is a rollout file of the same chat; five
  // levels down is too deep; a name without "rollout-" is no rollout file.
  EXPECT_EQ(ids, (std::vector<std::string>{"deep-four", "deep-four"}));

  // The id filter works on the end of the file name, not on the id inside the file. The time 2'000
  // proves that the file four levels down was the one found.
  const std::vector<AgentSession> by_id = codex_rollouts(dir.path(), "deep-four");
  ASSERT_EQ(by_id.size(), 1u);  // only the name ending "-deep-four.jsonl"
  EXPECT_EQ(by_id[0].updated_ms, 2'000);
}

// The loop's end is inclusive and so makes 401 files, one more than the limit. Their times are 1
// ms apart, which leaves no ties and makes chat 0 the one dropped.
TEST(sessions_codex, at_most_400_rollout_files_newest_first) {
  test_support::TempDir dir;
  for (int i = 0; i <= 400; ++i) {
    const std::string id = chat_id(i);
    write_at(rollout_path(dir.path() / "day", id), {codex_meta(id, codex_folder)}, 1'000'000 + i);
  }
  const std::vector<AgentSession> chats = codex_rollouts(dir.path(), std::nullopt);
  ASSERT_EQ(chats.size(), 400u);
  EXPECT_EQ(chats.front().id, chat_id(400));
  EXPECT_EQ(chats.back().id, chat_id(1));  // the oldest, chat 0, is not read
}

// The folder is asked for with a trailing slash, while the database holds it without one and one
// rollout file with one; all must match. The other-folder row must not appear.
TEST(sessions_codex, sessions_of_a_folder_database_first) {
  test_support::TempDir home;
  make_threads_db(home.file("state_1.sqlite"), full_columns,
                  {"'both-places', '/Users/ana/app', 0, NULL, 500, 'db', NULL, NULL, NULL",
                   "'archived-one', '/Users/ana/app', 1, NULL, 500, 'db', NULL, NULL, NULL",
                   "'other-folder', '/Users/ana/other', 0, NULL, 500, 'db', NULL, NULL, NULL"});
  const fs::path day = home.path() / "sessions" / "2025" / "01" / "01";
  write_at(rollout_path(day, "both-places"), {codex_meta("both-places", "/Users/ana/app/")}, 900);
  write_at(rollout_path(day, "archived-one"), {codex_meta("archived-one", codex_folder)}, 800);

  std::vector<std::string> got;
  for (const AgentSession& chat : codex_sessions(home.path(), "/Users/ana/app/")) {
    // Joining the time to the id tells the database's entry from the rollout file's for the same
    // chat. Time 500 comes before 900, so database rows lead whatever their age.
    got.push_back(chat.id + "@" + std::to_string(chat.updated_ms));
  }
  // Listed twice (the listing across agents removes the repetition); the
  // archived row's rollout file still gives its chat.
  EXPECT_EQ(got,
            (std::vector<std::string>{"both-places@500", "both-places@900", "archived-one@800"}));
  // Without a folder, the two unarchived rows and the two rollout files make four.
  EXPECT_EQ(codex_sessions(home.path(), std::nullopt).size(), 4u);
}

// The answer is the newest chat that was not known before the run and is not the source; if none
// is left, there is no answer.
TEST(sessions_codex, new_chat_after_a_run) {
  // Only the id and the time vary, since the choice rests on these two.
  const auto chat = [](std::string id, std::int64_t ms) {
    return AgentSession{.connector = {tool::ConnectorKind::codex},
                        .id = std::move(id),
                        .title = "t",
                        .folder = "/f",
                        .updated_ms = ms};
  };
  const std::set<std::string> known = {"known-chat-1"};
  EXPECT_FALSE(
      new_codex_chat({chat("known-chat-1", 9), chat("source-chat", 10)}, known, "source-chat")
          .has_value());
  // The source has the latest time, 99, and is not in the known set, so it has to be ruled out by
  // its own id. Of the two left, 7 beats 5.
  EXPECT_EQ(
      new_codex_chat({chat("new-chat-aaa", 5), chat("new-chat-bbb", 7), chat("source-chat", 99)},
                     known, "source-chat"),
      "new-chat-bbb");
  // Equal times: the later in the list.
  EXPECT_EQ(new_codex_chat({chat("new-chat-aaa", 7), chat("new-chat-bbb", 7)}, known, "x"),
            "new-chat-bbb");
}

}  // namespace
}  // namespace lumivar::sessions
