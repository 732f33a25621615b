// Claude Code and pi-coding-agent chat files: project folder names, finding a
// chat file, and what a file gives as a chat.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumivar/sessions/claude.h"
#include "lumivar/sessions/fixtures.h"
#include "lumivar/sessions/json_lines.h"
#include "lumivar/sessions/pi.h"
#include "support/files.h"

namespace lumivar::sessions {
namespace {
namespace fs = std::filesystem;
using namespace fixtures;

constexpr std::string_view app_folder = "/Users/ana/my.app";
const std::string file_id = "0199a7b2-4c1d-7e00";

TEST(sessions_claude, project_folder_name) {
  struct Case {
    std::string folder;
    std::string name;
  };
  const Case cases[] = {
      {"/Users/ana/my.app", "-Users-ana-my-app"},
      {"/a_b c-d/", "-a-b-c-d-"},
      {"/caf\xC3\xA9/\xF0\x9F\x98\x80x", "-caf---x"},  // one "-" per character, not per byte
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(project_folder_name(c.folder), c.name);
  }
}

TEST(sessions_claude, path_prefers_the_folders_own_project_folder) {
  test_support::TempDir dir;
  const fs::path projects = dir.path();
  write_at(projects / "-Users-ana-my-app" / (file_id + ".jsonl"), {"{}"}, 1'000);
  write_at(projects / "elsewhere" / (file_id + ".jsonl"), {"{}"}, 2'000);
  EXPECT_EQ(claude_path(projects, file_id, app_folder),
            projects / "-Users-ana-my-app" / (file_id + ".jsonl"));

  // Another folder's project folder lacks it: the search of all subfolders finds it.
  const std::optional<fs::path> found = claude_path(projects, file_id, "/Users/ana/other");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->filename(), file_id + ".jsonl");

  EXPECT_FALSE(claude_path(projects, "ffffffff-0000", app_folder).has_value());
  EXPECT_FALSE(claude_path(dir.file("missing"), file_id, app_folder).has_value());
  // A file directly in the projects folder is not a chat file of a project.
  write_at(projects / "loose-chat-id.jsonl", {"{}"}, 1'000);
  EXPECT_FALSE(claude_path(projects, "loose-chat-id", "/nowhere").has_value());
}

std::optional<AgentSession> read_claude(const fs::path& file) {
  return claude_session(file, modified_ms(file));
}

TEST(sessions_claude, session_title_sources) {
  test_support::TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"ai title nearest the end wins",
       {claude_user(app_folder, "first question"), claude_ai_title("Old title"),
        claude_ai_title("New   title")},
       "New title"},
      {"first user text without an ai title",
       {R"({"type":"summary","cwd":"/Users/ana/my.app"})", claude_user(app_folder, "<command>x"),
        claude_user(app_folder, "the real question"), claude_last_prompt("later prompt")},
       "the real question"},
      {"meta and sidechain records do not count",
       {claude_user(app_folder, "meta text", R"(,"isMeta":true)"),
        claude_user(app_folder, "side text", R"(,"isSidechain":true)"),
        claude_user(app_folder, "string true counts", R"(,"isMeta":"true")")},
       "string true counts"},
      {"last prompt as the last resort",
       {claude_user(app_folder, "<only-tags/>"), claude_last_prompt("first prompt"),
        claude_last_prompt("second prompt")},
       "second prompt"},
      {"no title source is no chat", {claude_user(app_folder, "   ")}, std::nullopt},
      {"no cwd is no chat", {R"({"type":"user","message":{"content":"hi"}})"}, std::nullopt},
      {"blank cwd is no cwd",
       {R"({"type":"user","cwd":"  ","message":{"content":"hi"}})"},
       std::nullopt},
      {"empty file", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "p" / (file_id + ".jsonl");
    write_at(file, c.lines, 1'234);
    const std::optional<AgentSession> chat = read_claude(file);
    ASSERT_EQ(chat.has_value(), c.title.has_value());
    if (!chat) continue;
    EXPECT_EQ(chat->title, *c.title);
    EXPECT_EQ(chat->connector.kind, tool::ConnectorKind::claude);
    EXPECT_EQ(chat->id, file_id);
    EXPECT_EQ(chat->folder, app_folder);
    EXPECT_EQ(chat->updated_ms, 1'234);
  }
}

TEST(sessions_claude, session_id_comes_from_a_valid_file_name) {
  test_support::TempDir dir;
  const std::vector<std::string> lines = {claude_user(app_folder, "hello")};
  struct Case {
    std::string file_name;
    bool chat;
  };
  const Case cases[] = {
      {"abcdefgh.jsonl", true},   {"abcdefg.jsonl", false}, {"abc_defgh.jsonl", false},
      {"abc.defgh.jsonl", false}, {"abcdefgh", true},  // stem of a name without extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    write_at(dir.file(c.file_name), lines, 1'000);
    EXPECT_EQ(read_claude(dir.file(c.file_name)).has_value(), c.chat);
  }
}

// A file of exactly `size` bytes: a user record, padding records, `mid_title`
// as an ai-title record placed after the head, and `end_title` as an ai-title
// record ending at the file's last byte (no line feed after it).
void write_sized(const fs::path& file, std::size_t size, std::optional<std::string> mid_title,
                 std::optional<std::string> end_title) {
  std::string text = claude_user(app_folder, "first question") + "\n";
  const std::string end = end_title ? claude_ai_title(*end_title) : R"({"type":"x"})";
  while (text.size() + end.size() < size) {
    if (mid_title && text.size() > head_bytes + 1'000) {
      text += claude_ai_title(*mid_title) + "\n";
      mid_title.reset();
      continue;
    }
    const std::size_t left = size - end.size() - text.size();
    const std::size_t n = left > 8'000 ? 4'000 : left;
    // A record of n bytes with its line feed; a few bytes left become empty lines.
    text += n >= 10 ? R"({"p":")" + std::string(n - 9, 'p') + "\"}\n" : std::string(n, '\n');
  }
  text += end;
  test_support::write_file(file, text);
  set_time(file, 1'000);
  ASSERT_EQ(fs::file_size(file), size);
  ASSERT_FALSE(mid_title.has_value());
}

TEST(sessions_claude, tail_is_read_only_beyond_the_head) {
  test_support::TempDir dir;
  const fs::path file = dir.file(file_id + ".jsonl");
  // Exactly the head: the last record lies within the head.
  write_sized(file, head_bytes, std::nullopt, "End title");
  EXPECT_EQ(read_claude(file)->title, "End title");
  // One byte more: the head cuts the last record, which only the tail holds.
  write_sized(file, head_bytes + 1, std::nullopt, "End title");
  EXPECT_EQ(read_claude(file)->title, "End title");
  // A large file: an ai title between the head and the last 64 KiB is never seen.
  write_sized(file, head_bytes + claude_tail_bytes + 20'000, "Middle title", std::nullopt);

  EXPECT_EQ(read_claude(file)->title, "first question");
}

TEST(sessions_pi, session_from_header_and_first_user_message) {
  test_support::TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"header then user message",
       {pi_header(file_id, app_folder),
        R"({"type":"message","message":{"role":"assistant","content":"hi"}})", pi_user("<skip>"),
        pi_user("  what changed  ")},
       "what changed"},
      {"string content",
       {pi_header(file_id, app_folder),
        R"({"type":"message","message":{"role":"user","content":"plain"}})"},
       "plain"},
      {"header must be the first parsed line",
       {R"({"type":"model_change"})", pi_header(file_id, app_folder), pi_user("x")},
       std::nullopt},
      {"unparseable first line is skipped",
       {"garbage", pi_header(file_id, app_folder), pi_user("ok")},
       "ok"},
      {"invalid id", {pi_header("bad_id_value", app_folder), pi_user("x")}, std::nullopt},
      {"no cwd", {R"({"type":"session","id":"0199a7b2-4c1d-7e00"})", pi_user("x")}, std::nullopt},
      {"no user message", {pi_header(file_id, app_folder)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.file("2025-01-01_" + file_id + ".jsonl");
    write_at(file, c.lines, 7'000);
    const std::optional<AgentSession> chat = pi_session(file, 7'000);
    ASSERT_EQ(chat.has_value(), c.title.has_value());
    if (!chat) continue;
    EXPECT_EQ(chat->title, *c.title);
    EXPECT_EQ(chat->connector.kind, tool::ConnectorKind::pi);
    EXPECT_EQ(chat->id, file_id);
    EXPECT_EQ(chat->folder, app_folder);
    EXPECT_EQ(chat->updated_ms, 7'000);
  }
}

}  // namespace
}  // namespace lumivar::sessions
