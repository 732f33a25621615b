// The abort and end commands as the page calls them: through the router with
// the application's meeting_pi rows, the registry as managed state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/runtime.h"
#include "fake_worker_world.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "meeting_pi/lifecycle.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_groups/meeting_pi.h"
#include "support/fake_desktop.h"

namespace {

namespace world = fake_worker_world;

// The tests call commands by name with JSON text, as a page would, and also hold the same
// MeetingPiState that the router finds as managed state. That lets them check in `state` what a
// command left behind, or ask it for a session directly.
class MeetingPiRouter : public ::testing::Test {
 protected:
  MeetingPiRouter() {
    runtime_.start();
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    states->manage(state);
    // The handler gets only the address of runtime_, so the runtime has to outlive it. runtime_ is
    // declared before handler_ and members are destroyed in reverse order, which keeps that true.
    handler_ = ipc::router::make_invoke_handler_for<runtime::command_groups::MeetingPiCommands>(
        {.states = states, .runtime = &runtime_});
  }
  // The sessions are shut down while the runtime still has its threads. Only then is the runtime
  // told to stop, and joined last.
  ~MeetingPiRouter() override {
    state->shutdown_all();
    runtime_.stop();
    runtime_.join();
  }
  // Returns the reply as text: "json " and the encoded value for an answer, "reject " and the
  // message for a refusal. A refusal still counts as handled, so the handler has to return true in
  // both cases.
  std::string call(std::string command, std::string payload, std::string window = "main") {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(
        handler_(router_test::call(std::move(command), std::move(payload), window, window), reply));
    return reply->wait();
  }

  // Has to stay above `state`, whose initialiser already passes the recorder on.
  std::shared_ptr<world::Recorder> recorder = std::make_shared<world::Recorder>();
  std::shared_ptr<meeting_pi::MeetingPiState> state =
      std::make_shared<meeting_pi::MeetingPiState>(world::links(recorder));

 private:
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-meeting-pi"}};
  platform::desktop::InvokeHandler handler_;
};

TEST_F(MeetingPiRouter, end_answers_null_and_ends_the_context) {
  EXPECT_EQ(call("meeting_pi_end", R"({"meetingId":"m","journalId":"j"})"), "json null");
  // No session was ever opened for this pair, yet ending it is remembered: a later request for the
  // same meeting and journal fails instead of starting a new session.
  EXPECT_EQ(world::failure_of(state->session(world::live(), "m", "j")),
            "Meeting Pi context has ended");
  // Aborting a context that has already ended is no error either.
  EXPECT_EQ(call("meeting_pi_abort", R"({"meetingId":"m","journalId":"j"})"), "json null");
}

TEST_F(MeetingPiRouter, other_windows_and_bad_arguments_are_refused) {
  // The payload is valid here, so the window label alone causes the refusal.
  EXPECT_EQ(call("meeting_pi_abort", R"({"meetingId":"m","journalId":"j"})", "settings"),
            "reject Meeting Pi is available only in the live meeting window");
  EXPECT_THAT(
      call("meeting_pi_end", R"({"meetingId":"m"})"),
      ::testing::AllOf(::testing::StartsWith("reject "), ::testing::HasSubstr("journalId")));
  EXPECT_THAT(call("meeting_pi_end", R"({"meetingId":"m","journalId":7})"),
              ::testing::StartsWith("reject "));
  // None of the refused calls may leave a session behind.
  EXPECT_EQ(state->size(), 0u);
}

TEST_F(MeetingPiRouter, prompt_and_sync_rows_decode_and_answer) {
  const std::string uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  // The null image list and the padded user name must both decode. The answer is JSON, so the text
  // hi comes back with its quotes.
  EXPECT_EQ(call("meeting_pi_prompt",
                 R"({"meetingId":"m","journalId":"j","requestId":")" + uuid +
                     R"(","prompt":"echo:hi","imagesBase64":null,"userName":"  Dana "})"),
            "json \"hi\"");
  EXPECT_EQ(
      call("meeting_pi_sync", R"({"meetingId":"m","journalId":"j","fromOffset":3,"replace":false,)"
                              R"("ownedEventIds":["e1"],"modeId":" "})"),
      R"(json {"nextOffset":3,"revision":"r1","contextChars":0})");
  EXPECT_THAT(call("meeting_pi_sync", R"({"meetingId":"m","journalId":"j","fromOffset":-1,)"
                                      R"("replace":false})"),
              ::testing::StartsWith("reject "));
  EXPECT_THAT(call("meeting_pi_prompt", R"({"meetingId":"m","journalId":"j","requestId":"x"})"),
              ::testing::AllOf(::testing::StartsWith("reject "), ::testing::HasSubstr("prompt")));
  // The same kind of prompt that was answered above, now from another window.
  EXPECT_EQ(
      call("meeting_pi_prompt",
           R"({"meetingId":"m","journalId":"j","requestId":")" + uuid + R"(","prompt":"echo:hi"})",
           "settings"),
      "reject Meeting Pi is available only in the live meeting window");
}

}  // namespace

namespace {

TEST(MeetingPiLifecycle, sign_out_stops_every_worker_and_events_go_to_main) {
  auto recorder = std::make_shared<world::Recorder>();
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop(
      platform::desktop::fake::create({}));
  auto state = std::make_shared<meeting_pi::MeetingPiState>(
      meeting_pi::with_desktop_events(world::links(recorder), desktop));
  meeting_pi::initialize(*desktop, state);
  // Two meetings, so that a sign-out which stopped only one session would show.
  auto a = state->session(world::live(), "m-a", "j");
  auto b = state->session(world::live(), "m-b", "j");
  ASSERT_TRUE(a && b);

  const nlohmann::json message = world::prompt("events");
  const std::string id = message["id"];
  // The id is announced with begin_request before the request carrying it is run.
  ASSERT_TRUE(a->session->begin_request(id));
  EXPECT_EQ(world::run(a->session->request(message, std::chrono::seconds(20))),
            nlohmann::json("done"));
  std::vector<std::string> emitted;
  for (const auto& op : desktop->operations()) {
    // The first 16 characters of the detail are exactly the length of "meeting_pi_event", so the
    // payload behind the name is left out of the comparison.
    if (op.kind == "emit_to") emitted.push_back(op.label + " " + op.detail.substr(0, 16));
  }
  EXPECT_EQ(emitted, std::vector<std::string>(3, "main meeting_pi_event"));

  // The test still holds a and b, so they can be asked whether they stopped even after the state
  // has dropped them.
  ASSERT_TRUE(desktop->emit("auth:logged_out", "null"));
  EXPECT_TRUE(a->session->stopped());
  EXPECT_TRUE(b->session->stopped());
  EXPECT_EQ(state->size(), 0u);
}

}  // namespace
