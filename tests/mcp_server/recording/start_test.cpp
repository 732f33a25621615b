/*
 * Calls the start_meeting tool in a simulated world and checks its answer together with the traces
 * it leaves: requests to the interface, audit entries, window operations and queued captures. A
 * test first sets what the interface announces and how it replies, then makes the call, then reads
 * those logs. The order the tests pin down is: refuse a live meeting or an unknown mode, show the
 * bar if it is hidden, request the mode, request the start, and answer with the state that
 * follows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>

#include "mcp_server/recording/recording_fixture.h"
#include "window/links.h"

namespace {

using live_test::FakeInterface;
using live_test::live_meeting;
using live_test::Reply;
using recording_test::control_scopes;
using recording_test::Json;
using recording_test::state_object;

// Requests are compared as exact text, the name, a space and then the JSON payload, so a change in
// the payload's spelling fails the tests.
const std::string start_request = R"(request-start-capture {"trigger":"mcp"})";

class StartMeeting : public ::testing::Test {
 protected:
  // The row makes "custom-1" a valid mode id. The tests also accept "sales" and "lecture", which
  // have no row here.
  StartMeeting() {
    world.store.exec(
        "INSERT INTO custom_modes (id, name, prompt, position, created_at, updated_at) "
        "VALUES ('custom-1', 'Standup', 'Keep it short', 0, 1, 1)");
  }
  // The installed links outlive a test, and one of them captures this fixture. Putting the
  // defaults back here happens before the members are destroyed, so no link is left pointing at a
  // dead counter.
  ~StartMeeting() override { window::links::install(window::links::defaults()); }

  live_test::Outcome start(Json arguments = Json::object()) {
    return world.call("start_meeting", std::move(arguments), control_scopes);
  }
  // A failed ASSERT_TRUE leaves only this helper; the calling test runs on without its bar.
  void add_assist_bar(bool visible, bool always_on_top) {
    ASSERT_TRUE(
        world.desktop()
            .create_window({.label = "main", .visible = visible, .always_on_top = always_on_top})
            .has_value());
  }
  // Someone is signed in, and the detector's start-capture requests are counted.
  void sign_in_for_the_bar() {
    window::links::Links links;
    links.signed_in = []() -> boost::asio::awaitable<Result<bool>> { co_return true; };
    links.queue_start_capture_request = [this] { ++queued_captures; };
    window::links::install(std::move(links));
  }
  // Window requests about the assist bar since the world began.
  std::vector<std::string> bar_operations() {
    // Creation, scale and every kind ending in "size" or "position" are dropped, so an empty list
    // speaks only for the remaining kinds of operation.
    std::vector<std::string> out;
    for (const auto& op : world.desktop().operations()) {
      if (op.label == "main" && op.kind != "create_window" && !op.kind.ends_with("size") &&
          !op.kind.ends_with("position") && op.kind != "scale_factor") {
        out.push_back(op.kind + " " + op.detail);
      }
    }
    return out;
  }

  recording_test::RecordingWorld world;
  std::atomic<int> queued_captures = 0;
};

TEST_F(StartMeeting, RefusesWhileAMeetingIsLive) {
  for (const bool paused : {false, true}) {
    world.interface.announce(live_meeting("m1", paused));
    const live_test::Outcome out = start({{"mode_id", "sales"}});
    EXPECT_EQ(out.object,
              live_test::failure("already_recording", paused ? "A meeting is already paused."
                                                             : "A meeting is already recording."));
    // One entry is expected in both rounds, so reading the audits must also clear them; otherwise
    // the second round would see two.
    EXPECT_EQ(world.audits(), std::vector<std::string>{"start_meeting:already_recording"});
  }
  // The valid mode_id was not sent on either: the refusal comes before the mode is chosen.
  EXPECT_TRUE(world.requests().empty());
}

TEST_F(StartMeeting, WithTheBarShowingAsksAtOnceAndAnswersTheNewMeeting) {
  add_assist_bar(/*visible=*/true, /*always_on_top=*/true);
  // Announcing an empty state tells the tool that no meeting is live, so no query-meeting-state
  // request appears in the list below.
  world.interface.announce({});
  world.interface.started_id = "m7";
  const live_test::Outcome out = start({{"mode_id", "sales"}});
  EXPECT_FALSE(out.is_error) << out.object.dump();
  EXPECT_EQ(out.object, state_object("m7", "recording"));
  // The mode must be requested before the start, so that the new meeting begins in it.
  EXPECT_EQ(world.requests(),
            (std::vector<std::string>{R"(mcp:set-meeting-mode "sales")", start_request}));
  EXPECT_TRUE(bar_operations().empty()) << "the showing bar is left alone";
  EXPECT_EQ(world.audits(), std::vector<std::string>{"start_meeting:ok"});
}

TEST_F(StartMeeting, ChoosesOnlyAModeThatExists) {
  world.interface.announce({});
  struct Case {
    Json arguments;
    std::optional<std::string> mode_request;  // none: no mode is chosen
  };
  // A missing mode_id and a null one both mean no mode request, leaving the start request alone.
  const std::vector<Case> cases = {
      {Json::object(), std::nullopt},
      {{{"mode_id", nullptr}}, std::nullopt},
      {{{"mode_id", "custom-1"}}, R"(mcp:set-meeting-mode "custom-1")"},
      {{{"mode_id", "lecture"}}, R"(mcp:set-meeting-mode "lecture")"},
  };
  for (const Case& c : cases) {
    // The previous round ended with a meeting recording, which would have this call refused as
    // already_recording.
    world.interface.announce({});
    world.forget_requests();
    const live_test::Outcome out = start(c.arguments);
    EXPECT_EQ(out.object, state_object("m-new", "recording")) << c.arguments;
    std::vector<std::string> expected;
    if (c.mode_request) expected.push_back(*c.mode_request);
    expected.push_back(start_request);
    EXPECT_EQ(world.requests(), expected) << c.arguments;
  }
}

TEST_F(StartMeeting, AnUnknownModeIsNotFoundBeforeAnythingHappens) {
  world.interface.announce({});
  // An empty string counts as an unknown id, not as a missing one, and letter case matters:
  // "sales" is accepted elsewhere, "SALES" is not.
  for (const char* mode : {"nope", "", "SALES"}) {
    EXPECT_EQ(start({{"mode_id", mode}}).object,
              live_test::failure("not_found", "No mode with that id."))
        << mode;
  }
  // With the user signed out the modes cannot be read, so even the existing "custom-1" gives
  // "failed" instead of "not_found".
  world.store.fake.sign_out();
  EXPECT_EQ(start({{"mode_id", "custom-1"}}).object,
            live_test::failure("failed", "Brisvale could not read the modes."));
  EXPECT_TRUE(world.requests().empty());
  // Unlike the already_recording refusal, these leave no audit entry.
  EXPECT_TRUE(world.audits().empty());
  EXPECT_TRUE(world.desktop().created_windows().empty());
}

TEST_F(StartMeeting, AHiddenBarIsShownWithAStartCaptureRequest) {
  sign_in_for_the_bar();
  add_assist_bar(/*visible=*/false, /*always_on_top=*/false);
  world.interface.announce({});
  world.interface.start_paused = true;
  const live_test::Outcome out = start();
  EXPECT_EQ(out.object, state_object("m-new", "paused"));
  const auto bar = world.desktop().window_state("main");
  ASSERT_TRUE(bar.has_value());
  EXPECT_TRUE(bar->visible);
  EXPECT_FALSE(bar->always_on_top) << "the bar keeps its own always-on-top state";
  // The queued capture goes through the installed link and is counted apart from world.requests(),
  // which still holds exactly one start request.
  EXPECT_EQ(queued_captures.load(), 1);
  EXPECT_EQ(world.requests(), std::vector<std::string>{start_request});
}

TEST_F(StartMeeting, GoesOnWhenTheBarCannotBeShownOrTheInterfaceIsSilent) {
  // Nobody is signed in, and nothing is known of the interface's state.
  world.interface.query_reply = Reply::never;
  world.interface.start_reply = Reply::from_thread;
  const live_test::Outcome out = start();
  EXPECT_EQ(out.object, state_object("m-new", "recording"));
  // With no state announced the tool asks for it, gets no reply and starts anyway.
  EXPECT_EQ(world.requests(),
            (std::vector<std::string>{"query-meeting-state null", start_request}));
  EXPECT_FALSE(world.desktop().window_state("main").has_value());
  EXPECT_EQ(queued_captures.load(), 0);
  EXPECT_EQ(world.audits(), std::vector<std::string>{"start_meeting:ok"});
}

TEST_F(StartMeeting, AMeetingThatNeverStartsIsNotStarted) {
  // Must come before the call, which otherwise waits the full time for a start that never comes.
  recording_test::RecordingWorld::shorten_waits();
  add_assist_bar(/*visible=*/true, /*always_on_top=*/true);
  world.interface.announce({});
  world.interface.start_reply = Reply::never;
  EXPECT_EQ(
      start().object,
      live_test::failure("not_started",
                         "Brisvale did not start recording. A missing microphone permission "
                         "or a connection problem can cause this; Brisvale shows the reason."));
  EXPECT_EQ(world.audits(), std::vector<std::string>{"start_meeting:not_started"});
}

TEST_F(StartMeeting, NeedsRecordingControl) {
  // Calls the world directly because start() passes control_scopes, which would hide the refusal.
  EXPECT_EQ(world.call("start_meeting", Json::object(), {"live:read"}).object,
            live_test::scope_refusal("recording:control"));
  EXPECT_TRUE(world.requests().empty());
}

}  // namespace
