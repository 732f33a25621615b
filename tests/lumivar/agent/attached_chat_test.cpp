// New tabs in a mode folder with an attached chat, on a real mode-file store and
// the agents' chat stores written below the private home folder: which program
// runs, which chat it continues or copies, the meeting copy the tab records,
// the three notices, and the tabs that do no lookup at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "lumivar/agent/store_fixture.h"
#include "lumivar/sessions/claude.h"
#include "lumivar/sessions/fixtures.h"
#include "mode_files/agent_session.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace as = mode_files::agent_session;
using agent_test::created_id;
using agent_test::has;
using agent_test::json_text;
using agent_test::starts_with_words;

const std::string source_id = "5a1c9e1e-0000-4000-8000-00000000c1a0";

// Answers the sign-in status as signed in, or as `status` says.
std::string claude_status(std::string_view logged_in = "true") {
  return "if [ \"$1\" = auth ]; then printf '%s' '{\"loggedIn\":" + std::string(logged_in) +
         "}'; exit 0; fi";
}
constexpr std::string_view codex_status =
    "if [ \"$1\" = login ]; then echo 'Logged in using ChatGPT'; exit 0; fi";

class AttachedChatTest : public agent_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    folder_ = fs::canonical(work_.path()).string();
    add_folder("d1", "m1", folder_);
    lumivar::agent::set_compaction_wait_for_test(std::chrono::milliseconds(50));
  }

  fs::path claude_project() const {
    return home_.path() / ".claude" / "projects" / lumivar::sessions::project_folder_name(folder_);
  }
  // A saved Claude Code chat of the mode folder.
  void claude_chat(const std::string& id) {
    lumivar::sessions::fixtures::write_at(
        claude_project() / (id + ".jsonl"),
        {lumivar::sessions::fixtures::claude_user(folder_, "Plan the launch")}, 1'000);
  }
  void attach(std::string_view agent, const std::string& id, bool fork) {
    ASSERT_TRUE(as::attach("d1", agent, id, "Plan the launch", fork).has_value());
  }
  // A Claude Code stand-in that also saves a chat under the id it is told to
  // create, as the real program does for a copy.
  void claude_that_saves_copies(std::string_view logged_in = "true") {
    const std::string line = lumivar::sessions::fixtures::claude_user(folder_, "copy");
    stand_in("claude", agent_test::claude_help,
             claude_status(logged_in) +
                 "\nprev=''\nfor a in \"$@\"; do\n"
                 "  if [ \"$prev\" = --session-id ]; then mkdir -p '" +
                 claude_project().string() + "'; printf '%s\\n' '" + line + "' > '" +
                 claude_project().string() + "'/\"$a\".jsonl; fi\n  prev=\"$a\"\ndone");
  }
  std::string create_in_folder(std::string_view connector, std::string_view launch = "") {
    return create(R"("shell":"bash","connector":{"kind":")" + std::string(connector) +
                  R"("},"cwd":)" + json_text(folder_) + R"(,"launch":{"modeId":"m1")" +
                  std::string(launch) + "}");
  }
  std::optional<std::string> remembered_copy() {
    const auto row = as::for_directory("d1");
    if (!row.has_value() || !row->has_value()) return std::nullopt;
    return (*row)->copy_id;
  }

  test_support::TempDir work_{"bv-agent-folder"};
  std::string folder_;
};

TEST_F(AttachedChatTest, an_attached_chat_is_continued_by_its_own_program) {
  claude_that_saves_copies();
  stand_in("codex", agent_test::codex_help, codex_status);
  claude_chat(source_id);
  attach("claude", source_id, false);

  // A Codex tab is asked for; the attached Claude Code chat wins.
  const std::string created = create_in_folder("codex");
  const std::string id = created_id(created);
  ASSERT_FALSE(id.empty()) << created;
  EXPECT_NE(created.find(R"("agent":{"kind":"claude"})"), std::string::npos) << created;
  EXPECT_TRUE(created.ends_with(R"("notice":null})")) << created;
  const std::vector<std::string> args = started_with("claude");
  EXPECT_TRUE(starts_with_words(args, {"--resume", source_id, "--model", "sonnet"}));
  // The continued chat keeps the prompt it had: the snapshot is off.
  EXPECT_EQ(agent_test::after(args, "--system-prompt-snapshot"), "off");
  EXPECT_EQ(state_->copy(id), (lumivar::compact::CopyTab{.directory_id = "d1",
                                                         .session_id = source_id,
                                                         .folder = folder_,
                                                         .is_private = false,
                                                         .agent = tool_test::claude}));
  ASSERT_TRUE(state_->launch(id).has_value());
  EXPECT_EQ(state_->launch(id)->mode_key, "m1\n");
  EXPECT_FALSE(fs::exists(home_.path() / "codex.args"));
}

TEST_F(AttachedChatTest, the_selected_program_starts_fresh_when_the_user_prefers_it) {
  claude_that_saves_copies();
  stand_in("codex", agent_test::codex_help, codex_status);
  claude_chat(source_id);
  attach("claude", source_id, true);

  const std::string id = created_id(create_in_folder("codex", R"(,"preferSelected":true)"));
  ASSERT_FALSE(id.empty());
  const std::vector<std::string> args = started_with("codex");
  EXPECT_TRUE(starts_with_words(args, {"-c", "model_reasoning_effort=medium"})) << args.size();
  EXPECT_FALSE(has(args, "fork"));
  EXPECT_FALSE(state_->copy(id).has_value());
  EXPECT_TRUE(state_->launch(id).has_value());
  // The copy chosen by the lookup stays remembered though this tab does not
  // make it; the next tab that continues the chat finds it missing and makes
  // another.
  EXPECT_TRUE(remembered_copy().has_value());
}

TEST_F(AttachedChatTest, a_forking_attachment_makes_a_copy_that_the_next_tab_continues) {
  claude_that_saves_copies();
  claude_chat(source_id);
  attach("claude", source_id, true);

  const std::string first = created_id(create_in_folder("claude"));
  ASSERT_FALSE(first.empty());
  const std::vector<std::string> args = started_with("claude");
  ASSERT_TRUE(starts_with_words(args, {"--resume", source_id, "--fork-session", "--session-id"}));
  const std::string copy_id = args.at(4);
  EXPECT_EQ(copy_id.size(), 36u);
  // The copy is remembered before the tab starts, and the tab records it.
  EXPECT_EQ(remembered_copy(), copy_id);
  ASSERT_TRUE(state_->copy(first).has_value());
  EXPECT_EQ(state_->copy(first)->session_id, copy_id);

  fs::remove(home_.path() / "claude.args");
  const std::string second = created_id(create_in_folder("claude"));
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(starts_with_words(started_with("claude"), {"--resume", copy_id, "--model"}));
  ASSERT_TRUE(state_->copy(second).has_value());
  EXPECT_EQ(state_->copy(second)->session_id, copy_id);
}

TEST_F(AttachedChatTest, a_gone_chat_starts_a_new_one_and_says_so) {
  claude_that_saves_copies();
  attach("claude", source_id, false);  // no such chat in Claude Code's store

  const std::string created = create_in_folder("claude");
  const std::string id = created_id(created);
  ASSERT_FALSE(id.empty()) << created;
  EXPECT_TRUE(created.ends_with(
      R"("notice":"The chat attached to this mode no longer exists, so a new one started."})"))
      << created;
  EXPECT_TRUE(starts_with_words(started_with("claude"), {"--model", "sonnet"}));
  EXPECT_FALSE(state_->copy(id).has_value());
  EXPECT_TRUE(state_->launch(id).has_value());
}

TEST_F(AttachedChatTest, a_copy_still_being_compacted_gives_a_fresh_chat) {
  claude_that_saves_copies();
  claude_chat(source_id);
  attach("claude", source_id, false);
  ASSERT_NE(state_->compactions()->begin(source_id), nullptr);

  const std::string created = create_in_folder("claude");
  const std::string id = created_id(created);
  ASSERT_FALSE(id.empty()) << created;
  EXPECT_TRUE(created.ends_with(
      R"("notice":"Last meeting's chat is still being summarized, so a fresh chat started."})"))
      << created;
  const std::vector<std::string> args = started_with("claude");
  EXPECT_FALSE(has(args, "--resume"));
  EXPECT_FALSE(has(args, "--system-prompt-snapshot"));
  EXPECT_FALSE(state_->copy(id).has_value());
  EXPECT_TRUE(state_->launch(id).has_value());
}

TEST_F(AttachedChatTest, a_compaction_that_ends_within_the_wait_lets_the_tab_continue) {
  lumivar::agent::set_compaction_wait_for_test(std::chrono::seconds(30));
  claude_that_saves_copies();
  claude_chat(source_id);
  attach("claude", source_id, false);
  ASSERT_NE(state_->compactions()->begin(source_id), nullptr);

  std::future<std::string> created =
      std::async(std::launch::async, [&] { return create_in_folder("claude"); });
  state_->compactions()->finish(source_id);
  const std::string id = created_id(created.get());
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(starts_with_words(started_with("claude"), {"--resume", source_id}));
  EXPECT_TRUE(state_->copy(id).has_value());
}

TEST_F(AttachedChatTest, a_signed_out_program_leaves_a_plain_shell_in_the_folder) {
  claude_that_saves_copies("false");
  claude_chat(source_id);
  attach("claude", source_id, false);

  const std::string created = create_in_folder("claude");
  const std::string id = created_id(created);
  ASSERT_FALSE(id.empty()) << created;
  EXPECT_NE(created.find(R"("agent":null,"cwd":)" + json_text(folder_)), std::string::npos)
      << created;
  EXPECT_TRUE(created.ends_with(
      R"("notice":"Claude Code isn't signed in. Choose it in the agent menu to sign in."})"))
      << created;
  EXPECT_FALSE(state_->launch(id).has_value());
  EXPECT_FALSE(state_->copy(id).has_value());
  std::shared_ptr<lumivar::term::Session> tab = state_->get(id).value();
  ASSERT_TRUE(tab->write("echo S=$((3+4))\r").has_value());
  EXPECT_TRUE(tool_test::eventually(
      [&] { return tab->recent_output(4096).find("S=7") != std::string::npos; }));
  EXPECT_FALSE(fs::exists(home_.path() / "claude.args"));
}

TEST_F(AttachedChatTest, tabs_without_a_folder_or_a_mode_do_no_lookup) {
  claude_that_saves_copies();
  // The home folder itself is a folder of the mode with an attached chat.
  const std::string home = fs::canonical(home_.path()).string();
  add_folder("d-home", "m1", home, 2);
  lumivar::sessions::fixtures::write_at(
      home_.path() / ".claude" / "projects" / lumivar::sessions::project_folder_name(home) /
          (source_id + ".jsonl"),
      {lumivar::sessions::fixtures::claude_user(home, "Plan")}, 1'000);
  ASSERT_TRUE(as::attach("d-home", "claude", source_id, "Plan", false).has_value());
  claude_chat(source_id);
  attach("claude", source_id, false);

  struct Case {
    std::string keys;
  };
  const Case cases[] = {
      // A private tab, even with a mode.
      {R"("connector":{"kind":"claude"},"launch":{"modeId":"m1"})"},
      // A folder tab without a mode.
      {R"("connector":{"kind":"claude"},"cwd":)" + json_text(folder_) + R"(,"launch":{})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    fs::remove(home_.path() / "claude.args");
    const std::string id = created_id(create(R"("shell":"bash",)" + c.keys));
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(has(started_with("claude"), "--resume"));
    EXPECT_FALSE(state_->copy(id).has_value());
  }
}

TEST_F(AttachedChatTest, a_codex_copy_is_learned_after_the_tab_starts) {
  const fs::path day = home_.path() / ".codex" / "sessions" / "2025" / "01" / "01";
  const std::string copy_id = "7c0d3e55-0000-4000-8000-0000000c0de5";
  auto rollout = [&](const std::string& id) {
    return day / ("rollout-2025-01-01T10-00-00-" + id + ".jsonl");
  };
  lumivar::sessions::fixtures::write_at(
      rollout(source_id),
      {lumivar::sessions::fixtures::codex_meta(source_id, folder_),
       lumivar::sessions::fixtures::codex_event_user("Plan the launch")},
      1'000);
  // The stand-in makes the copy as Codex does, under an id of its own.
  const std::string copy_line = lumivar::sessions::fixtures::codex_meta(copy_id, folder_);
  stand_in("codex", agent_test::codex_help,
           std::string(codex_status) + "\nif [ \"$1\" = fork ]; then printf '%s\\n' '" + copy_line +
               "' > '" + rollout(copy_id).string() + "'; fi");
  attach("codex", source_id, true);

  const std::string id = created_id(create_in_folder("codex"));
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(starts_with_words(started_with("codex"), {"fork", source_id}));
  // Codex picks the copy's id, so the tab records no copy of its own.
  EXPECT_FALSE(state_->copy(id).has_value());
  EXPECT_TRUE(state_->launch(id).has_value());
  EXPECT_TRUE(tool_test::eventually([&] { return remembered_copy() == copy_id; }));
}

}  // namespace
