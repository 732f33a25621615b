// Listing and looking up chats across the three agents' fixture stores, and
// the command's removal of meeting copies.
#include "lumivar/sessions/listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumivar/sessions/claude.h"
#include "lumivar/sessions/commands.h"
#include "lumivar/sessions/fixtures.h"
#include "platform/sqlite/sqlite.h"
#include "support/files.h"

namespace lumivar::sessions {
namespace {
namespace fs = std::filesystem;
using namespace fixtures;

// Builds Claude Code, Pi and Codex stores under one temporary root and checks what list,
// agent_sessions, find and claude_file return for them. The fixture's constructor fills stores_
// with the paths, the helpers write chats there with chosen times, and the functions under test
// get the same stores_. A chat's recorded folder, its place on disk and its time are set
// separately, so a test can make them disagree and show which one decides.
constexpr std::string_view app = "/Users/ana/app";
constexpr std::string_view other = "/Users/ana/other";

class Fixture : public ::testing::Test {
 protected:
  Fixture() {
    stores_.claude_projects = root_.path() / "claude" / "projects";
    stores_.codex_home = root_.path() / "codex";
    stores_.pi_sessions = root_.path() / "pi" / "sessions";
    stores_.work_dir = root_.path() / "home" / ".brisvale" / "lumivar";
    // The database open in threads() needs this folder to exist, as SQLite creates the file but
    // not its parent folders. The other stores get theirs from write_at.
    fs::create_directories(stores_.codex_home);
  }

  std::string work_folder() const { return stores_.work_dir->string(); }

  // A Claude Code chat of `folder` kept in the project folder named `project`
  // (the folder's own by default).
  void claude(std::string_view chat, std::string_view cwd, std::int64_t ms,
              std::optional<std::string> project = std::nullopt) {
    // Passing `project` puts the file in a folder whose name does not match the recorded cwd, as
    // after a rename.
    const std::string dir = project ? *project : project_folder_name(cwd);
    write_at(stores_.claude_projects / dir / (std::string(chat) + ".jsonl"),
             {claude_user(cwd, "question " + std::string(chat))}, ms);
  }
  // A `header_id` makes the id inside the file differ from the one in its name; left empty, both
  // are `chat`. The project folder is the same for every cwd, so only the header tells where a
  // chat belongs.
  void pi(std::string_view chat, std::string_view cwd, std::int64_t ms,
          std::string_view header_id = "") {
    write_at(stores_.pi_sessions / "--Users-ana--" / ("2025_" + std::string(chat) + ".jsonl"),
             {pi_header(header_id.empty() ? chat : header_id, cwd), pi_user("pi question")}, ms);
  }
  // The date in the path is fixed, so `ms` alone makes one rollout newer than another.
  void rollout(std::string_view chat, std::string_view cwd, std::int64_t ms) {
    write_at(stores_.codex_home / "sessions" / "2025" / "01" / "02" /
                 ("rollout-2025-01-02T00-00-00-" + std::string(chat) + ".jsonl"),
             {codex_meta(chat, cwd), codex_event_user("from rollout")}, ms);
  }
  // Each row is the SQL text of five values in the order of the table's columns. Call it once per
  // test with all rows: a second call would fail at CREATE TABLE, because the file already has the
  // table.
  void threads(const std::vector<std::string>& rows) {
    Result<platform::sqlite::Connection> db =
        platform::sqlite::Connection::open(stores_.codex_home / "state_5.sqlite");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(
        db->exec("CREATE TABLE threads(id, cwd, archived, updated_at_ms, name)").has_value());
    for (const std::string& row : rows) {
      ASSERT_TRUE(db->exec("INSERT INTO threads VALUES (" + row + ")").has_value()) << row;
    }
  }

  // Keeps the order of `chats`, so comparing the result checks the sorting as well as the
  // selection.
  static std::vector<std::string> ids(const std::vector<AgentSession>& chats) {
    std::vector<std::string> out;
    for (const AgentSession& chat : chats) out.push_back(chat.id);
    return out;
  }

  test_support::TempDir root_;
  Stores stores_;
};

using sessions_listing = Fixture;

TEST_F(sessions_listing, newest_hundred_of_a_folder) {
  // Chat i is stamped 10'000 + i, so the highest number is the newest and the hundred kept run
  // from 149 down to 50.
  for (int i = 0; i < 150; ++i) claude(chat_id(i), app, 10'000 + i);
  const std::vector<AgentSession> chats = list(stores_, app);
  ASSERT_EQ(chats.size(), 100u);
  EXPECT_EQ(chats.front().id, chat_id(149));
  EXPECT_EQ(chats.back().id, chat_id(50));
}

TEST_F(sessions_listing, meeting_copies_are_removed_after_the_limit) {
  // The newest hundred of these are 119 down to 20. Removing 119 and 100 leaves 98, and chats 19
  // and 18 do not move up to fill the gap.
  for (int i = 0; i < 120; ++i) claude(chat_id(i), app, 10'000 + i);
  const std::set<std::string> copies = {chat_id(119), chat_id(100), chat_id(5), "not-listed-id"};
  const std::vector<AgentSession> chats = agent_sessions(stores_, std::string(app), copies);
  // chat 5 is beyond the newest 100 anyway: 100 - 2.
  ASSERT_EQ(chats.size(), 98u);
  for (const AgentSession& chat : chats) EXPECT_FALSE(copies.contains(chat.id)) << chat.id;
}

TEST_F(sessions_listing, merges_agents_newest_first_one_per_agent_and_id) {
  claude("shared-id-1", app, 3'000);
  pi("shared-id-1", app, 3'000);  // same id, other agent: listed too
  threads({"'codex-dup-a', '/Users/ana/app', 0, 500, 'db title'",
           "'codex-dup-b', '/Users/ana/app', 0, 900, 'db title'"});
  rollout("codex-dup-a", app, 700);  // newer than its row: the rollout entry wins
  rollout("codex-dup-b", app, 900);  // equal: the row wins
  const std::vector<AgentSession> chats = list(stores_, app);
  // Six entries were written. Each Codex pair shares an id and becomes one chat, while the Claude
  // and Pi chats with equal ids both stay.
  ASSERT_EQ(chats.size(), 4u);
  EXPECT_EQ(chats[0].connector.kind, tool::ConnectorKind::claude);  // equal times: Claude first
  EXPECT_EQ(chats[1].connector.kind, tool::ConnectorKind::pi);
  EXPECT_EQ(chats[0].id, chats[1].id);
  EXPECT_EQ(chats[2].id, "codex-dup-b");
  // The title shows which source won, since the row and the rollout carry the same id and, here,
  // the same time.
  EXPECT_EQ(chats[2].title, "db title");
  EXPECT_EQ(chats[3].id, "codex-dup-a");
  EXPECT_EQ(chats[3].title, "from rollout");
  EXPECT_EQ(chats[3].updated_ms, 700);
}

TEST_F(sessions_listing, own_project_folder_alone_when_it_exists) {
  claude("in-own-folder", app, 2'000);
  claude("kept-elsewhere", app, 3'000, "-renamed-project");
  // The chat kept elsewhere is newer and records the same cwd, yet it is left out because app has
  // a project folder of its own.
  EXPECT_EQ(ids(list(stores_, app)), (std::vector<std::string>{"in-own-folder"}));

  // Without its own project folder every project folder is read; the recorded
  // folder decides.
  claude("other-chat-1", other, 4'000);
  // Now the folder of `other` is read too; its chat is the newest at 4'000 but is dropped for its
  // recorded cwd.
  fs::remove_all(stores_.claude_projects / project_folder_name(app));
  EXPECT_EQ(ids(list(stores_, app)), (std::vector<std::string>{"kept-elsewhere"}));
}

TEST_F(sessions_listing, all_folders_except_the_work_folder) {
  claude("app-chat-1", app, 1'000);
  claude("work-chat-1", work_folder(), 5'000);
  // A folder below the work folder is left out like the work folder itself.
  pi("pi-work-chat", work_folder() + "/meetings/m1", 6'000);
  pi("pi-other-chat", other, 4'000);
  // With this row each agent has a work chat, at 5'000, 6'000 and 7'000, all newer than the two
  // chats that may be listed.
  threads({"'codex-work-1', '" + work_folder() + "', 0, 7000, 'w'"});
  // Files directly in the stores' top folders belong to no project.
  write_at(stores_.claude_projects / "loose-claude.jsonl", {claude_user(app, "x")}, 9'000);
  // At 9'000 the loose files would come first if they were read.
  write_at(stores_.pi_sessions / "2025_loose-pi-chat.jsonl",
           {pi_header("loose-pi-chat", app), pi_user("x")}, 9'000);
  EXPECT_EQ(ids(list(stores_, std::nullopt)),
            (std::vector<std::string>{"pi-other-chat", "app-chat-1"}));
}

TEST_F(sessions_listing, file_limit_counts_files_read_not_chats_kept) {
  for (int i = 0; i < 400; ++i) claude(chat_id(i), other, 50'000 + i);
  // In each file store 400 newer files of another folder stand before the app's chat, which is the
  // 401st by time. They use up the limit although none of them is kept.
  claude("old-app-claude", app, 1'000, "-moved");  // own project folder missing
  for (int i = 0; i < 400; ++i) pi(chat_id(i), other, 50'000 + i);
  pi("old-app-pi-chat", app, 1'000);
  rollout("old-app-rollout", app, 1'000);
  for (int i = 0; i < 400; ++i) rollout(chat_id(i), other, 50'000 + i);
  // As old as the three chats that are missed, so its age is not what decides.
  threads({"'old-app-thread', '/Users/ana/app', 0, 1000, 'row'"});
  // Only the database is read whole.
  EXPECT_EQ(ids(list(stores_, app)), (std::vector<std::string>{"old-app-thread"}));
}

TEST_F(sessions_listing, find_by_connector_id_and_folder) {
  claude("claude-chat-1", app, 1'000);
  // Found by its id although app has a project folder of its own, whereas list would pass it over
  // in that case.
  claude("claude-moved-1", app, 1'000, "-old-name");
  claude("claude-other-1", other, 1'000, project_folder_name(app));  // in app's folder, cwd other
  // The archived row does not hide the chat, which is still found through its rollout. The other
  // row names a different folder and overrules its rollout, even though that file is newer.
  threads({"'codex-archived', '/Users/ana/app', 1, 1000, 'a'",
           "'codex-elsewhere', '/Users/ana/other', 0, 1000, 'b'"});
  rollout("codex-archived", app, 2'000);
  rollout("codex-elsewhere", app, 2'000);
  rollout("codex-only-file", app, 2'000);
  pi("pi-chat-0001", app, 1'000);
  // The file name carries the id asked for but the header another one, so the lookup must come
  // back empty.
  pi("pi-mismatch-1", app, 1'000, "pi-another-id");

  struct Case {
    tool::ConnectorKind kind;
    std::string id;
    std::string folder;
    bool found;
  };
  // The first case adds a trailing slash to the folder, which must not prevent the match.
  const Case cases[] = {
      {tool::ConnectorKind::claude, "claude-chat-1", std::string(app) + "/", true},
      {tool::ConnectorKind::claude, "claude-moved-1", std::string(app), true},
      {tool::ConnectorKind::claude, "claude-other-1", std::string(app), false},
      {tool::ConnectorKind::claude, "claude-chat-1", std::string(other), false},
      {tool::ConnectorKind::claude, "claude-missing", std::string(app), false},
      {tool::ConnectorKind::codex, "claude-chat-1", std::string(app), false},    // wrong agent
      {tool::ConnectorKind::codex, "codex-archived", std::string(app), true},    // from its file
      {tool::ConnectorKind::codex, "codex-elsewhere", std::string(app), false},  // row decides
      {tool::ConnectorKind::codex, "codex-only-file", std::string(app), true},
      {tool::ConnectorKind::pi, "pi-chat-0001", std::string(app), true},
      {tool::ConnectorKind::pi, "pi-mismatch-1", std::string(app), false},
      {tool::ConnectorKind::pi, "chat-7", std::string(app), false},  // 6 bytes
      {tool::ConnectorKind::claude, "claude_chat_1", std::string(app), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " in " + c.folder);
    const std::optional<AgentSession> chat = find(stores_, {c.kind}, c.id, c.folder);
    ASSERT_EQ(chat.has_value(), c.found);
    // The cases expected to find nothing get this far with an empty optional.
    if (chat) {
      EXPECT_EQ(chat->id, c.id);
      EXPECT_EQ(chat->connector.kind, c.kind);
    }
  }
}

TEST_F(sessions_listing, invalid_ids_read_nothing) {
  // An id that climbs out of the projects folder must not reach the disk.
  write_at(root_.path() / "claude" / "escaped.jsonl", {claude_user(app, "x")}, 1'000);
  EXPECT_FALSE(find(stores_, {tool::ConnectorKind::claude}, "../escaped", app).has_value());
  // claude_file is given the id directly, so the refusal has to hold here as well as in find.
  EXPECT_FALSE(claude_file(stores_, "../escaped", app).has_value());
}

TEST_F(sessions_listing, claude_file_only_for_confirmed_chats) {
  claude("claude-chat-1", app, 1'000);
  claude("claude-work-1", work_folder(), 1'000);
  EXPECT_EQ(claude_file(stores_, "claude-chat-1", app),
            stores_.claude_projects / project_folder_name(app) / "claude-chat-1.jsonl");
  // The chat exists and its folder matches; it is refused for lying in the work folder.
  EXPECT_FALSE(claude_file(stores_, "claude-work-1", work_folder()).has_value());
  EXPECT_FALSE(claude_file(stores_, "claude-chat-1", other).has_value());
}

}  // namespace
}  // namespace lumivar::sessions
