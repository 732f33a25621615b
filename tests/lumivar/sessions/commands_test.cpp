// The command lumivar_agent_sessions as the interface calls it: through its
// row, with the stores found from HOME, which points at a temporary folder.
#include "lumivar/sessions/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/sessions/claude.h"
#include "lumivar/sessions/fixtures.h"
#include "runtime/command_groups/lumivar_sessions.h"
#include "support/files.h"

namespace lumivar::sessions {
namespace {
namespace fs = std::filesystem;
using namespace fixtures;
using Sessions = ipc::Dispatcher<runtime::command_groups::LumivarSessionsCommands>;

// Sends JSON payload texts through the command's dispatcher and compares each reply with the exact
// text expected. SetUp starts the runtime and points HOME at a temporary folder, claude() writes
// chats below that folder, and call() routes one payload and blocks until its reply has arrived.
// Chats have to be on disk before the call that should list them, since nothing but the folder
// under HOME links the two helpers.
class sessions_command : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    ::setenv("HOME", home_.path().c_str(), 1);
    // A value inherited from the developer's shell could move an agent's store away from HOME, and
    // the chats written by claude() would not be found.
    for (const char* name : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "PI_CODING_AGENT_SESSION_DIR"}) {
      ::unsetenv(name);
    }
  }

  std::string call(std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    const ipc::CallContext context{nullptr, &runtime_};
    // True does not mean success: the payload with folder 7 must return true as well, and its
    // rejection arrives as the reply's text.
    EXPECT_TRUE(Sessions::route(router_test::call("lumivar_agent_sessions", std::move(payload)),
                                reply, context));
    return reply->wait();
  }

  void claude(std::string_view chat, std::string_view cwd, std::int64_t ms) {
    write_at(home_.path() / ".claude" / "projects" / project_folder_name(cwd) /
                 (std::string(chat) + ".jsonl"),
             {claude_user(cwd, "about " + std::string(chat))}, ms);
  }

  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
  test_support::TempDir home_{"bv-sessions-home"};
};

TEST_F(sessions_command, answers_the_folders_chats_as_json) {
  claude("app-chat-0001", "/Users/ana/app", 2'000);
  claude("other-chat-01", "/Users/ana/other", 3'000);
  // The newest of the three, so it would head both answers for all folders if the work folder were
  // not left out.
  claude("work-chat-001", (home_.path() / ".brisvale" / "lumivar").string(), 4'000);
  // Compared as plain text, so the order of the keys and the absence of spaces count too.
  const std::string app_chat =
      R"({"connector":{"kind":"claude"},"id":"app-chat-0001","title":"about app-chat-0001",)"
      R"("folder":"/Users/ana/app","updatedMs":2000})";
  const std::string other_chat =
      R"({"connector":{"kind":"claude"},"id":"other-chat-01","title":"about other-chat-01",)"
      R"("folder":"/Users/ana/other","updatedMs":3000})";
  struct Case {
    std::string payload;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"folder":"/Users/ana/app"})", "json [" + app_chat + "]"},
      {R"({"folder":"/Users/ana/nothing"})", "json []"},
      // Every folder but Lumivar's work folder, newest first; null is absent.
      {"{}", "json [" + other_chat + "," + app_chat + "]"},
      {R"({"folder":null})", "json [" + other_chat + "," + app_chat + "]"},
      {R"({"folder":7})",
       "reject invalid args `folder` for command `lumivar_agent_sessions`: invalid type: integer "
       "`7`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(call(c.payload), c.answer);
  }
}

}  // namespace
}  // namespace lumivar::sessions
