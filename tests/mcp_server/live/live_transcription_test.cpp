/*
 * Calls the get_live_transcription tool through a World, which pairs a signed-in user's store with
 * a fake interface that reports the meeting state. A test first appends lines to the store, then
 * announces a state or sets the reply to a query, then calls read() and compares the answer with
 * what was stored. The order matters, because the state decides which scope the call needs and
 * which word meeting_state carries. Many tests also check the audit log, whose entries join the
 * tool's name to the outcome.
 */
#include <gtest/gtest.h>

#include <limits>

#include "mcp_server/live/cache.h"
#include "mcp_server/live/live_fixture.h"
#include "mcp_server/live/tools.h"

namespace {

using live_test::Json;
using live_test::Reply;

// Enough while the meeting is live; reading a past one also takes transcripts:read, as in
// both_reads.
const std::vector<std::string> live_read = {"live:read"};
const std::vector<std::string> both_reads = {"live:read", "transcripts:read"};

class LiveTranscription : public ::testing::Test {
 protected:
  LiveTranscription() : world([] { return mcp_server::live::tool_entries(); }) {}
  // The default holds both scopes, so a test about permissions has to pass its own list.
  live_test::Outcome read(const Json& arguments,
                          const std::vector<std::string>& scopes = both_reads) {
    return world.call("get_live_transcription", arguments, scopes);
  }
  live_test::World world;
};

TEST_F(LiveTranscription, TurnsStoredLinesIntoSpeakersWordsAndTimes) {
  constexpr std::int64_t t = 1'765'000'000'000;  // 2025-12-06T05:46:40Z
  // The seq of a line is its place among the stored entries, not its rank by time: the first line
  // is 250 ms later than the second and still comes first. The divider takes seq 2 without being
  // returned, so the answer goes from 1 to 3. A tag counts without a space after it ("[R9]next"),
  // but brackets that are empty or hold a space stay in the text.
  world.append("m1",
               {
                   live_test::entry("[Mic] hi there", t + 250),
                   live_test::entry("[R1]   hello", t),
                   live_test::resume_divider(t),
                   live_test::entry("[R9]next", t),
                   live_test::entry("no tag", t),
                   live_test::entry("[two words] kept whole", t),
                   live_test::entry("[] empty tag", t),
                   live_test::entry("[R1] far future", std::numeric_limits<std::int64_t>::max()),
               });
  world.store.exec(
      "INSERT INTO speakers (id, name, embedding, created_at, updated_at) "
      "VALUES ('s1', 'Dana', '[]', 0, 0)");
  // The link ties cluster R1 to Dana within m1. R9 has no such row and keeps its tag as its
  // speaker.
  world.store.exec(
      "INSERT INTO meeting_cluster_speakers (conversation_id, cluster_id, speaker_id, linked_at) "
      "VALUES ('m1', 'R1', 's1', 0)");
  world.interface.announce(live_test::live_meeting("m1"));

  const live_test::Outcome out = read({{"meeting_id", "m1"}}, live_read);
  ASSERT_FALSE(out.is_error) << out.object.dump();
  const std::string at = "2025-12-06T05:46:40+00:00";
  // Milliseconds are written when they are not zero, as in the line at t + 250. The largest 64-bit
  // time has no date to show, so its `at` is null while the line itself is kept.
  const Json expected_lines = {
      {{"at", "2025-12-06T05:46:40.250+00:00"},
       {"seq", 0},
       {"speaker", "user"},
       {"text", "hi there"}},
      {{"at", at}, {"seq", 1}, {"speaker", "Dana"}, {"text", "hello"}},
      {{"at", at}, {"seq", 3}, {"speaker", "R9"}, {"text", "next"}},
      {{"at", at}, {"seq", 4}, {"speaker", "unknown"}, {"text", "no tag"}},
      {{"at", at}, {"seq", 5}, {"speaker", "unknown"}, {"text", "[two words] kept whole"}},
      {{"at", at}, {"seq", 6}, {"speaker", "unknown"}, {"text", "[] empty tag"}},
      {{"at", nullptr}, {"seq", 7}, {"speaker", "Dana"}, {"text", "far future"}},
  };
  // Comparing the whole object also catches a key that should not be there. The eight stored
  // entries give seven lines, and the cursor is the last line's seq, 7. waited_ms is null because
  // this tool does not wait.
  EXPECT_EQ(out.object, (Json{{"has_more", false},
                              {"lines", expected_lines},
                              {"meeting_id", "m1"},
                              {"meeting_state", "recording"},
                              {"next_after_seq", 7},
                              {"untrusted_content", mcp_server::tools::untrusted_note},
                              {"waited_ms", nullptr}}));
  EXPECT_EQ(world.audits(), std::vector<std::string>{"get_live_transcription:ok"});
}

TEST_F(LiveTranscription, PagesAfterTheGivenSeq) {
  std::vector<Json> lines;
  // One line more than a page of 200 holds, with seq 0 to 200.
  for (int i = 0; i < 201; ++i) lines.push_back(live_test::entry("line " + std::to_string(i)));
  world.append("m1", std::move(lines));
  // A paused meeting is still live, so live:read remains enough below.
  world.interface.announce(live_test::live_meeting("m1", /*paused=*/true));
  struct Case {
    Json after_seq;
    std::size_t lines;
    Json first_seq;
    std::int64_t next_after_seq;
    bool has_more;
  };
  const std::vector<Case> cases = {
      {nullptr, 200, 0, 199, true},                                 // omitted: from the first line
      {-5, 200, 0, 199, true},                                      // negative: from the first line
      {0, 200, 1, 200, false},                                      // exactly 200 follow
      {199, 1, 200, 200, false},    {200, 0, nullptr, 200, false},  // nothing new: the cursor stays
  };
  for (const Case& c : cases) {
    Json arguments = {{"meeting_id", "m1"}};
    // A null in the table leaves the key out of the call; the next test sends an explicit null
    // instead.
    if (!c.after_seq.is_null()) arguments["after_seq"] = c.after_seq;
    const live_test::Outcome out = read(arguments, live_read);
    ASSERT_FALSE(out.is_error) << out.object.dump();
    const Json& got = out.object.at("lines");
    EXPECT_EQ(got.size(), c.lines) << c.after_seq;
    // An empty page has no element 0 to look at, so it is compared as null, which is what the
    // table holds for it.
    EXPECT_EQ(got.empty() ? Json() : got[0].at("seq"), c.first_seq) << c.after_seq;
    EXPECT_EQ(out.object.at("next_after_seq"), c.next_after_seq) << c.after_seq;
    EXPECT_EQ(out.object.at("has_more"), c.has_more) << c.after_seq;
    EXPECT_EQ(out.object.at("meeting_state"), "paused");
  }
}

// Being live is enough for an answer: with nothing stored yet the result is an empty page, not
// not_found. The cursor must then work for the next call: -1 lies before seq 0, so no line is
// skipped, and a given 7 is handed back unchanged.
TEST_F(LiveTranscription, ALiveMeetingWithoutItsCardIsAnEmptyPage) {
  world.interface.announce(live_test::live_meeting("m-new"));
  for (const auto& [after_seq, next] :
       std::vector<std::pair<Json, std::int64_t>>{{nullptr, -1}, {7, 7}}) {
    Json arguments = {{"meeting_id", "m-new"}, {"after_seq", after_seq}};
    const live_test::Outcome out = read(arguments, live_read);
    ASSERT_FALSE(out.is_error) << out.object.dump();
    EXPECT_EQ(out.object.at("lines"), Json::array());
    EXPECT_EQ(out.object.at("next_after_seq"), next);
    EXPECT_EQ(out.object.at("has_more"), false);
    EXPECT_EQ(out.object.at("meeting_state"), "recording");
  }
}

// Who may read which meeting, and what the state word says of it.
TEST_F(LiveTranscription, AMeetingThatIsNotLiveNeedsTranscriptsRead) {
  // Both meetings are stored, so a refusal below comes from the state and the scopes, not from a
  // missing card.
  world.append("m0", {live_test::entry("past")});
  world.append("m1", {live_test::entry("now")});
  struct Case {
    const char* name;
    std::optional<live_test::FakeInterface::State> state;  // none: the interface is silent
    const char* meeting;
    std::vector<std::string> scopes;
    Json answer;  // the error object, or the expected meeting_state
    const char* audit;
  };
  const Json no_scope = live_test::scope_refusal("transcripts:read");
  // The scope is checked before the meeting is looked up: "M1" is not stored, yet a caller with
  // live:read alone gets the scope refusal and does not learn that. With both scopes an unknown id
  // gives not_found. A silent interface counts as nothing live, so m0 is "ended" with both scopes
  // and refused without them.
  const std::vector<Case> cases = {
      {"the live one", live_test::live_meeting("m1"), "m1", live_read, "recording", "ok"},
      {"a past one", live_test::live_meeting("m1"), "m0", both_reads, "ended", "ok"},
      {"a past one without the scope", live_test::live_meeting("m1"), "m0", live_read, no_scope,
       "insufficient_scope"},
      {"ids are case-sensitive", live_test::live_meeting("m1"), "M1", live_read, no_scope,
       "insufficient_scope"},
      {"nothing live", live_test::FakeInterface::State{}, "m1", live_read, no_scope,
       "insufficient_scope"},
      {"silent interface", std::nullopt, "m0", both_reads, "ended", "ok"},
      {"silent interface without the scope", std::nullopt, "m0", live_read, no_scope,
       "insufficient_scope"},
      {"unknown meeting", live_test::live_meeting("m1"), "nope", both_reads,
       live_test::failure("not_found", "No meeting with that id."), "not_found"},
  };
  for (const Case& c : cases) {
    // Forgets the state learned in the previous case. Otherwise the silent cases would be answered
    // from the cache and the new reply would not be asked for.
    mcp_server::live::reset_for_tests();
    mcp_server::live::start(world.app());
    world.interface.query_reply = c.state.has_value() ? Reply::at_once : Reply::never;
    if (c.state.has_value()) world.interface.set(*c.state);
    const live_test::Outcome out = read({{"meeting_id", c.meeting}}, c.scopes);
    // An object in the table is a complete error answer; a string is the meeting_state of a
    // success.
    if (c.answer.is_object()) {
      EXPECT_TRUE(out.is_error) << c.name;
      EXPECT_EQ(out.object, c.answer) << c.name;
    } else {
      EXPECT_FALSE(out.is_error) << c.name << ": " << out.object.dump();
      EXPECT_EQ(out.object.value("meeting_state", Json()), c.answer) << c.name;
    }
    EXPECT_EQ(world.audits(),
              std::vector<std::string>{std::string("get_live_transcription:") + c.audit})
        << c.name;
  }
}

TEST_F(LiveTranscription, AFailedReadIsUnavailable) {
  world.append("m1", {live_test::entry("now")});
  world.interface.announce(live_test::live_meeting("m1"));
  // Signing out comes last, since storing the line needs the user's database. The state is already
  // known by then, so what fails is the read itself.
  world.store.fake.sign_out();
  const live_test::Outcome out = read({{"meeting_id", "m1"}});
  EXPECT_EQ(out.object, live_test::failure("unavailable", "Brisvale could not read the meeting."));
  // The audit word is "error", although the caller sees the code "unavailable".
  EXPECT_EQ(world.audits(), std::vector<std::string>{"get_live_transcription:error"});
}

TEST_F(LiveTranscription, NeedsLiveReadFirst) {
  // Nothing is stored or announced here: live:read is required even of a caller who may read past
  // transcripts.
  const live_test::Outcome out = read({{"meeting_id", "m1"}}, {"transcripts:read"});
  EXPECT_EQ(out.object, live_test::scope_refusal("live:read"));
  EXPECT_TRUE(world.requests().empty()) << "refused before asking the interface";
}

}  // namespace
