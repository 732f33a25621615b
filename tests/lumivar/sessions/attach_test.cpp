// Attaching a saved chat to a mode folder, removing and listing attachments:
// through the three commands' rows (as the command table holds them) on a real
// connected-folder store, with the chats in fixture stores under a private HOME.
#include "lumivar/sessions/attach.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/sessions/attached_fixture.h"

namespace lumivar::sessions {
namespace {

namespace agent_session = mode_files::agent_session;
using attached_test::AttachedStore;
using attached_test::p1;
using mode_files_test::store_exec;
using mode_files_test::store_int;
using ::testing::ElementsAre;

struct AttachRows {
  static constexpr auto rows = std::tuple{
      ipc::async<"lumivar_attach_session", &lumivar_attach_session>(
          ipc::key("directoryId"), ipc::key("connector"), ipc::key("sessionId"), ipc::key("fork")),
      ipc::async<"lumivar_detach_session", &lumivar_detach_session>(ipc::key("directoryId")),
      ipc::async<"lumivar_attached_sessions", &lumivar_attached_sessions>(ipc::key("directoryIds")),
  };
};
using Rows = ipc::Dispatcher<AttachRows>;

class sessions_attach : public AttachedStore {
 protected:
  void SetUp() override {
    AttachedStore::SetUp();
    runtime_.start();
    connect("d1", "m1", std::string(p1));
    connect("d2", "m1", "/work/p2");
  }

  std::string call(std::string command, std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    const ipc::CallContext context{nullptr, &runtime_};
    EXPECT_TRUE(
        Rows::route(router_test::call(std::move(command), std::move(payload)), reply, context));
    return reply->wait();
  }
  std::string attach(std::string_view dir, std::string_view kind, std::string_view id,
                     bool fork = true) {
    return call("lumivar_attach_session", R"({"directoryId":")" + std::string(dir) +
                                              R"(","connector":{"kind":")" + std::string(kind) +
                                              R"("},"sessionId":")" + std::string(id) +
                                              R"(","fork":)" + (fork ? "true" : "false") + "}");
  }

  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
};

TEST_F(sessions_attach, a_chat_of_the_folder_is_attached_with_the_title_its_store_gives) {
  claude_chat("claude-chat-01", p1);
  pi_chat("pi-chat-0001", p1);
  codex_chat("codex-chat-01", p1);
  struct Case {
    std::string kind;
    std::string id;
    bool fork;
    std::string title;
  };
  const Case cases[] = {
      {"claude", "claude-chat-01", true, "about claude-chat-01"},
      {"pi", "pi-chat-0001", false, "pi question"},
      {"codex", "codex-chat-01", true, "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(attach("d1", c.kind, c.id, c.fork),
              R"(json {"directoryId":"d1","connector":{"kind":")" + c.kind + R"("},"sessionId":")" +
                  c.id + R"(","title":")" + c.title + R"(","fork":)" + (c.fork ? "true" : "false") +
                  "}");
    const auto row = stored("d1");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->agent, c.kind);
    EXPECT_EQ(row->session_id, c.id);
    EXPECT_EQ(row->title, c.title);
    EXPECT_EQ(row->fork, c.fork);
  }
}

TEST_F(sessions_attach, what_cannot_be_attached_is_refused_and_nothing_is_stored) {
  claude_chat("claude-chat-01", p1);
  claude_chat("other-chat-01", "/work/elsewhere");
  const std::string not_in_folder = "reject " + std::string(chat_not_in_folder_text);
  struct Case {
    std::string payload;
    std::string answer;
  };
  const Case cases[] = {
      // An id the chat rules refuse (7 characters) is never looked for.
      {R"({"directoryId":"d1","connector":{"kind":"claude"},"sessionId":"short-1","fork":true})",
       not_in_folder},
      // A chat of another folder, and a chat of another agent.
      {R"({"directoryId":"d1","connector":{"kind":"claude"},"sessionId":"other-chat-01","fork":true})",
       not_in_folder},
      {R"({"directoryId":"d1","connector":{"kind":"codex"},"sessionId":"claude-chat-01","fork":true})",
       not_in_folder},
      {R"({"directoryId":"gone","connector":{"kind":"claude"},"sessionId":"claude-chat-01","fork":true})",
       "reject " + std::string(agent_session::not_connected_text)},
      // "fork" is required.
      {R"({"directoryId":"d1","connector":{"kind":"claude"},"sessionId":"claude-chat-01"})",
       "reject command lumivar_attach_session missing required key fork"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(call("lumivar_attach_session", c.payload), c.answer);
    EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_agent_sessions"), 0);
  }
}

TEST_F(sessions_attach, attaching_again_forgets_the_copy_which_stays_registered) {
  claude_chat("claude-chat-01", p1);
  claude_chat("claude-chat-02", p1);
  ASSERT_THAT(attach("d1", "claude", "claude-chat-01"), ::testing::StartsWith("json "));
  ASSERT_TRUE(agent_session::set_copy("d1", "copy-of-chat-01").has_value());

  for (const char* id : {"claude-chat-01", "claude-chat-02"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(agent_session::set_copy("d1", "copy-of-chat-01").has_value());
    ASSERT_THAT(attach("d1", "claude", id), ::testing::StartsWith("json "));
    EXPECT_EQ(stored("d1")->copy_id, std::nullopt);
    EXPECT_THAT(agent_session::meeting_copies(), ElementsAre("copy-of-chat-01"));
  }
}

TEST_F(sessions_attach, detaching_removes_only_the_attachment) {
  claude_chat("claude-chat-01", p1);
  ASSERT_THAT(attach("d1", "claude", "claude-chat-01"), ::testing::StartsWith("json "));
  ASSERT_TRUE(agent_session::set_copy("d1", "copy-of-chat-01").has_value());
  EXPECT_EQ(call("lumivar_detach_session", R"({"directoryId":"d1"})"), "json null");
  EXPECT_EQ(stored("d1"), std::nullopt);
  EXPECT_THAT(agent_session::meeting_copies(), ElementsAre("copy-of-chat-01"));
  // Nothing attached, or no such folder: still success.
  EXPECT_EQ(call("lumivar_detach_session", R"({"directoryId":"d1"})"), "json null");
  EXPECT_EQ(call("lumivar_detach_session", R"({"directoryId":"gone"})"), "json null");
}

TEST_F(sessions_attach, the_list_follows_the_given_ids_and_skips_what_it_cannot_show) {
  connect("d3", "m2", "/work/p3");
  claude_chat("claude-chat-01", p1);
  claude_chat("claude-chat-03", "/work/p3");
  ASSERT_THAT(attach("d1", "claude", "claude-chat-01"), ::testing::StartsWith("json "));
  ASSERT_THAT(attach("d3", "claude", "claude-chat-03", false), ::testing::StartsWith("json "));
  const std::string one =
      R"({"directoryId":"d1","connector":{"kind":"claude"},"sessionId":"claude-chat-01","title":"about claude-chat-01","fork":true})";
  const std::string three =
      R"({"directoryId":"d3","connector":{"kind":"claude"},"sessionId":"claude-chat-03","title":"about claude-chat-03","fork":false})";
  struct Case {
    std::string ids;
    std::string answer;
  };
  const Case cases[] = {
      {R"(["d3","d2","d1"])", "json [" + three + "," + one + "]"},
      {R"(["d1","gone"])", "json [" + one + "]"},
      {"[]", "json []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    EXPECT_EQ(call("lumivar_attached_sessions", R"({"directoryIds":)" + c.ids + "}"), c.answer);
  }

  // A stored agent the application does not know leaves its folder out.
  ASSERT_TRUE(
      store_exec("UPDATE mode_agent_sessions SET agent = 'Claude' WHERE directory_id = 'd1'")
          .has_value());
  EXPECT_EQ(call("lumivar_attached_sessions", R"({"directoryIds":["d1","d3"]})"),
            "json [" + three + "]");

  // A row the store cannot read fails the whole list.
  ASSERT_TRUE(store_exec("UPDATE mode_agent_sessions SET fork = 'yes' WHERE directory_id = 'd3'")
                  .has_value());
  EXPECT_THAT(call("lumivar_attached_sessions", R"({"directoryIds":["d1","d3"]})"),
              ::testing::StartsWith("reject read attached session: "));
}

TEST(sessions_attached_view, the_stored_agent_text_must_match_exactly) {
  struct Case {
    std::string agent;
    std::optional<tool::ConnectorKind> kind;
  };
  const Case cases[] = {
      {"claude", tool::ConnectorKind::claude},
      {"codex", tool::ConnectorKind::codex},
      {"pi", tool::ConnectorKind::pi},
      {"Claude", std::nullopt},
      {"claude ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    const agent_session::AttachedSession row{.directory_id = "d1",
                                             .mode_id = "m1",
                                             .dir_path = "/work/p1",
                                             .agent = c.agent,
                                             .session_id = "chat-000001",
                                             .title = "A chat",
                                             .fork = false,
                                             .copy_id = "copy-000001"};
    const std::optional<Attached> view = attached_view(row);
    ASSERT_EQ(view.has_value(), c.kind.has_value());
    if (!view) continue;
    EXPECT_EQ(*view, (Attached{.directory_id = "d1",
                               .connector = {*c.kind},
                               .session_id = "chat-000001",
                               .title = "A chat",
                               .fork = false}));
  }
}

}  // namespace
}  // namespace lumivar::sessions
