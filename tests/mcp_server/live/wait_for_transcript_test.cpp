/*
 * Tests the wait_for_transcript tool, which holds a call open until its meeting has new lines,
 * changes state or the time limit passes. wait() starts a call and returns a future, the test then
 * changes the store or the interface, and world.result() collects the outcome. When a change has
 * to arrive during the wait, until_waiting() must come in between, since otherwise the call could
 * see the change at its start. The sleeping calls share one change counter, so a signal for one
 * meeting wakes the waits for others too, and they check again.
 */
#include <gtest/gtest.h>

#include "mcp_server/live/args.h"
#include "mcp_server/live/cache.h"
#include "mcp_server/live/live_fixture.h"
#include "mcp_server/live/tools.h"

namespace {

using live_test::Json;
using live_test::Reply;
using namespace std::chrono_literals;

const std::vector<std::string> follow_scopes = {"live:read"};
const std::vector<std::string> reader_scopes = {"live:read", "transcripts:read"};

// The limit is 30 s when none is asked for and otherwise stays between 1 and 45 s.
TEST(WaitLimit, ClampsTheAskedTimeout) {
  // 0 is raised to 1 s and 46 lowered to 45 s. The largest unsigned value must be clamped before
  // it becomes a signed number of seconds: converted first it would be -1 and end up as 1 s
  // instead of 45 s.
  const std::vector<std::pair<std::optional<std::uint64_t>, std::chrono::seconds>> cases = {
      {std::nullopt, 30s},
      {0, 1s},
      {1, 1s},
      {45, 45s},
      {46, 45s},
      {100, 45s},
      {std::numeric_limits<std::uint64_t>::max(), 45s}};
  for (const auto& [asked, limit] : cases) {
    // 999 merely labels the case without a value in a failure message.
    EXPECT_EQ(mcp_server::live::wait_limit(asked), limit) << asked.value_or(999);
  }
}

class WaitForTranscript : public ::testing::Test {
 protected:
  WaitForTranscript() : world([] { return mcp_server::live::tool_entries(); }) {}

  // Returns at once with the call still running. Calls use the name client-1 unless told
  // otherwise, so those of one test count towards the same client's limit.
  std::future<mcp_server::tools::Answer> wait(
      Json arguments, const std::vector<std::string>& scopes = follow_scopes,
      std::string client = "client-1") {
    return world.start("wait_for_transcript", std::move(arguments), scopes, std::move(client));
  }
  // Until `n` calls sleep on the change counter.
  static void until_waiting(std::size_t n) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its next line.
    ASSERT_TRUE(live_test::eventually([n] { return mcp_server::live::changes().waiting() >= n; }));
  }
  live_test::World world;
};

TEST_F(WaitForTranscript, AnswersWhenALineOfItsMeetingArrives) {
  world.append("m1", {live_test::entry("first")});
  world.interface.announce(live_test::live_meeting("m1"));
  // Seq 0 is the one stored line, so there is nothing after it and the call has to sleep.
  auto call = wait({{"meeting_id", "m1"}, {"after_seq", 0}, {"timeout_seconds", 45}});
  until_waiting(1);
  // A line of another meeting wakes the wait, which finds nothing of its own.
  world.append("m2", {live_test::entry("elsewhere")});
  // Becomes seq 1, which is the new cursor; the tag is cut from the text.
  world.append("m1", {live_test::entry("[Mic] second")});
  const live_test::Outcome out = world.result(call);
  ASSERT_FALSE(out.is_error) << out.object.dump();
  ASSERT_EQ(out.object.at("lines").size(), 1u);
  EXPECT_EQ(out.object.at("lines")[0].at("text"), "second");
  EXPECT_EQ(out.object.at("next_after_seq"), 1);
  EXPECT_EQ(out.object.at("meeting_state"), "recording");
  // A number here, where get_live_transcription answers null.
  EXPECT_TRUE(out.object.at("waited_ms").is_number_unsigned());
  EXPECT_EQ(out.object.at("untrusted_content"), mcp_server::tools::untrusted_note);
  EXPECT_EQ(world.audits(), std::vector<std::string>{"wait_for_transcript:ok"});
}

TEST_F(WaitForTranscript, AnswersLinesThatAreAlreadyThereAtOnce) {
  world.append("m1", {live_test::entry("first"), live_test::entry("second")});
  world.interface.announce(live_test::live_meeting("m1"));
  // Without after_seq the call starts from the first line, and since two are there it has no
  // reason to sleep.
  auto call = wait({{"meeting_id", "m1"}, {"timeout_seconds", 45}});
  const live_test::Outcome out = world.result(call);
  EXPECT_EQ(out.object.at("lines").size(), 2u);
}

TEST_F(WaitForTranscript, AnswersWhenTheMeetingPausesResumesOrEnds) {
  struct Case {
    const char* name;
    live_test::FakeInterface::State from;
    live_test::FakeInterface::State to;
    const char* meeting_state;
  };
  // For a caller following m1, the start of m2 means the same as no meeting: m1 has ended. The
  // calls hold live:read alone, and the end of the meeting does not turn a wait that was allowed
  // at its start into a refusal.
  const std::vector<Case> cases = {
      {"pause", live_test::live_meeting("m1"), live_test::live_meeting("m1", true), "paused"},
      {"resume", live_test::live_meeting("m1", true), live_test::live_meeting("m1"), "recording"},
      {"end", live_test::live_meeting("m1"), {}, "ended"},
      {"another meeting", live_test::live_meeting("m1"), live_test::live_meeting("m2"), "ended"},
  };
  world.append("m1", {live_test::entry("first")});  // stored, so it is found once it has ended
  for (const Case& c : cases) {
    // Sets the starting state for each case; the first one, for example, leaves m1 paused, and
    // "end" leaves no meeting.
    world.interface.announce(c.from);
    auto call = wait({{"meeting_id", "m1"}, {"after_seq", 0}, {"timeout_seconds", 45}});
    // If the change came before the call had noted its first state, there would be no difference
    // left to report and the wait would run to its limit.
    until_waiting(1);
    world.interface.announce(c.to);
    const live_test::Outcome out = world.result(call);
    ASSERT_FALSE(out.is_error) << c.name << ": " << out.object.dump();
    EXPECT_EQ(out.object.at("meeting_state"), c.meeting_state) << c.name;
    EXPECT_EQ(out.object.at("lines"), Json::array()) << c.name;
    // No line was delivered, so the cursor stays at the given 0 and the client can go on from
    // there.
    EXPECT_EQ(out.object.at("next_after_seq"), 0) << c.name;
    // Answered on the change, not at the end of its 45 s.
    EXPECT_LT(out.object.at("waited_ms").get<std::uint64_t>(), 45'000u) << c.name;
  }
}

TEST_F(WaitForTranscript, StartsWithAnUnknownStateAndAnswersWhenOneBecomesKnown) {
  world.append("m1", {live_test::entry("first")});
  // The interface does not answer, so the call cannot tell whether m1 is live. It carries both
  // scopes because live:read alone covers a meeting that is known to be live.
  world.interface.query_reply = Reply::never;
  auto call =
      wait({{"meeting_id", "m1"}, {"after_seq", 0}, {"timeout_seconds", 45}}, reader_scopes);
  until_waiting(1);
  // Going from unknown to recording is a change too, and it ends the wait without a new line.
  world.interface.announce(live_test::live_meeting("m1"));
  const live_test::Outcome out = world.result(call);
  ASSERT_FALSE(out.is_error) << out.object.dump();
  EXPECT_EQ(out.object.at("meeting_state"), "recording");
  EXPECT_EQ(out.object.at("lines"), Json::array());
  EXPECT_LT(out.object.at("waited_ms").get<std::uint64_t>(), 45'000u) << "answered on the change";
}

TEST_F(WaitForTranscript, AMeetingThatIsNotLiveAnswersAtOnceOrNeedsTranscriptsRead) {
  world.append("m0", {live_test::entry("past")});
  world.interface.announce(live_test::live_meeting("m1"));
  // m1 is the live meeting, so m0 cannot gain lines and there is nothing to wait for.
  auto past = wait({{"meeting_id", "m0"}, {"timeout_seconds", 45}}, reader_scopes);
  const live_test::Outcome out = world.result(past);
  EXPECT_EQ(out.object.at("meeting_state"), "ended");
  EXPECT_EQ(out.object.at("lines").size(), 1u);

  auto refused = wait({{"meeting_id", "m0"}}, follow_scopes);
  EXPECT_EQ(world.result(refused).object, live_test::scope_refusal("transcripts:read"));
  auto unknown = wait({{"meeting_id", "nope"}}, reader_scopes);
  EXPECT_EQ(world.result(unknown).object,
            live_test::failure("not_found", "No meeting with that id."));
  // The calls run one after another, so the entries are in the order they were made.
  EXPECT_EQ(world.audits(), (std::vector<std::string>{"wait_for_transcript:ok",
                                                      "wait_for_transcript:insufficient_scope",
                                                      "wait_for_transcript:not_found"}));
}

TEST_F(WaitForTranscript, ATimeoutAnswersNoLines) {
  // No line is stored for m1. A live meeting may be waited on before its first line exists, and
  // running out of time is a normal answer, not an error.
  world.interface.announce(live_test::live_meeting("m1"));
  auto call = wait({{"meeting_id", "m1"}, {"timeout_seconds", 0}});  // waits 1 s
  const live_test::Outcome out = world.result(call);
  ASSERT_FALSE(out.is_error) << out.object.dump();
  EXPECT_EQ(out.object.at("lines"), Json::array());
  EXPECT_EQ(out.object.at("meeting_state"), "recording");
  EXPECT_GE(out.object.at("waited_ms").get<std::uint64_t>(), 1000u);
}

TEST_F(WaitForTranscript, AClientHasTwoWaitsAtATime) {
  // A past meeting gives calls that finish at once, which is used below to test the slots without
  // long waits.
  world.append("m0", {live_test::entry("past")});
  world.interface.announce(live_test::live_meeting("m1"));
  auto first = wait({{"meeting_id", "m1"}, {"timeout_seconds", 45}});
  auto second = wait({{"meeting_id", "m1"}, {"timeout_seconds", 45}});
  // Both calls must hold their slots before the third starts, or the third could take one and be
  // the call that sleeps.
  until_waiting(2);

  auto third = wait({{"meeting_id", "m1"}});
  EXPECT_EQ(world.result(third).object,
            live_test::failure("too_many_waits", "At most 2 waits at a time per client."));
  // Another client is not affected (it reads a past meeting, which answers at once).
  auto other = wait({{"meeting_id", "m0"}}, reader_scopes, "client-2");
  EXPECT_FALSE(world.result(other).is_error);

  // One change wakes both waits, and their slots become free as they answer.
  world.interface.announce(live_test::live_meeting("m1", /*paused=*/true));
  EXPECT_FALSE(world.result(first).is_error);
  EXPECT_FALSE(world.result(second).is_error);
  // The slots are free again, also after a call that was refused.
  auto refused = wait({{"meeting_id", "m0"}});
  EXPECT_EQ(world.result(refused).object, live_test::scope_refusal("transcripts:read"));
  // Both calls start before either result is read, so they may need the client's two slots at the
  // same time.
  auto again = wait({{"meeting_id", "m0"}}, reader_scopes);
  auto and_again = wait({{"meeting_id", "m0"}}, reader_scopes);
  EXPECT_FALSE(world.result(again).is_error);
  EXPECT_FALSE(world.result(and_again).is_error);
  // Entries are written when a call is answered, not when it starts: the refused third call and
  // client-2 come before the first two, which were still asleep.
  EXPECT_EQ(world.audits(), (std::vector<std::string>{
                                "wait_for_transcript:too_many_waits", "wait_for_transcript:ok",
                                "wait_for_transcript:ok", "wait_for_transcript:ok",
                                "wait_for_transcript:insufficient_scope", "wait_for_transcript:ok",
                                "wait_for_transcript:ok"}));
}

TEST_F(WaitForTranscript, AFailedReadIsUnavailable) {
  world.interface.announce(live_test::live_meeting("m1"));
  // The state is already known as live, so the call gets past the scope check and fails on the
  // store. A failed read must not pass for an empty page, which would be a reason to wait.
  world.store.fake.sign_out();
  auto call = wait({{"meeting_id", "m1"}});
  EXPECT_EQ(world.result(call).object,
            live_test::failure("unavailable", "Brisvale could not read the meeting."));
  EXPECT_EQ(world.audits(), std::vector<std::string>{"wait_for_transcript:error"});
}

}  // namespace
