// The four sign-in commands through command rows as the application routes
// them, so the argument keys, their kinds and the answers' JSON are those the
// interface sees.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/commands.h"
#include "lumivar/tool/sign_in_world.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/state_registry.h"

namespace lumivar {
namespace {

using tool_test::SignInWorld;
using tool_test::status_script;

// Each row binds a command name to its function and names the payload keys for the arguments. The
// injected argument of lumivar_login has no key, and the payloads below do not supply it.
struct SignInRows {
  static constexpr auto rows = std::tuple{
      ipc::async<"lumivar_connectors", &lumivar_connectors>(ipc::key("fresh")),
      ipc::async<"lumivar_connector_status", &lumivar_connector_status>(ipc::key("connector")),
      ipc::async<"lumivar_login", &lumivar_login>(ipc::injected, ipc::key("connector"),
                                                  ipc::key("method"), ipc::key("rows"),
                                                  ipc::key("cols")),
      ipc::async<"lumivar_save_api_key", &lumivar_save_api_key>(ipc::key("connector"),
                                                                ipc::key("key")),
  };
};
using Rows = ipc::Dispatcher<SignInRows>;

// Calls go through the dispatcher as text and come back as text, starting with "json " for an
// answer or "reject " for an error, so the tests can compare whole strings.
class SignInCommands : public ::testing::Test {
 protected:
  // The environment is switched first so that later steps find the test's programs. The runtime
  // and the managed state must both be in place before the first call, since the rows are
  // asynchronous and are given the registry.
  void SetUp() override {
    world_.use_process_environment();
    runtime_.start();
    states_->manage(state_);
  }
  // Sign-in tabs opened by a test are shut down while the runtime and the test world still exist;
  // members are destroyed only after TearDown.
  void TearDown() override { state_->shutdown_all(); }

  std::string call(std::string command, std::string payload) {
    return router_test::routed_answer<Rows>(
        router_test::call(std::move(command), std::move(payload)), {states_, &runtime_});
  }

  SignInWorld world_;
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  // Held here as well as handed to the registry, so TearDown can reach it directly.
  std::shared_ptr<LumivarState> state_ = std::make_shared<LumivarState>();
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
};

TEST_F(SignInCommands, ListsEveryProgram) {
  // Codex is the one program installed, with a script that reports a login. Claude Code is
  // therefore expected as not installed and signed out in the same answer.
  world_.install(tool_test::codex, status_script("login status", "Logged in using ChatGPT", "", 0));
  // A missing key, null and false are all accepted for fresh and lead to the same answer.
  for (const std::string payload : {"{}", R"({"fresh":null})", R"({"fresh":false})"}) {
    SCOPED_TRACE(payload);
    const std::string answer = call("lumivar_connectors", payload);
    EXPECT_TRUE(answer.starts_with(R"(json [{"connector":{"kind":"claude"},"name":"Claude Code",)"
                                   R"("installed":false,"signIn":"signedOut","loginStamp":0,)"))
        << answer;
    EXPECT_NE(answer.find(R"({"connector":{"kind":"codex"},"name":"Codex","installed":true,)"
                          R"("signIn":"signedIn","loginStamp":0,)"
                          R"("installHint":"npm install -g @openai/codex"})"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find(R"({"connector":{"kind":"pi"})"), std::string::npos) << answer;
  }
  // A string is not converted to a boolean; the error names both the argument and the command.
  EXPECT_EQ(call("lumivar_connectors", R"({"fresh":"yes"})"),
            "reject invalid args `fresh` for command `lumivar_connectors`: invalid type: "
            "string \"yes\", expected a boolean");
}

TEST_F(SignInCommands, OneProgramNeedsItsConnector) {
  EXPECT_TRUE(
      call("lumivar_connector_status", R"({"connector":{"kind":"pi"}})")
          .starts_with(R"(json {"connector":{"kind":"pi"},"name":"Pi","installed":false,)"));
  // Unlike fresh, the connector may not be left out. An unknown kind is refused too, while the
  // argument is being read.
  EXPECT_TRUE(call("lumivar_connector_status", "{}").starts_with("reject "));
  EXPECT_TRUE(call("lumivar_connector_status", R"({"connector":{"kind":"gemini"}})")
                  .starts_with("reject invalid args `connector` for command "
                               "`lumivar_connector_status`: "));
}

TEST_F(SignInCommands, SignInTabByMethod) {
  // Opening the tab needs an installed program, but not one that stays running.
  world_.install(tool_test::codex, "exit 0");
  const std::string opened =
      call("lumivar_login",
           R"({"connector":{"kind":"codex"},"method":{"deviceCode":null},"rows":24,"cols":80})");
  EXPECT_TRUE(opened.starts_with(R"(json {"id":"lumivar-)")) << opened;
  // Only the start and the end of the answer are compared; the rest of the id is left open.
  EXPECT_TRUE(
      opened.ends_with(R"("title":"Codex sign-in","private":true,"origin":null,"notice":null})"))
      << opened;
  // The method sso is known, so it passes the reading of arguments and the command itself refuses
  // it with a plain sentence. The method password in the next call is unknown and already fails as
  // an argument.
  EXPECT_EQ(
      call("lumivar_login", R"({"connector":{"kind":"codex"},"method":"sso","rows":24,"cols":80})"),
      "reject Codex has no Sso sign-in.");
  EXPECT_TRUE(call("lumivar_login",
                   R"({"connector":{"kind":"codex"},"method":"password","rows":24,"cols":80})")
                  .starts_with("reject invalid args `method` for command `lumivar_login`: "));
  // 70000 is above 65535, the largest 16-bit number. The method is missing here as well, yet the
  // error is about cols, so leaving the method out is not what gets refused.
  EXPECT_TRUE(call("lumivar_login", R"({"connector":{"kind":"codex"},"rows":24,"cols":70000})")
                  .starts_with("reject invalid args `cols` for command `lumivar_login`: "));
}

TEST_F(SignInCommands, SavingAKeyAnswersNull) {
  // The script reads its standard input to the end and exits with 0, so a key fed to it that way
  // is taken without complaint.
  world_.install(tool_test::codex, "cat > /dev/null");
  world_.provider_answers(200);
  // The spaces around the key do not stop it from being accepted, and success has no content
  // beyond null.
  EXPECT_EQ(call("lumivar_save_api_key", R"({"connector":{"kind":"codex"},"key":" sk-row "})"),
            "json null");
  // The program is unchanged and would still succeed, so the refusal comes from the provider's 401
  // alone.
  world_.provider_answers(401);
  EXPECT_EQ(call("lumivar_save_api_key", R"({"connector":{"kind":"codex"},"key":"sk-bad"})"),
            "reject OpenAI didn't accept this key. Check it and try again.");
  // The provider still answers 401, but the message is about Claude Code, which shows that the
  // kind of connector decides here and not the key.
  EXPECT_EQ(call("lumivar_save_api_key", R"({"connector":{"kind":"claude"},"key":"sk-ant"})"),
            "reject Claude Code does not take an API key here.");
}

}  // namespace
}  // namespace lumivar
