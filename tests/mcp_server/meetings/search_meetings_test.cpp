// search_meetings: keyword search on the card store, semantic search on the
// retrieval store (its hash embedding: no model file in tests), the query
// bounds and the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/user_db/host.h"
#include "mcp_server/meetings/reading.h"
#include "meetings_fixture.h"
#include "rag/lifecycle.h"
#include "rag/repository.h"

namespace {

using meetings_test::card;
using meetings_test::entry;
using meetings_test::Json;
using meetings_test::World;

// Keeps the order of the answer, so comparing the ids also checks the ranking.
std::vector<std::string> result_ids(const Json& answer) {
  std::vector<std::string> ids;
  for (const Json& row : answer.at("results")) ids.push_back(row.at("meeting_id"));
  return ids;
}

// The limit counts characters: 300 two-byte letters are 600 bytes and still pass uncut. The
// ellipsis is added on top of the limit, so a clipped text has max + 1 characters, and a limit of
// 0 leaves just the ellipsis for a text that is not empty.
TEST(clip, cuts_at_characters_not_bytes) {
  const std::string ascii300(300, 'a');
  const std::string wide300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  struct Case {
    std::string text;
    std::size_t max;
    std::string clipped;
  };
  const Case cases[] = {
      {ascii300, 300, ascii300},
      {ascii300 + "b", 300, ascii300 + "\u2026"},
      {wide300, 300, wide300},
      {wide300 + "\xC3\xA9", 300, wide300 + "\u2026"},
      {"", 3, ""},
      {"abcd", 0, "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(mcp_server::meetings::clip(c.text, c.max), c.clipped);
  }
}

// The word is matched regardless of case in the title, the summary or a transcript line. Hits are
// ordered by updated_at, newest first: line, then title (3'000), then summary (2'000). The
// unrelated card at 4'000 would come second if it matched.
TEST(search_meetings, keyword_search_finds_titles_summaries_and_lines) {
  World world;
  auto by_title = card("title", "Roadmap review", 1'000, 3'000);
  world.add(by_title);
  auto by_summary = card("summary", "Weekly", 1'000, 2'000);
  by_summary.summary = "We agreed the roadmap slips a week.";
  world.add(by_summary);
  auto by_line = card("line", "Standup", 1'000, 1'772'323'200'250);
  by_line.transcript = Json::array({entry("[R1] the ROADMAP is late", 1)});
  world.add(by_line);
  world.add(card("other", "Unrelated", 1'000, 4'000));

  // Only the exact text "semantic" selects the semantic search. Null, another case or a leading
  // space fall back to keyword without an error, and the answer names the mode that really ran.
  for (const Json& mode : {Json(nullptr), Json("keyword"), Json("Semantic"), Json(" semantic")}) {
    SCOPED_TRACE(mode.dump());
    const Json answer = world.ok("search_meetings", {{"query", "  roadmap "}, {"mode", mode}});
    EXPECT_EQ(answer.at("mode"), "keyword");
    EXPECT_EQ(result_ids(answer), (std::vector<std::string>{"line", "title", "summary"}));
    const Json& first = answer.at("results").at(0);
    EXPECT_EQ(first.at("title"), "Standup");
    EXPECT_EQ(first.at("updated_at"), "2026-03-01T00:00:00.250+00:00");
    // The snippet quotes the stored line, so the capitals of the transcript survive although the
    // query was in lower case.
    EXPECT_NE(first.at("snippet").get<std::string>().find("ROADMAP"), std::string::npos);
    EXPECT_EQ(first.size(), 4U);
  }
  EXPECT_EQ(world.audits(), std::vector<std::string>(4, "search_meetings:ok"));
}

// There are 25 matching cards, more than the largest limit, so the row count shows the limit and
// not a lack of hits. Null means 10, 0 is raised to 1 and 99 is lowered to 20; out-of-range values
// are adjusted, not refused.
TEST(search_meetings, limit_is_clamped) {
  World world;
  for (int i = 0; i < 25; ++i)
    world.add(card("m" + std::to_string(i), "Budget " + std::to_string(i)));
  struct Case {
    Json limit;
    std::size_t rows;
  };
  const Case cases[] = {{nullptr, 10}, {0, 1}, {7, 7}, {20, 20}, {99, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    EXPECT_EQ(
        world.ok("search_meetings", {{"query", "budget"}, {"limit", c.limit}}).at("results").size(),
        c.rows);
  }
}

// The length is taken after trimming and in characters. Spaces around 200 letters do no harm, 200
// two-byte letters (400 bytes) are accepted, and one more letter is refused. Trimming covers the
// ideographic space U+3000, so a query of blanks alone counts as empty.
TEST(search_meetings, query_must_be_1_to_200_characters) {
  World world;
  world.add(card("m", "Meeting"));
  std::string wide200;
  for (int i = 0; i < 200; ++i) wide200 += "\xC3\xA9";
  struct Case {
    std::string query;
    bool accepted;
  };
  const Case cases[] = {
      {"  " + std::string(200, 'q') + "\n ", true},
      {wide200, true},
      {std::string(201, 'q'), false},
      {wide200 + "e", false},
      {"", false},
      {" \t\u3000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.size());
    const auto out = world.result("search_meetings", {{"query", c.query}});
    EXPECT_EQ(out.is_error, !c.accepted);
    if (c.accepted) {
      // No card contains the query, so an accepted search succeeds with an empty array; finding
      // nothing is not an error.
      EXPECT_EQ(out.object.at("results"), Json::array());
      EXPECT_EQ(world.audits(), std::vector<std::string>{"search_meetings:ok"});
    } else {
      EXPECT_EQ(out.object,
                meetings_test::failure("invalid_params", "query must be 1-200 characters."));
      EXPECT_EQ(world.audits(), std::vector<std::string>{"search_meetings:invalid_params"});
    }
  }
}

// A search that could not run must not look like one without hits, so it answers an error instead
// of empty results.
TEST(search_meetings, failed_keyword_search_is_unavailable) {
  World world;
  world.store.fake.sign_out();
  db::user_db::connection::invalidate_user_read_conn();
  const auto out = world.result("search_meetings", {{"query", "roadmap"}});
  EXPECT_EQ(out.object,
            meetings_test::failure("unavailable", "Search is not available right now."));
  EXPECT_EQ(world.audits(), std::vector<std::string>{"search_meetings:error"});
}

// The retrieval store opened on the world's database, and the process's
// sign-in answering the same user (the semantic search asks the process).
class SemanticSearch : public ::testing::Test {
 protected:
  // The retrieval state and the sign-in source belong to the process, not to world_, so state left
  // by an earlier test is dropped before the store opens on this world's database. If opening
  // fails, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    rag::commands::reset_rag_state();
    const Status opened = rag::commands::ensure_rag_for_current_user(world_.store.host());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "alice"; });
  }
  // Runs before world_ is destroyed, so the retrieval state is reset while the temporary profile
  // still exists, and later tests do not find alice signed in.
  void TearDown() override {
    db::user_db::host::set_signed_in_source({});
    rag::commands::reset_rag_state();
  }

  // Stores a card and its talk under two different ids: the card has its own id and also carries
  // meeting_id, while the retrieval entries know only meeting_id. That field is what leads from a
  // hit back to its card.
  void add_talk(const std::string& card_id, const std::string& meeting_id, std::int64_t updated,
                std::vector<std::string> texts) {
    auto c = card(card_id, "Card " + card_id, 1'000, updated);
    c.meeting_id = meeting_id;
    world_.add(c);
    std::vector<rag::repository::NewEntry> entries;
    for (std::string& text : texts) {
      entries.push_back(
          {.speaker_id = "speaker-1", .text = std::move(text), .meeting_id = meeting_id});
    }
    const auto stored = rag::repository::store_conversations(entries);
    ASSERT_TRUE(stored.has_value()) << stored.error();
  }

  World world_;
};

// The talk is stored under "meeting-budget", but the answer must give the card id "budget", the
// one the other meeting tools accept.
TEST_F(SemanticSearch, finds_meetings_by_their_stored_talk) {
  add_talk("budget", "meeting-budget", 1'772'323'200'000,
           {"We need to cut the marketing budget for the next quarter by ten percent."});
  add_talk("hiring", "meeting-hiring", 5'000,
           {"The hiring plan adds two engineers to the platform team in spring."});
  const Json answer =
      world_.ok("search_meetings", {{"query", "marketing budget"}, {"mode", "semantic"}});
  EXPECT_EQ(answer.at("mode"), "semantic");
  ASSERT_FALSE(answer.at("results").empty());
  const Json& first = answer.at("results").at(0);
  EXPECT_EQ(first.at("meeting_id"), "budget");
  EXPECT_EQ(first.at("title"), "Card budget");
  EXPECT_EQ(first.at("updated_at"), "2026-03-01T00:00:00+00:00");
  EXPECT_NE(first.at("snippet").get<std::string>().find("marketing budget"), std::string::npos);
  EXPECT_EQ(world_.audits(), std::vector<std::string>{"search_meetings:ok"});

  // The query shares a word with each of the two talks, so both could be hits; the limit of 0 is
  // raised to 1 here as in the keyword search.
  const Json one = world_.ok("search_meetings",
                             {{"query", "engineers budget"}, {"mode", "semantic"}, {"limit", 0}});
  EXPECT_EQ(one.at("results").size(), 1U);
}

// The mode stays "semantic": an empty store does not make the tool fall back to the keyword
// search.
TEST_F(SemanticSearch, empty_store_finds_nothing) {
  const Json answer = world_.ok("search_meetings", {{"query", "anything"}, {"mode", "semantic"}});
  EXPECT_EQ(answer.at("mode"), "semantic");
  EXPECT_EQ(answer.at("results"), Json::array());
}

TEST_F(SemanticSearch, unavailable_while_nobody_is_signed_in) {
  // The world's own host stays signed in, so the failure comes from the process's sign-in alone.
  // The state is reset as well, or the store opened in SetUp could still serve the search.
  db::user_db::host::set_signed_in_source({});
  rag::commands::reset_rag_state();
  const auto out = world_.result("search_meetings", {{"query", "budget"}, {"mode", "semantic"}});
  EXPECT_TRUE(out.is_error);
  EXPECT_EQ(out.object,
            meetings_test::failure("unavailable", "Search is not available right now."));
  EXPECT_EQ(world_.audits(), std::vector<std::string>{"search_meetings:error"});
}

}  // namespace
