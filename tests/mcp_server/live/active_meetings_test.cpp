/*
 * Calls get_active_meetings against a fake web interface and a real user database, and checks both
 * the answer and the audit entry it leaves. Tests first set up the interface state and stored
 * lines; calls expected to succeed go through meetings(), refused ones straight through the world.
 */
#include <gtest/gtest.h>

#include "mcp_server/live/cache.h"
#include "mcp_server/live/live_fixture.h"
#include "mcp_server/live/tools.h"

namespace {

using live_test::Json;
using live_test::Reply;

const std::vector<std::string> live_only = {"live:read"};

class ActiveMeetings : public ::testing::Test {
 protected:
  ActiveMeetings() : world([] { return mcp_server::live::tool_entries(); }) {}
  Json meetings() {
    const live_test::Outcome out = world.call("get_active_meetings", nullptr, live_only);
    EXPECT_FALSE(out.is_error) << out.object.dump();
    // audits() returns just what was queued since the last look, so a test may call meetings()
    // twice and find one entry each time.
    EXPECT_EQ(world.audits(), std::vector<std::string>{"get_active_meetings:ok"});
    return out.object;
  }
  live_test::World world;
};

TEST_F(ActiveMeetings, NamesTheLiveMeetingWithItsStateAndLastSeq) {
  // The resume divider counts for last_seq, though no client sees it as a line.
  world.append("m1", {live_test::entry("a"), live_test::entry("b"), live_test::resume_divider()});
  world.interface.announce(live_test::live_meeting("m1"));
  // Seqs count from 0: "a" is 0, "b" is 1 and the divider is 2.
  EXPECT_EQ(meetings(),
            Json::parse(R"({"meetings":[{"last_seq":2,"meeting_id":"m1","state":"recording"}]})"));
  world.interface.announce(live_test::live_meeting("m1", /*paused=*/true));
  EXPECT_EQ(meetings().at("meetings")[0].at("state"), "paused");
}

TEST_F(ActiveMeetings, AnswersAnEmptyListOrANullSeqWhenThereIsNothingToName) {
  world.interface.announce({});
  EXPECT_EQ(meetings(), Json::parse(R"({"meetings":[]})"));
  // Live before its card or any line is stored.
  world.interface.announce(live_test::live_meeting("m2"));
  // Null, not 0, because 0 would name a first stored line.
  EXPECT_EQ(
      meetings(),
      Json::parse(R"({"meetings":[{"last_seq":null,"meeting_id":"m2","state":"recording"}]})"));
}

TEST_F(ActiveMeetings, ALastSeqThatCannotBeReadIsNull) {
  world.append("m1", {live_test::entry("a")});
  world.interface.announce(live_test::live_meeting("m1"));
  // Signing out after the announcement loses only the seq; the meeting itself is still listed.
  world.store.fake.sign_out();
  EXPECT_EQ(meetings().at("meetings")[0].at("last_seq"), nullptr);
}

TEST_F(ActiveMeetings, AsksTheInterfaceWhileNothingIsKnown) {
  // set() emits nothing, so the freshly reset cache knows no state and the tool has to ask.
  world.interface.set(live_test::live_meeting("m1"));
  EXPECT_EQ(meetings().at("meetings")[0].at("meeting_id"), "m1");
  EXPECT_EQ(world.requests(), std::vector<std::string>{"query-meeting-state null"});
}

TEST_F(ActiveMeetings, ASilentInterfaceIsNotReady) {
  world.interface.query_reply = Reply::never;
  const live_test::Outcome out = world.call("get_active_meetings", nullptr, live_only);
  EXPECT_TRUE(out.is_error);
  EXPECT_EQ(out.object, live_test::failure("app_not_ready", "Brisvale did not answer in time."));
  // The audit result is "no_answer", while the client is told "app_not_ready".
  EXPECT_EQ(world.audits(), std::vector<std::string>{"get_active_meetings:no_answer"});
}

TEST_F(ActiveMeetings, NeedsLiveRead) {
  world.interface.announce(live_test::live_meeting("m1"));
  // Other read scopes do not stand in for live:read, even with a meeting running.
  const live_test::Outcome out =
      world.call("get_active_meetings", nullptr, {"meetings:read", "transcripts:read"});
  EXPECT_EQ(out.object, live_test::scope_refusal("live:read"));
  EXPECT_EQ(world.audits(), std::vector<std::string>{"get_active_meetings:insufficient_scope"});
}

}  // namespace
