/*
 * Calls the recording tools against a fake interface and compares the JSON answer, the requests
 * that reached the interface and the audit entries. A test announces a meeting state, chooses how
 * the interface replies, then calls a tool with the scopes it grants. Reading the audits empties
 * them, whereas requests pile up until forget_requests().
 */
#include <gtest/gtest.h>

#include "mcp_server/recording/recording_fixture.h"

namespace {

using live_test::FakeInterface;
using live_test::live_meeting;
using live_test::Reply;
using recording_test::control_scopes;
using recording_test::Json;
using recording_test::state_object;

class RecordingControl : public ::testing::Test {
 protected:
  // Built anew for each test. Its destructor resets the recording limits, so waits shortened in
  // one test do not reach the next.
  recording_test::RecordingWorld world;
};

TEST_F(RecordingControl, RecordingStateNamesTheLiveMeeting) {
  // An empty state means no meeting, answered with a null id and "stopped".
  const std::vector<std::pair<FakeInterface::State, Json>> cases = {
      {{}, state_object(nullptr, "stopped")},
      {live_meeting("m1"), state_object("m1", "recording")},
      {live_meeting("m1", /*paused=*/true), state_object("m1", "paused")},
  };
  for (const auto& [state, expected] : cases) {
    world.interface.announce(state);
    const live_test::Outcome out = world.call("get_recording_state", nullptr, {"live:read"});
    EXPECT_FALSE(out.is_error);
    EXPECT_EQ(out.object, expected);
    EXPECT_EQ(world.audits(), std::vector<std::string>{"get_recording_state:ok"});
  }
}

TEST_F(RecordingControl, RecordingStateWithASilentInterfaceIsNotReady) {
  // No state has been announced and the query gets no reply, so the tool has nothing to report.
  // The caller sees app_not_ready while the audit records no_answer.
  world.interface.query_reply = Reply::never;
  const live_test::Outcome out = world.call("get_recording_state", nullptr, {"live:read"});
  EXPECT_EQ(out.object, live_test::failure("app_not_ready", "Brisvale did not answer in time."));
  EXPECT_EQ(world.audits(), std::vector<std::string>{"get_recording_state:no_answer"});
}

// Neither scope implies the other, so both directions are tried.
TEST_F(RecordingControl, ControlsNeedRecordingControlWhileTheStateNeedsLiveRead) {
  world.interface.announce(live_meeting("m1"));
  for (const char* tool : {"stop_meeting", "pause_meeting", "resume_meeting"}) {
    const live_test::Outcome out = world.call(tool, {{"meeting_id", "m1"}}, {"live:read"});
    EXPECT_EQ(out.object, live_test::scope_refusal("recording:control")) << tool;
    EXPECT_EQ(world.audits(), std::vector<std::string>{std::string(tool) + ":insufficient_scope"});
  }
  EXPECT_EQ(world.call("get_recording_state", nullptr, control_scopes).object,
            live_test::scope_refusal("live:read"));
  // The scope is checked before the interface is asked anything.
  EXPECT_TRUE(world.requests().empty());
}

// One round of a control: the state before it, the single request it sends and the state it
// answers with. The request is the event name, a space and the JSON payload, which is null for a
// stop.
struct ControlCase {
  const char* tool;
  FakeInterface::State before;
  const char* request;  // the event and payload the tool sends
  Json answer;
};

TEST_F(RecordingControl, AsksTheInterfaceAndAnswersTheNewState) {
  const std::vector<ControlCase> cases = {
      {"stop_meeting", live_meeting("m1"), "mcp:request-stop null",
       state_object(nullptr, "stopped")},
      {"pause_meeting", live_meeting("m1"), R"(mcp:set-paused {"paused":true})",
       state_object("m1", "paused")},
      {"resume_meeting", live_meeting("m1", true), R"(mcp:set-paused {"paused":false})",
       state_object("m1", "recording")},
  };
  // The interface reports the change inside the request, or a moment later.
  for (const Reply reply : {Reply::at_once, Reply::from_thread}) {
    for (const ControlCase& c : cases) {
      world.forget_requests();
      world.interface.controls_reply = reply;
      // Announced again each round, because the previous control changed the state.
      world.interface.announce(c.before);
      const live_test::Outcome out = world.call(c.tool, {{"meeting_id", "m1"}}, control_scopes);
      EXPECT_FALSE(out.is_error) << c.tool << ": " << out.object.dump();
      EXPECT_EQ(out.object, c.answer) << c.tool;
      EXPECT_EQ(world.requests(), std::vector<std::string>{c.request}) << c.tool;
      EXPECT_EQ(world.audits(), std::vector<std::string>{std::string(c.tool) + ":ok"});
    }
  }
}

TEST_F(RecordingControl, AStopThatEndsInAnotherLiveMeetingNamesIt) {
  // The fake stays silent, so the test itself decides which changes the waiting call sees.
  world.interface.controls_reply = Reply::never;
  world.interface.announce(live_meeting("m1"));
  auto call = world.start("stop_meeting", {{"meeting_id", "m1"}}, control_scopes);
  // The request must be out before the state changes. If m2 were announced earlier, the call could
  // find m1 no longer live and refuse with meeting_not_active.
  ASSERT_TRUE(live_test::eventually([&] { return !world.requests().empty(); }));
  world.interface.announce(live_meeting("m1", /*paused=*/true));  // not what a stop waits for
  world.interface.announce(live_meeting("m2"));
  // m1 is no longer live, so the stop is done, but the answer gives the current state, m2
  // recording, instead of "stopped".
  EXPECT_EQ(world.result(call).object, state_object("m2", "recording"));
}

TEST_F(RecordingControl, OnlyTheLiveMeetingCanBeControlled) {
  struct Case {
    const char* name;
    std::optional<FakeInterface::State> state;  // none: the interface is silent
    const char* meeting;
  };
  const std::vector<Case> cases = {
      {"no meeting", FakeInterface::State{}, "m1"},
      {"another meeting", live_meeting("m1"), "m2"},
      {"ids are case-sensitive", live_meeting("m1"), "M1"},
      {"silent interface", std::nullopt, "m1"},
  };
  for (const Case& c : cases) {
    // Drops the state known from the row before. Without this, the silent row would still find m1
    // live from the third row and send a real request.
    mcp_server::live::reset_for_tests();
    mcp_server::live::start(world.app());
    world.interface.query_reply = c.state.has_value() ? Reply::at_once : Reply::never;
    if (c.state.has_value()) world.interface.announce(*c.state);
    world.forget_requests();
    for (const char* tool : {"stop_meeting", "pause_meeting", "resume_meeting"}) {
      const live_test::Outcome out = world.call(tool, {{"meeting_id", c.meeting}}, control_scopes);
      // A silent interface gets the same refusal as a wrong id, unlike get_recording_state, which
      // answers app_not_ready.
      EXPECT_EQ(out.object,
                live_test::failure("meeting_not_active", "That meeting is not being recorded."))
          << c.name << " " << tool;
      EXPECT_EQ(world.audits(),
                std::vector<std::string>{std::string(tool) + ":meeting_not_active"});
    }
    // Asking for the state is allowed, any number of times or not at all; a stop or pause request
    // is not.
    for (const std::string& request : world.requests()) {
      EXPECT_EQ(request, "query-meeting-state null") << c.name;
    }
  }
}

TEST_F(RecordingControl, PauseAndResumeRefuseWhatIsAlreadySoWithoutAnAuditEntry) {
  world.interface.announce(live_meeting("m1", /*paused=*/true));
  EXPECT_EQ(world.call("pause_meeting", {{"meeting_id", "m1"}}, control_scopes).object,
            live_test::failure("already_paused", "The meeting is already paused."));
  // The meeting must be running again, or the resume would be valid.
  world.interface.announce(live_meeting("m1"));
  EXPECT_EQ(world.call("resume_meeting", {{"meeting_id", "m1"}}, control_scopes).object,
            live_test::failure("not_paused", "The meeting is not paused."));
  EXPECT_TRUE(world.audits().empty());
  EXPECT_TRUE(world.requests().empty());
}

TEST_F(RecordingControl, AnInterfaceThatIgnoresTheRequestChangesNothing) {
  // The call waits out its full limit here, now 200 ms.
  recording_test::RecordingWorld::shorten_waits();
  world.interface.controls_reply = Reply::never;
  for (const char* tool : {"stop_meeting", "pause_meeting"}) {
    // The state stays at m1 recording throughout, so neither a stop nor a pause ever sees its
    // change.
    world.interface.announce(live_meeting("m1"));
    const live_test::Outcome out = world.call(tool, {{"meeting_id", "m1"}}, control_scopes);
    EXPECT_EQ(
        out.object,
        live_test::failure("no_change", "Brisvale did not change the recording. Check Brisvale."))
        << tool;
    EXPECT_EQ(world.audits(), std::vector<std::string>{std::string(tool) + ":no_change"});
  }
}

}  // namespace
