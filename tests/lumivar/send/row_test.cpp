// lumivar_send through its command row, as the interface calls it: how the
// request argument is read (object or array form, defaults, refused nulls and
// missing keys) and the reply's JSON, with the application's own waits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/send/commands.h"
#include "lumivar/send/send_fixture.h"
#include "platform/desktop/state_registry.h"

namespace {

using send_test::StandIn;

// The row the application's command table holds for the command.
struct SendRows {
  static constexpr auto rows = std::tuple{ipc::async<"lumivar_send", &lumivar::lumivar_send>(
      ipc::injected, ipc::injected, ipc::key("request"))};
};
using Rows = ipc::Dispatcher<SendRows>;

class SendRow : public send_test::SendTest {
 protected:
  void SetUp() override {
    SendTest::SetUp();
    runtime_.start();
    states_->manage(state_);
  }
  std::string call(std::string request_json) {
    auto reply = std::make_shared<router_test::FakeReply>();
    const ipc::CallContext context{states_, &runtime_};
    EXPECT_TRUE(Rows::route(
        router_test::call("lumivar_send", R"({"request":)" + request_json + "}"), reply, context));
    return reply->wait();
  }

  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
};

TEST_F(SendRow, reads_the_request_and_refuses_malformed_ones) {
  struct Case {
    std::string request;
    std::string answer;
  };
  const std::string invalid = "reject invalid args `request` for command `lumivar_send`: ";
  const std::string closed = "reject " + std::string(lumivar::tab_closed_text);
  const Case cases[] = {
      // Well formed (defaults taken, nulls for the optional texts): no tab.
      {R"({"connector":{"kind":"codex"},"modePrompt":"","withScreen":false,"transcript":[]})",
       closed},
      {R"({"termId":null,"connector":{"kind":"pi"},"meetingId":null,"modeId":null,"modePrompt":"p",
           "withScreen":true,"transcript":[{"id":"1","text":"a"},["2","b"]]})",
       closed},
      {R"([null,{"kind":"claude"},"opus","high",false,null,null,"p",false,[["1","a"]]])", closed},
      // Refused before the command runs.
      {R"({"connector":{"kind":"codex"},"withScreen":false,"transcript":[]})",
       invalid + "missing field `modePrompt`"},
      {R"({"connector":{"kind":"codex"},"modePrompt":"","transcript":[]})",
       invalid + "missing field `withScreen`"},
      {R"({"connector":{"kind":"codex"},"modePrompt":"","withScreen":false})",
       invalid + "missing field `transcript`"},
      {R"({"modePrompt":"","withScreen":false,"transcript":[]})",
       invalid + "missing field `connector`"},
      {R"({"connector":{"kind":"codex"},"claudeModel":null,"modePrompt":"","withScreen":false,"transcript":[]})",
       invalid + "invalid type: null, expected"},
      {R"({"connector":{"kind":"codex"},"claudeAuto":null,"modePrompt":"","withScreen":false,"transcript":[]})",
       invalid + "invalid type: null, expected a boolean"},
      {R"({"connector":{"kind":"codex"},"modePrompt":"","withScreen":false,"transcript":[{"id":"1"}]})",
       invalid + "missing field `text`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string answer = call(c.request);
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer;
  }
}

TEST_F(SendRow, answers_the_tab_and_whether_a_screenshot_went_along) {
  StandIn agent(bin_.path, "codex");
  lumivar::SendRequest r = request({{"1", "Hi"}}, send_test::codex);
  ASSERT_NE(agent_tab(agent, "lumivar-row", send_test::codex, key_of(r)), nullptr);
  scripted_->shot = std::string(send_test::tiny_png_base64);
  EXPECT_EQ(call(R"({"termId":"lumivar-row","connector":{"kind":"codex"},"meetingId":"weekly",
                    "modeId":"sales","modePrompt":"Answer briefly.","withScreen":true,
                    "transcript":[["1","Hi"]]})"),
            R"(json {"termId":"lumivar-row","attached":true})");
  EXPECT_EQ(scripted_->captures, 1);
  EXPECT_TRUE(agent.received().ends_with(
      "Screenshot: " + (meeting_folder("weekly") / "shot-001.png").string() + "\x1b[201~\r"));
}

}  // namespace
