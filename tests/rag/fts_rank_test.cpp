// The scoped full-text legs rank the scope's rows themselves: on random
// corpora their order and scores must equal the full-text table's own bm25()
// ranking of the same scope, also after entries are added or cleared (the word
// counts they keep must follow every write).
#include "rag/fts_rank.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "rag/repository.h"
#include "rag/vec_storage.h"
#include "rag_store_fixture.h"

namespace {

using namespace rag_test;
namespace vec_storage = rag::vec_storage;

// Words with case, accents, apostrophes, other scripts and digits, so the
// tokenizer's folding and splitting decide what matches.
const std::vector<std::string> fts_rank_vocabulary = {
    "the",     "The",    "budget", "roadmap", "café",  "CAFE",        "cafe",   "東京",
    "don't",   "dont",   "don",    "t",       "naïve", "rock'n'roll", "rock",   "roll",
    "42",      "x2",     "École",  "ecole",   "and",   "about",       "hello,", "(pricing)",
    "pricing", "launch", "a",      "a",       "a",     "of",          "of",     "meeting"};

// Draws between min_words and max_words words, both ends included, so a minimum of 0 can give an
// empty text. Words listed more than once are drawn more often: "a" holds 3 of the 32 places.
std::string fts_rank_words(std::mt19937& random, int min_words, int max_words) {
  std::uniform_int_distribution<int> count(min_words, max_words);
  std::uniform_int_distribution<std::size_t> pick(0, fts_rank_vocabulary.size() - 1);
  std::string text;
  for (int n = count(random); n > 0; --n) {
    if (!text.empty()) text += ' ';
    text += fts_rank_vocabulary[pick(random)];
  }
  return text;
}

// One search scope described twice, as SQL and as a call to the leg. The two must select the same
// rows, or a difference in ranking says nothing about the ranking itself.
struct LegCase {
  std::string label;
  // The table's own ranking of the same scope: ?1 the MATCH expression, ?2 the
  // scope's value, ?3 an excluded meeting where the scope has one, last the limit.
  std::string reference_conditions;
  std::function<Result<std::vector<vec_storage::ScoredEntry>>(const std::string& query,
                                                              std::uint64_t limit)>
      leg;
  // Bound from ?2 onwards in this order. The leg repeats the same values in its own code, so
  // change both together.
  std::vector<std::string> values;
};

class FtsRankTest : public RagStoreTest {
 protected:
  // Entries straight into the index (no filter or classifier), random texts.
  void fill(std::mt19937& random, int rows) {
    std::vector<vec_storage::ChunkRow> chunks;
    std::vector<std::vector<float>> vectors;
    for (int i = 0; i < rows; ++i) {
      // One row in ten is a user prompt, one a summary and the rest transcript lines, so each
      // scope has rows of other kinds around it to leave out.
      const int kind = static_cast<int>(random() % 10);
      vec_storage::ChunkRow row;
      // next_id_ tells batches apart: the first fill writes e-0-0, e-0-1 and so on, the second
      // e-1-0. Without it a second fill would replace the first one's entries instead of adding to
      // them.
      row.id = fmt::format("e-{}-{}", next_id_, i);
      row.speaker_id = kind == 0 ? "brisvale-local-user" : fmt::format("s{}", random() % 4);
      row.text = fts_rank_words(random, 0, 14);
      row.timestamp = i;
      row.verified = random() % 4 != 0;
      if (random() % 12 != 0) row.meeting_id = fmt::format("m{}", random() % 3);
      row.entry_type = kind == 9 ? "summary" : "chat";
      row.source_kind = kind == 0 ? "user_prompt" : kind == 9 ? "summary" : "transcript";
      chunks.push_back(std::move(row));
      // These tests don't search by vector; the zeros just meet the required length of 384.
      vectors.emplace_back(384, 0.0F);
    }
    ++next_id_;
    const Status stored = vec_storage::insert_chunks(chunks, vectors);
    ASSERT_TRUE(stored.has_value()) << stored.error();
  }

  // (id, exp(bm25 / 10) clamped) in the table's order for the case's scope.
  std::vector<std::pair<std::string, double>> reference(const LegCase& c, const std::string& query,
                                                        std::uint64_t limit) {
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    // The scope's conditions follow an AND, so any OR inside them needs its own parentheses. The
    // limit is written into the text, which leaves ?1 for the query and the later numbers for the
    // case's values.
    auto statement = lock.get()->prepare(fmt::format(
        "SELECT c.id, bm25(fts_conversations) FROM fts_conversations JOIN rag_entries c ON "
        "fts_conversations.rowid = c.rowid WHERE fts_conversations MATCH ?1 AND {} ORDER BY "
        "bm25(fts_conversations) LIMIT {}",
        c.reference_conditions, limit));
    EXPECT_TRUE(statement.has_value()) << statement.error();
    std::vector<std::pair<std::string, double>> out;
    if (!statement.has_value()) return out;
    // A query of function words only has nothing to match: the leg answers nothing.
    const std::string sanitized = vec_storage::sanitize_fts_query(query);
    if (sanitized.empty()) return out;
    EXPECT_TRUE(statement->bind_text(1, sanitized).has_value());
    // SQL parameters count from 1 and ?1 is taken, so value 0 goes to ?2 and value 1 to ?3: {"s1",
    // "m0"} binds the speaker, then the excluded meeting.
    for (std::size_t v = 0; v < c.values.size(); ++v) {
      EXPECT_TRUE(statement->bind_text(static_cast<int>(v + 2), c.values[v]).has_value());
    }
    EXPECT_TRUE(statement
                    ->for_each_row([&](const platform::sqlite::Statement& row) -> Status {
                      out.emplace_back(row.column_text(0),
                                       std::clamp(std::exp(row.column_double(1) / 10.0), 0.0, 1.0));
                      return {};
                    })
                    .has_value());
    return out;
  }

  void expect_same_ranking(const LegCase& c, const std::string& query, std::uint64_t limit) {
    const auto expected = reference(c, query, limit);
    const auto got = c.leg(query, limit);
    ASSERT_TRUE(got.has_value()) << got.error();
    // Equal sizes are required before the loop, which indexes both lists by the same rank.
    ASSERT_EQ(got->size(), expected.size()) << c.label << " query: " << query;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Compared rank by rank, so entries with equal scores must also come in the table's order.
      EXPECT_EQ((*got)[i].entry.id, expected[i].first)
          << c.label << " query: " << query << " rank " << i;
      // The reference is a double and the leg's score has passed through a float, hence a
      // tolerance instead of equality.
      EXPECT_NEAR((*got)[i].score, expected[i].second, 1e-6)
          << c.label << " query: " << query << " rank " << i;
    }
  }

  static std::vector<LegCase> leg_cases() {
    return {
        {"meeting",
         "c.meeting_id = ?2 AND (c.source_kind = 'transcript' OR (c.source_kind = "
         "'user_prompt' AND c.speaker_id = 'brisvale-local-user'))",
         [](const std::string& q, std::uint64_t limit) {
           return vec_storage::search_fts_by_meeting(q, "m1", limit, std::nullopt);
         },
         {"m1"}},
        {"speaker",
         "c.speaker_id = ?2 AND c.source_kind IN ('transcript', 'user_prompt')",
         [](const std::string& q, std::uint64_t limit) {
           return vec_storage::search_fts_global_filtered(q, limit, std::string("s2"), {},
                                                          std::nullopt);
         },
         {"s2"}},
        {"prior meetings",
         "c.speaker_id = ?2 AND c.source_kind = 'transcript' AND c.verified = 1 AND "
         "c.meeting_id != ?3",
         [](const std::string& q, std::uint64_t limit) {
           // Rows without a meeting are in neither ranking: NULL != ?3 is not true in SQL.
           return vec_storage::search_fts_by_speaker_excluding_meeting(q, "s1", "m0", limit,
                                                                       std::nullopt);
         },
         {"s1", "m0"}},
        {"meeting, chat entries",
         "c.meeting_id = ?2 AND (c.source_kind = 'transcript' OR (c.source_kind = "
         "'user_prompt' AND c.speaker_id = 'brisvale-local-user')) AND c.entry_type IN ('chat')",
         [](const std::string& q, std::uint64_t limit) {
           // fill() gives the chat type to all transcript lines and user prompts, so on its rows
           // this filter removes nothing and must not disturb the scores.
           return vec_storage::search_fts_by_meeting(q, "m2", limit,
                                                     std::vector<std::string>{"chat"});
         },
         {"m2"}},
    };
  }

  int next_id_ = 0;
};

// The store isn't emptied between seeds, so the corpus grows from 190 rows to 420, 690 and 1000,
// and each seed's queries run against all rows so far.
TEST_F(FtsRankTest, ScopedLegsRankLikeTheTableOnRandomCorpora) {
  for (const unsigned seed : {1U, 2U, 3U, 4U}) {
    std::mt19937 random(seed);
    fill(random, 150 + static_cast<int>(seed) * 40);
    for (int q = 0; q < 25; ++q) {
      const std::string query = fts_rank_words(random, 1, 7);
      for (const LegCase& c : leg_cases()) {
        // Every third query asks for 3 results, which checks the cut at the limit; the others ask
        // for 30.
        expect_same_ranking(c, query, q % 3 == 0 ? 3 : 30);
      }
    }
  }
}

TEST_F(FtsRankTest, QueriesOfEdgeShapesRankLikeTheTable) {
  std::mt19937 random(7);
  fill(random, 200);
  // Covers apostrophes inside a word and alone, accents in both cases, repeated words, a word no
  // row holds, and queries of function words, where both sides must come back empty.
  for (const std::string query :
       {"don't", "rock'n'roll about", "'", "' the", "CAFÉ café", "東京 42", "the the the",
        "absentword", "a a of", "hello, (pricing)?"}) {
    for (const LegCase& c : leg_cases()) expect_same_ranking(c, query, 30);
  }
}

TEST_F(FtsRankTest, KeptWordCountsFollowInsertsAndClears) {
  std::mt19937 random(11);
  fill(random, 120);
  const std::vector<LegCase> cases = leg_cases();
  const std::string query = "budget roadmap the";
  // This first pass lets the legs build their word counts. Without it, the later passes could
  // count afresh and would not notice a count that missed a write.
  for (const LegCase& c : cases) expect_same_ranking(c, query, 30);
  // More rows holding the words change every phrase's row count: many at once,
  // one at a time, and one replacing an entry of the same id.
  fill(random, 120);
  for (const LegCase& c : cases) expect_same_ranking(c, query, 30);
  // Writes one verified transcript line by s1 in m1. It falls inside two of the four scopes, but
  // bm25 weighs a word by its row count in the whole table, so the other two depend on it as well.
  const auto one = [](std::string id, std::string text) {
    return vec_storage::insert_chunk({.id = std::move(id),
                                      .speaker_id = "s1",
                                      .text = std::move(text),
                                      .verified = true,
                                      .meeting_id = std::string("m1"),
                                      .entry_type = "chat",
                                      .source_kind = "transcript"},
                                     std::vector<float>(384, 0.0F));
  };
  ASSERT_TRUE(one("single-1", "the budget roadmap").has_value());
  for (const LegCase& c : cases) expect_same_ranking(c, query, 30);
  // The same id with a new text: if 21 rows held "budget" after the first write, 20 must hold it
  // now, while the number of entries stays the same.
  ASSERT_TRUE(one("single-1", "nothing of the words but the").has_value());
  for (const LegCase& c : cases) expect_same_ranking(c, query, 30);
  // The replaced text is gone from the text index too.
  expect_tables_agree("roadmap");
  {
    // The inner scope gives the connection back before the next insert needs it. The trigger is
    // temporary, so it lives on this connection only, and it aborts an insert whose text is
    // exactly "budget refused".
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    ASSERT_TRUE(lock.get()
                    ->exec("CREATE TEMP TRIGGER refuse_budget BEFORE INSERT ON rag_entries WHEN "
                           "new.text = 'budget refused' BEGIN SELECT RAISE(ABORT, 'no'); END")
                    .has_value());
  }
  // A refused insert leaves the counts as they were.
  EXPECT_FALSE(one("single-2", "budget refused").has_value());
  for (const LegCase& c : cases) expect_same_ranking(c, query, 30);
  // A successful write after the refused one. "roadmap" occurs twice in it, but its row count goes
  // up by one.
  ASSERT_TRUE(one("single-3", "roadmap roadmap budget").has_value());
  for (const LegCase& c : cases) expect_same_ranking(c, query, 30);
  ASSERT_TRUE(rag::repository::clear_meeting_conversations("m0").has_value());
  for (const LegCase& c : cases) expect_same_ranking(c, query, 30);
  // This empties the "speaker" scope, where both rankings must now be empty, and lowers the word
  // counts behind the other three.
  ASSERT_TRUE(rag::repository::clear_speaker_conversations("s2").has_value());
  for (const LegCase& c : cases) expect_same_ranking(c, query, 30);
}

TEST_F(FtsRankTest, QueryWordsKeepLettersDigitsAndApostrophes) {
  // A no-break space separates words like a plain one, while a hyphen is dropped and joins its
  // neighbours, so "a-b" becomes "ab". Function words such as "the" are still present at this
  // step.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"what's the plan?", {"what's", "the", "plan"}},
      {"  ", {}},
      {"?! ...", {}},
      {"café\u00a0東京", {"café", "東京"}},
      {"a-b c", {"ab", "c"}},
  };
  for (const auto& [text, words] : cases) {
    EXPECT_EQ(rag::fts_rank::query_words(text), words) << text;
  }
}

}  // namespace
