/*
 * Checks the cached meeting state and the change counter that waiting calls sleep on. A payload
 * becomes a MeetingState, set_state() or an interface event stores it, and the counter moves when
 * the stored value differs; transcript writes move the same counter. An empty snapshot means the
 * state is unknown, while a default MeetingState means it is known that there is no meeting.
 * current_state() asks the interface when nothing is known, and wait_for_state() sleeps until a
 * state fits or its limit passes.
 */
#include "mcp_server/live/state.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/user_db/conversations/speaker_revisions.h"
#include "mcp_server/live/cache.h"
#include "mcp_server/live/is_live.h"
#include "mcp_server/live/live_fixture.h"
#include "mcp_server/live/tools.h"

namespace {

using live_test::Json;
using mcp_server::live::MeetingState;
using namespace std::chrono_literals;

// `expected` lists the conversation id, then live, then paused; {} is the state without a meeting.
struct PayloadCase {
  const char* name;
  Json payload;
  MeetingState expected;
};

// `active` must be the bool true, or the other fields are ignored and the default state results.
// After that each field is judged on its own: an id that is not text is dropped but `live` is
// kept, and a `live` that is not a bool reads as false.
TEST(LiveStateFromPayload, ReadsOnlyAnActiveMeeting) {
  // Live and paused are independent. A payload with pausedAt 17 and no `live` gives {"m1", false,
  // true}; with live true and pausedAt "yes" both flags are true. A null pausedAt means not
  // paused.
  const std::vector<PayloadCase> cases = {
      {"recording",
       {{"active", true}, {"conversationId", "m1"}, {"live", true}, {"pausedAt", nullptr}},
       {"m1", true, false}},
      {"paused by a time",
       {{"active", true}, {"conversationId", "m1"}, {"pausedAt", 17}},
       {"m1", false, true}},
      {"paused by any non-null value",
       {{"active", true}, {"conversationId", "m1"}, {"live", true}, {"pausedAt", "yes"}},
       {"m1", true, true}},
      {"id that is not text",
       {{"active", true}, {"conversationId", 5}, {"live", true}},
       {std::nullopt, true, false}},
      {"live that is not a bool",
       {{"active", true}, {"conversationId", "m1"}, {"live", "true"}},
       {"m1", false, false}},
      {"inactive whatever else it says",
       {{"active", false}, {"conversationId", "m1"}, {"live", true}, {"pausedAt", 17}},
       {}},
      {"active that is not a bool", {{"active", "true"}, {"conversationId", "m1"}}, {}},
      {"active missing", {{"conversationId", "m1"}, {"live", true}}, {}},
      {"not an object", Json::array({true, "m1"}), {}},
  };
  for (const PayloadCase& c : cases) {
    EXPECT_EQ(mcp_server::live::state_from_payload(c.payload), c.expected) << c.name;
  }
}

class LiveCache : public ::testing::Test {
 protected:
  LiveCache() : world([] { return mcp_server::live::tool_entries(); }) {}
  // Tests compare this with an earlier reading, not with a fixed number, because what matters is
  // how far one step moves it.
  std::uint64_t count() { return mcp_server::live::changes().count(); }
  live_test::World world;
};

TEST_F(LiveCache, SignalsOnlyWhenTheStateDiffers) {
  EXPECT_FALSE(mcp_server::live::snapshot().has_value());
  const std::uint64_t before = count();
  // Going from unknown to m1 counts once, and the equal second call adds nothing, so the total is
  // before + 1.
  mcp_server::live::set_state({"m1", true, false});
  mcp_server::live::set_state({"m1", true, false});
  EXPECT_EQ(count(), before + 1);
  mcp_server::live::set_state({"m1", false, false});  // only `live` differs
  EXPECT_EQ(count(), before + 2);
  // The new id and then the pause each count, which brings the total from before + 2 to before +
  // 4.
  mcp_server::live::set_state({"m2", false, false});
  mcp_server::live::set_state({"m2", false, true});
  EXPECT_EQ(count(), before + 4);
  EXPECT_EQ(mcp_server::live::snapshot(), (MeetingState{"m2", false, true}));
}

TEST_F(LiveCache, FollowsTheInterfacesEventsAndKnowsWhetherAMeetingIsLive) {
  // An unknown state is treated as not live, the same answer as for a known state without a
  // meeting.
  EXPECT_FALSE(mcp_server::live::meeting_is_live());
  world.interface.announce({});
  ASSERT_TRUE(mcp_server::live::snapshot().has_value());  // known: no meeting
  EXPECT_FALSE(mcp_server::live::meeting_is_live());
  // A pause does not end the meeting, so it still counts as live.
  world.interface.announce(live_test::live_meeting("m1", /*paused=*/true));
  EXPECT_TRUE(mcp_server::live::meeting_is_live());
  EXPECT_EQ(mcp_server::live::snapshot(), (MeetingState{"m1", true, true}));
}

TEST_F(LiveCache, StateEventsStillCountAfterTheServerStops) {
  // Stopping the server must not cut the cache off from interface events. Transcript writes behave
  // differently: the last test shows that they no longer signal after stop().
  mcp_server::live::stop();
  world.interface.announce(live_test::live_meeting("m1"));
  EXPECT_TRUE(mcp_server::live::meeting_is_live());
}

TEST_F(LiveCache, CurrentStateAsksTheInterfaceOnceAndKeepsItsAnswer) {
  // set() changes what a query will return but sends no event, so the cache is still empty and
  // current_state() has to ask.
  world.interface.set(live_test::live_meeting("m1"));
  auto asked =
      std::async(std::launch::async, [&] { return mcp_server::live::current_state(world.app()); });
  const auto state = asked.get();
  EXPECT_EQ(state, (MeetingState{"m1", true, false}));
  EXPECT_EQ(mcp_server::live::snapshot(), state);
  // Known now: a second read does not ask.
  EXPECT_EQ(mcp_server::live::current_state(world.app()), state);
  // One request for two calls shows that the second was answered from the cache.
  EXPECT_EQ(world.requests(), std::vector<std::string>{"query-meeting-state null"});
}

TEST_F(LiveCache, CurrentStateWithASilentInterfaceStaysUnknownAndAsksAgain) {
  world.interface.query_reply = live_test::Reply::never;
  // Without a reply the call gives up and returns nothing. That failure is not stored as "no
  // meeting", or the next call would not ask again.
  EXPECT_FALSE(mcp_server::live::current_state(world.app()).has_value());
  EXPECT_FALSE(mcp_server::live::snapshot().has_value());
  world.interface.query_reply = live_test::Reply::from_thread;
  world.interface.set(live_test::live_meeting("m1"));
  EXPECT_EQ(mcp_server::live::current_state(world.app()), (MeetingState{"m1", true, false}));
  // One request went unanswered and one brought the state.
  EXPECT_EQ(world.requests().size(), 2u);
}

TEST_F(LiveCache, WaitForStateAnswersAKnownStateAtOnceOrTheFirstThatFits) {
  mcp_server::live::set_state({"m1", true, false});
  const auto is_m1 = [](const MeetingState& s) { return s.conversation_id == "m1"; };
  // The known state already fits, so the 60 s limit is not used up.
  EXPECT_EQ(mcp_server::live::wait_for_state(is_m1, 60s), (MeetingState{"m1", true, false}));

  const auto paused = [](const MeetingState& s) { return s.paused; };
  auto waiting =
      std::async(std::launch::async, [&] { return mcp_server::live::wait_for_state(paused, 60s); });
  // Without this the changes below could come before the wait has begun. It would then find the
  // paused state at once, and waking from sleep would go untested.
  ASSERT_TRUE(live_test::eventually([] { return mcp_server::live::changes().waiting() > 0; }));
  // This wakes the waiter, whose condition is still false, so it has to go back to sleep and not
  // return this state.
  mcp_server::live::set_state({"m1", false, false});  // a change that does not fit
  mcp_server::live::set_state({"m1", false, true});
  EXPECT_EQ(waiting.get(), (MeetingState{"m1", false, true}));
}

TEST_F(LiveCache, WaitForStateEndsWithNothingAtItsLimit) {
  // Nothing known during the whole wait, then a state that never fits.
  EXPECT_FALSE(mcp_server::live::wait_for_state([](const MeetingState&) { return true; }, 20ms));
  // The state is now known but not paused, so this wait ends because the condition fails, not for
  // lack of a state.
  mcp_server::live::set_state({});
  EXPECT_FALSE(
      mcp_server::live::wait_for_state([](const MeetingState& s) { return s.paused; }, 20ms));
}

TEST_F(LiveCache, TranscriptWritesSignalOnlyWhenTheyStoreAndTheServerRuns) {
  auto db = world.store.open();
  namespace conv = db::user_db::conversations;
  // The entry's id, u1, is what the speaker revision below refers to, so the batch has to be
  // stored first.
  conv::ConversationTranscriptProgress batch{
      .conversation_id = "m1",
      .title = "Sync",
      .transcript_entries = {Json{{"id", "u1"}, {"text", "[R1] hello"}, {"timestamp", 5}}}};
  const conv::SpeakerRevisionInput revision{
      .utterance_id = "u1", .revision = 1, .text = "[R2] hello", .evidence_json = "{}"};

  std::uint64_t before = count();
  ASSERT_TRUE(conv::append_transcript_progress(db.connection, batch).has_value());
  EXPECT_EQ(count(), before + 1) << "append";

  // The counter is read again before each step, so that a step is measured by its own change.
  before = count();
  ASSERT_TRUE(conv::apply_speaker_revisions(db.connection, "m1", {revision}).has_value());
  EXPECT_EQ(count(), before + 1) << "speaker revision";

  before = count();
  conv::ConversationTranscriptProgress refused = batch;
  // A number where text belongs makes the whole batch fail, and a write that stores nothing must
  // not wake the waiting calls.
  refused.transcript_entries = {Json{{"text", 5}}};
  ASSERT_FALSE(conv::append_transcript_progress(db.connection, refused).has_value());
  EXPECT_EQ(count(), before) << "a refused batch stores nothing";

  mcp_server::live::stop();
  before = count();
  // A new id makes this a further entry, so the write does store something while the counter stays
  // still.
  batch.transcript_entries = {Json{{"id", "u2"}, {"text", "later"}, {"timestamp", 6}}};
  ASSERT_TRUE(conv::append_transcript_progress(db.connection, batch).has_value());
  ASSERT_TRUE(conv::apply_speaker_revisions(db.connection, "m1", {revision}).has_value());
  EXPECT_EQ(count(), before) << "the server is stopped";
}

}  // namespace
