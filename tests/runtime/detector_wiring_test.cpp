// The meeting detector's state in the application's wiring, on the recording
// fake desktop: start() registers it, and the window code's start-capture
// request, banner clear and banner cooldown reach it through the window links.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/env.h"
#include "ipc/router_fixture.h"
#include "meeting_detector/state.h"
#include "runtime/application.h"
#include "runtime/command_table.h"
#include "support/fake_desktop.h"
#include "support/files.h"
#include "window/links.h"

namespace {

using meeting_detector::MeetingApp;
using meeting_detector::state::TakeOutcome;

// Runs the real start sequence, then drives the window links and looks for the effect in the state
// taken from the registry. That proves both sides work on the same object.
TEST(detector_wiring, the_window_links_reach_the_registered_detector_state) {
  test_support::TempDir config("detector-wiring");
  // Points the configuration folder at the temporary directory, away from the user's own.
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", config.path().string()}};
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  runtime::application::AppHandle app{desktop,
                                      std::make_shared<platform::desktop::StateRegistry>()};
  runtime::setup_hook::Steps steps = runtime::application::make_setup_steps(
      app, {.env = &env, .executable = "/opt/brisvale/brisvale"});
  // Checked before the step is emptied below, since afterwards nothing would show that the wiring
  // had supplied it.
  EXPECT_TRUE(static_cast<bool>(steps.start_meeting_detector));
  // Not under test here: the detector task on the real probes, the model load.
  steps.start_meeting_detector = {};
  steps.spawn_audio_prewarm = {};
  runtime::run_events::Hooks hooks = runtime::application::make_run_hooks(app);
  std::optional<std::string> fatal;
  runtime::application::start(app, steps, hooks, [&](std::string m) { fatal = std::move(m); });

  auto state = app.states->state<meeting_detector::state::MeetingDetectorState>();
  // An assertion that ends the test, because the lines below dereference the result.
  ASSERT_TRUE(state.has_value()) << state.error();
  // The links are shared by the whole process and are read only after start().
  const window::links::Links links = window::links::current();
  links.queue_start_capture_request();
  EXPECT_EQ((*state)->take_start_capture_request(true), TakeOutcome::taken);
  (*state)->set_pending_banner(MeetingApp::Teams);
  links.clear_pending_banner();
  EXPECT_EQ((*state)->pending_banner(), std::nullopt);
  // The link takes the app's display name, while the state is asked by enum value. "Google Meet"
  // must map to GoogleMeet, and the cooldown must leave Zoom alone.
  links.start_banner_cooldown("Google Meet");
  EXPECT_TRUE((*state)->is_in_cooldown(MeetingApp::GoogleMeet));
  EXPECT_FALSE((*state)->is_in_cooldown(MeetingApp::Zoom));
  // Puts empty links back, so that a later test in the same process does not reach this test's
  // state.
  window::links::install({});
}

TEST(detector_wiring, the_commands_answer_through_the_table) {
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  // The test keeps its own pointer to the registered state, to change it between commands.
  auto state = std::make_shared<meeting_detector::state::MeetingDetectorState>();
  states->manage(state);
  states->manage(std::shared_ptr<platform::desktop::Desktop>(desktop));
  auto handler = runtime::command_table::make_invoke_handler({.states = states});
  // The answers are read without waiting, so these commands must reply before the handler returns.
  // Comparing the whole list would also reveal a second reply.
  const auto answer = [&](std::string command) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler(router_test::call(command), reply));
    return reply->answers();
  };
  EXPECT_EQ(answer("get_pending_meeting_banner"), std::vector<std::string>{"json null"});
  state->set_pending_banner(MeetingApp::GoogleMeet);
  EXPECT_EQ(answer("get_pending_meeting_banner"),
            std::vector<std::string>{R"(json {"app":"Google Meet"})"});
  // A queued request alone does not make the command answer true here, unlike the direct call with
  // true in the test above.
  state->queue_start_capture_request();
  EXPECT_EQ(answer("take_pending_start_capture_request"), std::vector<std::string>{"json false"});
  EXPECT_EQ(answer("return_start_capture_request"), std::vector<std::string>{"json null"});
  EXPECT_EQ(answer("permissions_screen_finished"), std::vector<std::string>{"json false"});
}

}  // namespace
