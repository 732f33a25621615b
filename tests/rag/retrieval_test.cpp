// The grep leg with its windows and time spread, scoped hybrid retrieval, the
// two lanes, summaries, meeting search and decision search on a real store,
// with the hash fallback (no sentence model: literal and full-text search
// alone) and with a model.
#include "rag/retrieval.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rag/grep.h"
#include "rag/repository.h"
#include "rag/search.h"
#include "rag_store_fixture.h"

namespace {

using namespace rag_test;
namespace repository = rag::repository;
namespace retrieval = rag::retrieval;

// Adds helpers for filling the store to either base fixture, so the same put and card serve the
// runs with the hash fallback and those with the fake model. The base depends on the template
// parameter, so its members need this-> to be found.
template <class Store>
class RetrievalOn : public Store {
 protected:
  // Moves the fake clock on by ten seconds before it stores, so entries put one after another get
  // rising times; the checks on newest-first and chronological order rest on that. A failed store
  // is recorded without ending the test, because a function that returns a value cannot use
  // ASSERT, and gives back an empty id.
  std::string put(std::string speaker, std::string text, std::optional<std::string> meeting,
                  std::string type = "chat", bool verified = true,
                  std::optional<std::string> kind = std::nullopt) {
    this->host_.clock().advance(std::chrono::seconds(10));
    auto id = repository::store_conversation({.speaker_id = std::move(speaker),
                                              .text = std::move(text),
                                              .verified = verified,
                                              .meeting_id = std::move(meeting),
                                              .entry_type = std::move(type),
                                              .source_kind = std::move(kind)},
                                             this->host_.clock());
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or("");
  }

  // Writes the conversations row directly, through the store's own connection, and ties it to a
  // meeting by meeting_id. The connection lock is held until the helper returns, so it must not be
  // called by code that already holds it. A failing ASSERT leaves only this helper, not the test
  // that called it.
  void card(std::string_view id, std::string_view title, std::string_view meeting) {
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    auto insert = lock.get()->prepare(
        "INSERT INTO conversations(id, title, created_at, updated_at, meeting_id) VALUES (?1, ?2, "
        "1, 1700000000000, ?3)");
    ASSERT_TRUE(insert.has_value()) << insert.error();
    ASSERT_TRUE(insert->bind_text(1, id).has_value());
    ASSERT_TRUE(insert->bind_text(2, title).has_value());
    ASSERT_TRUE(insert->bind_text(3, meeting).has_value());
    ASSERT_TRUE(insert->step().has_value());
  }
};

using RagRetrievalTest = RetrievalOn<RagStoreTest>;
using RagModelRetrievalTest = RetrievalOn<RagModelStoreTest>;

TEST_F(RagRetrievalTest, GrepReturnsWindowsOfTheMeetingInTermOrder) {
  put("S1", "first we greeted everyone", "m1");
  put("S2", "ticket ABC-123 is blocking the release", "m1");
  put("S1", "then we moved on to lunch", "m1");
  put("S3", "abc_123 mentioned in another meeting", "m2");
  // Stored under S4 but read back below as the local user: the source kind user_prompt decides the
  // speaker. The prompt also forms a window of its own instead of joining the transcript lines
  // around it.
  put("S4", "a prompt about ABC-123", "m1", "chat", false, "user_prompt");

  // The scope is m1, so the line in m2 stays out. Two lines match there, the ticket and the
  // prompt, which makes two windows.
  const auto windows =
      rag::grep::retrieve_grep_context({}, std::string("m1"), {}, "what about abc-123?", 5, {});
  ASSERT_TRUE(windows.has_value()) << windows.error();
  ASSERT_EQ(windows->size(), 2U);
  // Equal scores: the newer first.
  EXPECT_EQ((*windows)[0].speaker_id, "brisvale-local-user");
  // A window is the matching line with its neighbours from the same meeting, each with its speaker
  // label, in the order they were spoken. The ticket was second of three transcript lines, so one
  // line comes before it and one after.
  EXPECT_EQ((*windows)[1].text,
            "[Speaker: S1] first we greeted everyone [Speaker: S2] ticket ABC-123 is blocking the "
            "release [Speaker: S1] then we moved on to lunch");

  // Without a meeting the line with abc_123 counts too: hyphen and underscore are treated alike,
  // and so are upper and lower case. That adds a third window to the two of m1.
  const auto everywhere = rag::grep::retrieve_grep_context({}, {}, {}, "abc-123", 5, {});
  ASSERT_TRUE(everywhere.has_value());
  EXPECT_EQ(everywhere->size(), 3U);
  EXPECT_TRUE(rag::grep::retrieve_grep_context({}, {}, {}, "abc-123", 0, {})->empty());
  // Neither the query nor the extra term x finds a line, which is an empty success and not an
  // error. The next check is the reverse: an empty query still searches when the caller supplies a
  // term.
  EXPECT_TRUE(rag::grep::retrieve_grep_context({}, {}, {}, "no terms here", 3, {"x"})->empty());
  EXPECT_EQ(rag::grep::retrieve_grep_context({}, {}, {}, "", 3, {"lunch"})->size(), 1U);
}

TEST_F(RagRetrievalTest, GrepLiteralPercentAndSpreadOverTime) {
  put("S1", "growth was 50% in q1", "m");
  put("S1", "growth was 50 in q1", "m");
  // The two lines differ only in the percent sign, which a LIKE pattern would read as a wildcard
  // unless it is escaped.
  const auto literal = rag::grep::retrieve_grep_context({}, {}, {}, "growth", 5, {"50%"});
  ASSERT_TRUE(literal.has_value());
  ASSERT_EQ(literal->size(), 1U);

  // Nine lines ten seconds apart and a count of three give the thirds 0 to 2, 3 to 5 and 6 to 8,
  // whose newest lines are 2, 5 and 8.
  for (int i = 0; i < 9; ++i) put("S2", fmt::format("budget remark number {}", i), "t");
  const auto spread =
      rag::grep::retrieve_grep_context({}, std::string("t"), {}, "budget history", 3, {"budget"});
  ASSERT_TRUE(spread.has_value());
  ASSERT_EQ(spread->size(), 3U);
  // Chronological, one from each third of the timeline (the newest of each).
  EXPECT_NE((*spread)[0].text.find("budget remark number 2"), std::string::npos);
  // Searches for the remark inside the text instead of comparing the whole, since a window may
  // also carry its neighbours. The single digits keep one remark's text from being part of
  // another's.
  EXPECT_NE((*spread)[1].text.find("budget remark number 5"), std::string::npos);
  EXPECT_NE((*spread)[2].text.find("budget remark number 8"), std::string::npos);
}

TEST_F(RagRetrievalTest, ScopedRetrievalFillsWithHybridHitsWithinBudget) {
  const std::string grep_hit = put("S1", "release v2.1 goes out on friday", "m1");
  put("S1", "the weather was nice on friday", "m1");
  put("S2", "friday lunch plans", "m1");
  put("S2", "an answer the assistant gave", "m1", "chat", true);
  std::optional<std::vector<float>> cache;
  // Only the first line holds v2.1, but three lines hold friday. The literal match takes the first
  // place and the hybrid search fills the other two of the count of three.
  const auto got = retrieval::retrieve_context_scoped(retrieval::Meeting{"m1"},
                                                      "what about v2.1 on friday", 3, {}, cache);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 3U);
  EXPECT_EQ((*got)[0].id, grep_hit);
  // The literal search left places open, so the query had to be embedded, and the vector was left
  // in the caller's variable.
  EXPECT_TRUE(cache.has_value());
  std::set<std::string> ids;
  for (const auto& e : *got) ids.insert(e.id);
  // A set drops repeats, so three ids mean the hybrid fill did not hand over the literal hit a
  // second time.
  EXPECT_EQ(ids.size(), 3U);

  // Grep alone fills the count: no embedding is made.
  std::optional<std::vector<float>> untouched;
  const auto grep_only =
      retrieval::retrieve_context_scoped(retrieval::Meeting{"m1"}, "v2.1", 1, {}, untouched);
  ASSERT_EQ(grep_only->size(), 1U);
  EXPECT_FALSE(untouched.has_value());

  // A count of zero is an empty success, while a blank query with a real count is an error.
  // Callers must therefore tell the two apart.
  EXPECT_TRUE(retrieval::retrieve_context({}, {}, "anything", 0, {}, {})->empty());
  EXPECT_EQ(retrieval::retrieve_context({}, {}, "   ", 5, {}, {}).error(),
            "Cannot embed empty text");
}

TEST_F(RagRetrievalTest, LanesSeparateTheMeetingFromTheSpeakersEarlierMeetings) {
  put("S1", "today we discuss the migration plan", "now");
  put("S1", "last week the migration was delayed", "before");
  put("S1", "unverified migration gossip", "before", "chat", false);
  put("S1", "migration notes without a meeting", std::nullopt);
  // All four lines mention migration, so the words do not separate them. The first lane takes the
  // line of the meeting "now". The second takes S1's lines from other meetings, and there the
  // unverified line and the one without a meeting both drop out, leaving one.
  const auto lanes = retrieval::retrieve_meeting_context_lanes("now", std::string("S1"),
                                                               "migration", 5, 5, 0.9F, {});
  ASSERT_TRUE(lanes.has_value()) << lanes.error();
  ASSERT_EQ(lanes->current_meeting_evidence.size(), 1U);
  EXPECT_EQ(lanes->current_meeting_evidence[0].meeting_id, "now");
  ASSERT_EQ(lanes->persistent_speaker_memory.size(), 1U);
  EXPECT_EQ(lanes->persistent_speaker_memory[0].meeting_id, "before");
  EXPECT_TRUE(lanes->persistent_speaker_memory[0].verified);

  // A missing speaker and one of blanks only are treated alike: the call succeeds and the speaker
  // lane stays empty.
  for (const auto& speaker : {std::optional<std::string>{}, std::optional<std::string>{"  "}}) {
    const auto one = retrieval::retrieve_meeting_context_lanes("now", speaker, "migration", 5, 5,
                                                               std::nullopt, {});
    ASSERT_TRUE(one.has_value());
    EXPECT_TRUE(one->persistent_speaker_memory.empty());
  }
}

TEST_F(RagRetrievalTest, SummaryContextReturnsOnlySummaries) {
  ASSERT_TRUE(
      repository::store_meeting_summary("c1", "summary of the pricing meeting").has_value());
  put("S1", "pricing talk that is no summary", "c2");
  // Both stored texts mention pricing, so the single result comes from the filter on the source
  // kind and not from the words. The count of six leaves room for the other line.
  const auto got = retrieval::retrieve_summary_context("pricing", 6);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 1U);
  EXPECT_EQ(got->front().source_kind, "summary");
}

TEST_F(RagModelRetrievalTest, MeetingSearchOneHitPerCard) {
  card("card-1", "Pricing", "bm-1");
  card("card-2", "Hiring", "bm-2");
  put("S1", "we discussed pricing tiers at length", "bm-1");
  put("S2", "pricing for enterprise customers", "bm-1");
  put("S3", "hiring two engineers next quarter", "bm-2");
  put("S3", "pricing mentioned without a card", "bm-orphan");
  // Two lines of bm-1 match but belong to one card. The line in bm-orphan has no conversations row
  // to name, so it must not surface as a hit with an empty id, which the loop below checks.
  const auto hits = retrieval::search_meetings("pricing", 8);
  ASSERT_TRUE(hits.has_value()) << hits.error();
  ASSERT_GE(hits->size(), 1U);
  EXPECT_EQ(hits->front().conversation_id, "card-1");
  EXPECT_EQ(hits->front().title, "Pricing");
  // The time comes from the card, where the helper wrote this constant, and not from the matching
  // entry, whose time follows the fake clock.
  EXPECT_EQ(hits->front().updated_at, 1700000000000);
  EXPECT_EQ(hits->front().match_type, "hybrid");
  for (const auto& hit : *hits) EXPECT_NE(hit.conversation_id, "");
  // Blank text gives an empty list here, unlike retrieve_context, which answers it with an error.
  EXPECT_TRUE(retrieval::search_meetings("   ", 8)->empty());
  EXPECT_TRUE(retrieval::search_meetings("pricing", 0)->empty());
}

TEST_F(RagModelRetrievalTest, DecisionSearchThresholdAndSelfMatch) {
  put("S1", "We decided to ship on Friday", "m1", "decision");
  put("S2", "we need to write the release notes", "m1", "action_item");
  put("S2", "just chatting about friday", "m1", "chat");
  // A threshold of -1 lets every candidate through, so the count shows which types take part: the
  // decision and the action item do, the chat line does not.
  const auto all =
      retrieval::retrieve_decisions_global("We decided to ship on Friday", {}, 5, -1.0F);
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_EQ(all->size(), 2U);
  // The query equals the stored decision word for word, so it scores 1.0 up to rounding and comes
  // first.
  EXPECT_NEAR(all->front().similarity, 1.0F, 1e-5);
  EXPECT_FALSE(all->front().speaker_name.has_value());

  // The text differs from the stored decision only in case and outer blanks and is still taken for
  // the same one. A decision is not reported as similar to itself, so only the action item is
  // left.
  const auto similar =
      retrieval::retrieve_similar_decisions("m1", "  we DECIDED to ship on friday ", 5, -1.0F);
  ASSERT_TRUE(similar.has_value());
  ASSERT_EQ(similar->size(), 1U);
  EXPECT_EQ(similar->front().entry.entry_type, "action_item");
  // 1.01 lies above the score of an exact match, so even the identical decision is dropped.
  EXPECT_TRUE(
      retrieval::retrieve_decisions_global("We decided to ship on Friday", {}, 5, 1.01F)->empty());
}

// Without the sentence model: a question finds the line it shares a word with
// and nothing it does not; the hash vectors, which would rank every line
// somewhere, take no part.
TEST_F(RagRetrievalTest, HashFallbackHandsOverOnlyRelatedLines) {
  card("card-launch", "Launch planning", "m1");
  const std::string launch =
      put("S1", "We agreed to postpone the product launch until April", "m1");
  put("S2", "The coffee machine needs descaling.", "m1");
  card("card-other", "Office", "m2");
  put("S3", "The office moves to the third floor in May", "m2");

  // The question shares product and launch with the first line. The coffee line has only "the" in
  // common with it, which does not count as a match, and the office line belongs to m2.
  const auto found =
      retrieval::retrieve_context({}, std::string("m1"), "When is the product launch?", 5, {}, {});
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_EQ(found->size(), 1U);
  EXPECT_EQ(found->front().id, launch);

  // Only function words in common: nothing, rather than any line.
  const auto nothing =
      retrieval::retrieve_context({}, std::string("m1"), "When is the release date?", 5, {}, {});
  ASSERT_TRUE(nothing.has_value()) << nothing.error();
  EXPECT_TRUE(nothing->empty());

  // S1 has spoken only in m1, the current meeting, so the lane of earlier meetings has nothing to
  // offer.
  const auto lanes = retrieval::retrieve_meeting_context_lanes(
      "m1", std::string("S1"), "product launch", 5, 5, std::nullopt, {});
  ASSERT_TRUE(lanes.has_value()) << lanes.error();
  ASSERT_EQ(lanes->current_meeting_evidence.size(), 1U);
  EXPECT_EQ(lanes->current_meeting_evidence[0].id, launch);
  EXPECT_TRUE(lanes->persistent_speaker_memory.empty());

  // Meeting search finds by words alone.
  EXPECT_TRUE(retrieval::search_meetings("zebra giraffe", 8)->empty());
  // The words lie in a line of m1, so the hit names that meeting's card. The office line also
  // contains "the", yet card-other does not appear.
  const auto coffee = retrieval::search_meetings("descaling the coffee machine", 8);
  ASSERT_TRUE(coffee.has_value()) << coffee.error();
  ASSERT_EQ(coffee->size(), 1U);
  EXPECT_EQ(coffee->front().conversation_id, "card-launch");
  EXPECT_EQ(coffee->front().match_type, "keyword");

  // Similarity needs the model: no decision resembles anything.
  put("S1", "We decided to ship on Friday", "m1", "decision");
  // The same query and threshold find the stored decision when there is a model; here even an
  // identical text gives nothing.
  EXPECT_TRUE(
      retrieval::retrieve_decisions_global("We decided to ship on Friday", {}, 5, -1.0F)->empty());
}

TEST_F(RagModelRetrievalTest, MeetingSearchKeepsVectorHitsFromTheFloor) {
  card("card-launch", "Launch planning", "m1");
  put("S1", "We agreed to postpone the product launch until April", "m1");
  put("S2", "The coffee machine needs descaling.", "m1");
  // Nearest entries exist for every query; none is near enough to count.
  EXPECT_TRUE(retrieval::search_meetings("zebra giraffe", 8)->empty());
  // Both lines belong to one card, so there is one hit, and its snippet is the line that matched,
  // not the coffee line.
  const auto hits = retrieval::search_meetings("postpone launch April", 8);
  ASSERT_TRUE(hits.has_value()) << hits.error();
  ASSERT_EQ(hits->size(), 1U);
  EXPECT_EQ(hits->front().match_type, "hybrid");
  EXPECT_EQ(hits->front().snippet, "We agreed to postpone the product launch until April");
}

}  // namespace
