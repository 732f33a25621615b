// Which chat a new tab of a mode folder continues, over a real connected-folder
// store and fixture chat stores: the attached chat, its remembered meeting
// copy, a new copy (remembered before the answer for Claude Code and Pi, left
// to the watcher for Codex), or none left.
#include "lumivar/sessions/resume.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "lumivar/sessions/attached_fixture.h"
#include "mode_files/storage/connection.h"
#include "rag/lifecycle.h"

namespace lumivar::sessions {
namespace {

namespace agent_session = mode_files::agent_session;
using attached_test::AttachedStore;
using attached_test::p1;
using attached_test::source;
using mode_files_test::store_exec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view copy = "copy-chat-001";

// The answer in short text: "unattached", "gone", "d1 resume <id>",
// "d1 fork <from>", "d1 fork-as <from> <id>", each chat form followed by the
// agent's program name.
std::string text(const Resume& resume) {
  if (std::holds_alternative<Resume::Unattached>(resume.form)) return "unattached";
  if (resume.is_gone()) return "gone";
  const Resume::Chat& chat = *resume.chat();
  std::string start;
  if (const auto* r = std::get_if<tool::Resume>(&chat.start)) start = "resume " + r->id;
  if (const auto* f = std::get_if<tool::Fork>(&chat.start)) start = "fork " + f->from;
  if (const auto* f = std::get_if<tool::ForkAs>(&chat.start)) {
    start = "fork-as " + f->from + " " + f->id;
  }
  return chat.directory_id + " " + start + " " + std::string(tool::program_name(chat.connector));
}

bool is_v4_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

class sessions_resume : public AttachedStore {
 protected:
  void SetUp() override {
    AttachedStore::SetUp();
    connect("d1", "m1", std::string(p1));
    connect("d2", "m1", "/work/p2");
    connect("d3", "m2", std::string(p1));
  }

  // Attaches `source` of `agent` to d1, with a remembered copy when given.
  static void attach(std::string_view agent, bool fork,
                     std::optional<std::string_view> remembered = std::nullopt) {
    ASSERT_TRUE(agent_session::attach("d1", agent, source, "A chat", fork).has_value());
    if (remembered) {
      ASSERT_TRUE(agent_session::set_copy("d1", *remembered).has_value());
    }
  }
  // A chat `id` of `agent` held in the tab's folder.
  void chat(std::string_view agent, std::string_view id) {
    if (agent == "claude") claude_chat(id, p1);
    if (agent == "pi") pi_chat(id, p1);
    if (agent == "codex") codex_chat(id, p1);
  }
};

TEST_F(sessions_resume, the_continued_chat_follows_the_attachment_and_what_still_exists) {
  struct Case {
    std::string name;
    std::string agent;
    bool fork;
    bool remembered;     // a copy id is remembered
    bool copy_exists;    // that copy is in the agent's store
    bool source_exists;  // the attached chat is in the agent's store
    std::string answer;
  };
  const std::string s(source);
  const std::string c(copy);
  const Case cases[] = {
      {"fork off continues the chat itself", "claude", false, false, false, true,
       "d1 resume " + s + " claude"},
      {"fork off ignores a remembered copy", "pi", false, true, true, true,
       "d1 resume " + s + " pi"},
      {"fork off with the chat deleted", "codex", false, false, false, false, "gone"},
      {"a remembered copy that exists", "claude", true, true, true, true,
       "d1 resume " + c + " claude"},
      {"the copy outlives its source", "codex", true, true, true, false,
       "d1 resume " + c + " codex"},
      {"Codex forks anew when the copy is gone", "codex", true, true, false, true,
       "d1 fork " + s + " codex"},
      {"Codex forks when nothing is remembered", "codex", true, false, false, true,
       "d1 fork " + s + " codex"},
      {"copy and source both gone", "claude", true, true, false, false, "gone"},
      {"no copy and no source", "pi", true, false, false, false, "gone"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mode_files_test::clear_mode_file_tables();
    std::filesystem::remove_all(home_.path() / ".claude");
    std::filesystem::remove_all(home_.path() / ".codex");
    std::filesystem::remove_all(home_.path() / ".pi");
    connect("d1", "m1", std::string(p1));
    attach(k.agent, k.fork, k.remembered ? std::optional(copy) : std::nullopt);
    if (k.copy_exists) chat(k.agent, copy);
    if (k.source_exists) chat(k.agent, source);

    EXPECT_EQ(text(resume_for(stores_, "m1", p1)), k.answer);
    // Nothing new is remembered for these answers.
    EXPECT_EQ(stored("d1")->copy_id, k.remembered ? std::optional<std::string>(c) : std::nullopt);
  }
}

TEST_F(sessions_resume, claude_and_pi_get_a_fresh_copy_remembered_before_the_answer) {
  for (const char* agent : {"claude", "pi"}) {
    SCOPED_TRACE(agent);
    mode_files_test::clear_mode_file_tables();
    connect("d1", "m1", std::string(p1));
    chat(agent, source);
    // The remembered copy is gone from the agent's store.
    attach(agent, true, "gone-copy-0001");

    const Resume first = resume_for(stores_, "m1", p1);
    const auto* fork = first.chat() ? std::get_if<tool::ForkAs>(&first.chat()->start) : nullptr;
    ASSERT_NE(fork, nullptr) << text(first);
    EXPECT_EQ(first.chat()->directory_id, "d1");
    EXPECT_EQ(tool::program_name(first.chat()->connector), agent);
    EXPECT_EQ(fork->from, source);
    EXPECT_TRUE(is_v4_uuid(fork->id)) << fork->id;
    EXPECT_EQ(stored("d1")->copy_id, fork->id);
    EXPECT_THAT(agent_session::meeting_copies(),
                ::testing::UnorderedElementsAre("gone-copy-0001", fork->id));

    // The agent never made that copy: the next tab makes another one.
    const Resume second = resume_for(stores_, "m1", p1);
    const auto* again = second.chat() ? std::get_if<tool::ForkAs>(&second.chat()->start) : nullptr;
    ASSERT_NE(again, nullptr) << text(second);
    EXPECT_NE(again->id, fork->id);
    EXPECT_EQ(stored("d1")->copy_id, again->id);
  }
}

TEST_F(sessions_resume, codex_forks_without_remembering_anything) {
  chat("codex", source);
  attach("codex", true);
  EXPECT_EQ(text(resume_for(stores_, "m1", p1)), "d1 fork " + std::string(source) + " codex");
  EXPECT_EQ(stored("d1")->copy_id, std::nullopt);
  EXPECT_THAT(agent_session::meeting_copies(), IsEmpty());
}

TEST_F(sessions_resume, only_an_attachment_of_the_mode_in_the_tabs_folder_counts) {
  chat("claude", source);
  struct Case {
    std::string mode;
    std::string folder;
    std::string answer;
  };
  const Case cases[] = {
      {"m1", std::string(p1), "d1 resume " + std::string(source) + " claude"},
      // The same folder text once trailing slashes and blanks are set aside.
      {"m1", "  /work/p1/ ", "d1 resume " + std::string(source) + " claude"},
      {"m1", "/work/p2", "unattached"},
      {"m1", "/work/p1/sub", "unattached"},
      // d3 connects the same folder to m2, without an attachment.
      {"m2", std::string(p1), "unattached"},
      {"general", std::string(p1), "unattached"},
  };
  ASSERT_TRUE(agent_session::attach("d1", "claude", source, "A chat", false).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.folder);
    EXPECT_EQ(text(resume_for(stores_, c.mode, c.folder)), c.answer);
  }
}

TEST_F(sessions_resume, an_unknown_agent_text_leaves_nothing_to_continue) {
  chat("claude", source);
  attach("claude", false);
  ASSERT_TRUE(store_exec("UPDATE mode_agent_sessions SET agent = 'gemini'").has_value());
  EXPECT_EQ(text(resume_for(stores_, "m1", p1)), "gone");
}

TEST_F(sessions_resume, a_copy_that_cannot_be_remembered_is_still_used) {
  chat("claude", source);
  attach("claude", true);
  ASSERT_TRUE(store_exec("CREATE TRIGGER test_no_copies BEFORE INSERT ON lumivar_meeting_copies "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                  .has_value());
  const Resume resume = resume_for(stores_, "m1", p1);
  const auto* fork = resume.chat() ? std::get_if<tool::ForkAs>(&resume.chat()->start) : nullptr;
  ASSERT_NE(fork, nullptr) << text(resume);
  EXPECT_TRUE(is_v4_uuid(fork->id));
  EXPECT_THAT(agent_session::meeting_copies(), IsEmpty());
}

TEST_F(sessions_resume, an_unreadable_store_counts_as_no_attachment) {
  chat("claude", source);
  attach("claude", false);
  rag::commands::reset_rag_state();
  const mode_files::storage::NoOpenScope no_open;
  EXPECT_EQ(text(resume_for(stores_, "m1", p1)), "unattached");
}

TEST_F(sessions_resume, the_users_own_stores_are_read_without_being_given) {
  chat("claude", source);
  attach("claude", false);
  EXPECT_EQ(text(resume_for("m1", p1)), "d1 resume " + std::string(source) + " claude");
}

TEST(sessions_copy_id, fresh_ids_are_distinct_version_4_uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_copy_id();
    EXPECT_TRUE(is_v4_uuid(id)) << id;
    EXPECT_TRUE(tool::valid_chat_id(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64U);
}

}  // namespace
}  // namespace lumivar::sessions
