// Storing, replacing and clearing entries keeps the entry rows, their vectors
// and the full-text index in step; the search legs read them back.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/utf8.h"
#include "rag/embedding.h"
#include "rag/repository.h"
#include "rag/stats.h"
#include "rag/vec_storage.h"
#include "rag_store_fixture.h"
#include "support/files.h"

namespace {

using namespace rag_test;
namespace repository = rag::repository;
namespace vec = rag::vec_storage;

// Two ways to put rows in the store: store() goes through the repository, so the text filter, the
// classifier and the embedder all apply, while add_card() writes the conversations table with
// plain SQL. The database, the clock and the table checks come from RagStoreTest.
class RagEntriesTest : public RagStoreTest {
 protected:
  // Returns the new entry's id, or an empty string after recording a failure. An ASSERT_ macro
  // can't stand here, because it returns void from the enclosing function.
  std::string store(std::string speaker, std::string text, std::optional<std::string> meeting,
                    std::optional<std::string> type = "chat",
                    std::optional<std::string> kind = std::nullopt, bool verified = true) {
    // Each entry gets its own second, so tests that expect the newest entry first don't depend on
    // how equal timestamps are ordered.
    host_.clock().advance(std::chrono::seconds(1));
    auto id = repository::store_conversation({.speaker_id = std::move(speaker),
                                              .text = std::move(text),
                                              .verified = verified,
                                              .meeting_id = std::move(meeting),
                                              .entry_type = std::move(type),
                                              .source_kind = std::move(kind)},
                                             host_.clock());
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or("");
  }

  // Gives a card its conversations row, which links the card id to a meeting id when a summary is
  // stored. The connection lock is held until the helper returns. A failed ASSERT_ leaves this
  // helper but not the calling test.
  void add_card(std::string_view id, std::string_view title, std::optional<std::string> meeting) {
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    auto insert = lock.get()->prepare(
        "INSERT INTO conversations(id, title, created_at, updated_at, meeting_id) VALUES (?1, ?2, "
        "1, 1700000000000, ?3)");
    ASSERT_TRUE(insert.has_value()) << insert.error();
    ASSERT_TRUE(insert->bind_text(1, id).has_value());
    ASSERT_TRUE(insert->bind_text(2, title).has_value());
    // SQLite reads an unbound parameter as NULL, so a card without a meeting gets a NULL
    // meeting_id.
    if (meeting) {
      ASSERT_TRUE(insert->bind_text(3, *meeting).has_value());
    }
    const auto step = insert->step();
    ASSERT_TRUE(step.has_value()) << step.error();
  }
};

TEST_F(RagEntriesTest, StoreResolvesKindsAndKeepsTheTablesInStep) {
  store("S1", "we talked about the budget today", "m1");
  // Passed as unverified, with an arbitrary speaker and no type. The checks below read it back as
  // verified, spoken by brisvale-local-user and typed chat: for a user prompt the store sets the
  // speaker and the verified flag itself.
  const std::string prompt =
      store("someone", "what was the budget again?", "m1", std::nullopt, "user_prompt", false);
  expect_tables_agree("budget");

  const auto history = repository::get_meeting_history("m1", 50, std::nullopt);
  ASSERT_TRUE(history.has_value()) << history.error();
  ASSERT_EQ(history->size(), 2U);
  EXPECT_EQ((*history)[0].id, prompt);
  EXPECT_EQ((*history)[0].speaker_id, "brisvale-local-user");
  EXPECT_TRUE((*history)[0].verified);
  EXPECT_EQ((*history)[0].entry_type, "chat");  // classified: a question is chat
  EXPECT_FALSE((*history)[0].embedding.has_value());
  EXPECT_EQ((*history)[1].entry_type, "chat");

  const auto refused = repository::store_conversation(
      {.speaker_id = "S1", .text = "short", .entry_type = "chat"}, host_.clock());
  EXPECT_EQ(refused.error(), "Text rejected by RAG filter (len=5, type=chat)");
  // At 18 characters this text is well past the length refused above, so the error has to come
  // from the source kind. Summaries enter through store_meeting_summary instead.
  EXPECT_EQ(repository::store_conversation(
                {.speaker_id = "S1", .text = "a long enough text", .source_kind = "summary"})
                .error(),
            "Unsupported authoritative source kind: summary");
  EXPECT_EQ(vec::insert_chunk({.id = "x"}, std::vector<float>(383)).error(),
            "Embedding dimension mismatch: expected 384, got 383");
  // None of the refusals above may leave a row in one table without its partners in the others.
  expect_tables_agree();
}

TEST_F(RagEntriesTest, ClearsRemoveEntriesWithTheirVectors) {
  store("S1", "first meeting talk about apples", "m1");
  store("S2", "second meeting talk about pears", "m2");
  store("S2", "another pears remark in meeting one", "m1");
  // S2 speaks in both meetings, so the two clears can be told apart. Clearing m2 takes one of the
  // three entries and leaves S2's line in m1; clearing S2 then takes that line and leaves only
  // S1's.
  ASSERT_TRUE(repository::clear_meeting_conversations("m2").has_value());
  expect_tables_agree("pears");
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries"), 2);
  ASSERT_TRUE(repository::clear_speaker_conversations("S2").has_value());
  expect_tables_agree("pears");
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries"), 1);
  // Clearing a meeting that holds no entries is a success, not an error.
  EXPECT_TRUE(repository::clear_meeting_conversations("no-such-meeting").has_value());
}

TEST_F(RagEntriesTest, ClearingTheNewestMeetingThenStoringWorks) {
  // Must outlive the stores and the search below: its destructor takes the fake model out of the
  // process again, and vectors from two different embedders can't be compared.
  FakeModelEmbedder model;
  store("S1", "older meeting keeps this line", "old");
  store("S1", "newest meeting line one here", "new");
  store("S1", "newest meeting line two here", "new");
  // The cleared meeting has to be the newest one, because SQLite hands out the highest rowid plus
  // one. If the three entries hold rowids 1 to 3, this frees 2 and 3, and the next two stores take
  // them again. A vector left behind under rowid 2 would then clash with the new entry or answer
  // in its place.
  ASSERT_TRUE(repository::clear_meeting_conversations("new").has_value());
  // The next insert reuses the freed rowids; their vectors went with the clear.
  store("S1", "a fresh line after the clear", "next");
  store("S1", "another fresh line after it", "next");
  expect_tables_agree("fresh");
  // The query repeats a stored line word for word, so the fake model gives both the same vector
  // and that line must win the single place.
  const auto hits = vec::search_vec_global_filtered(
      *rag::embedding::generate_text_embedding("a fresh line after the clear"), 1, {}, {}, {});
  ASSERT_TRUE(hits.has_value()) << hits.error();
  ASSERT_EQ(hits->size(), 1U);
  EXPECT_EQ(hits->front().entry.text, "a fresh line after the clear");
}

TEST_F(RagEntriesTest, SummaryReplaceLeavesOneSummaryPerMeeting) {
  // The card id and the meeting id differ on purpose: the count below finds the summary under
  // bm-1, which shows that the card's row was looked up.
  add_card("card-1", "Weekly", std::string("bm-1"));
  const auto first =
      repository::store_meeting_summary("card-1", "  first summary text  ", host_.clock());
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto second =
      repository::store_meeting_summary("card-1", "second summary text", host_.clock());
  ASSERT_TRUE(second.has_value()) << second.error();
  // Two calls for one card leave one row, so the second replaced the first. This count has to come
  // before the no-card summary, which adds a row of its own.
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries WHERE entry_type = 'summary'"), 1);
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries WHERE meeting_id = 'bm-1' AND "
                      "speaker_id = 'summary' AND verified = 1 AND source_kind = 'summary'"),
            1);
  expect_tables_agree("summary");
  // A card without a row: the card id is the meeting.
  ASSERT_TRUE(
      repository::store_meeting_summary("no-card", "orphan summary", host_.clock()).has_value());
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries WHERE meeting_id = 'no-card'"), 1);
  // Text that is blank after trimming is refused rather than taken as a request to remove the
  // summary.
  EXPECT_EQ(repository::store_meeting_summary("card-1", " \n ").error(),
            "Cannot index an empty summary");
}

TEST_F(RagEntriesTest, BulkStoreIsAllOrNothing) {
  // The error names the third entry (20 characters, type system), so the blank second one was
  // passed over without complaint. The count of 0 then shows that the valid first entry was not
  // kept either.
  const auto refused = repository::store_conversations(
      {{.speaker_id = "A", .text = "first entry that is fine", .verified = true},
       {.speaker_id = "B", .text = "   "},
       {.speaker_id = "C", .text = "second entry refused", .entry_type = "system"}},
      host_.clock());
  EXPECT_EQ(refused.error(), "Text rejected by RAG filter (len=20, type=system)");
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries"), 0);

  const auto stored = repository::store_conversations(
      {{.speaker_id = "A", .text = "first entry that is fine"},
       {.speaker_id = "B", .text = "   "},
       {.speaker_id = "C", .text = "we decided to ship on friday", .meeting_id = "m"}},
      host_.clock());
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // Three entries go in and two ids come back: a blank text is skipped and gets no id, so the
  // result can't be matched to the input by position.
  ASSERT_EQ(stored->size(), 2U);
  // The entry has no type of its own; the classifier makes it a decision from its wording.
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries WHERE entry_type = 'decision'"), 1);
  expect_tables_agree("entry");
}

TEST_F(RagEntriesTest, HistoriesAndPreamble) {
  store("S1", "speaker one in meeting a", "a");
  store("S1", "speaker one in meeting b", "b");
  store("S1", "speaker one unverified line", "b", "chat", std::nullopt, false);
  store("S1", "speaker one in meeting c", "c");
  store("S1", "speaker one without a meeting", std::nullopt);
  store("S2", "speaker two decided things", "a", "decision");

  const auto history = repository::get_speaker_history("S1", 20);
  ASSERT_TRUE(history.has_value());
  // S1 has five lines, of which the unverified one is left out. The line without a meeting still
  // counts, and as the newest it comes first.
  EXPECT_EQ(history->size(), 4U);
  EXPECT_EQ(history->front().text, "speaker one without a meeting");

  // Asks for one line of S1 from meetings other than c. Going back from the newest, the line
  // without a meeting, the line in c and the unverified line in b are passed over, which leaves
  // the verified line in b. The meeting count is 2 (a and b) although the limit is 1, so the limit
  // cuts the entries and not the count.
  const auto preamble = repository::get_speaker_history_preamble("S1", std::string("c"), 1);
  ASSERT_TRUE(preamble.has_value());
  ASSERT_EQ(preamble->entries.size(), 1U);
  EXPECT_EQ(preamble->entries[0].text, "speaker one in meeting b");
  EXPECT_EQ(preamble->meeting_count, 2U);

  const auto typed =
      repository::get_meeting_history("a", 50, std::vector<std::string>{"decision", "action_item"});
  ASSERT_TRUE(typed.has_value());
  ASSERT_EQ(typed->size(), 1U);
  EXPECT_EQ(typed->front().speaker_id, "S2");
  // An empty type list is a filter that nothing passes, whereas std::nullopt means no filter.
  // Mixing them up would turn an empty answer into the whole meeting.
  EXPECT_TRUE(repository::get_meeting_history("a", 50, std::vector<std::string>{})->empty());
  EXPECT_TRUE(repository::get_meeting_history("a", 0, std::nullopt)->empty());

  const auto stats = rag::stats::get_rag_statistics(host_.db_path("alice"));
  ASSERT_TRUE(stats.has_value());
  // The totals take in the unverified line, unlike the speaker history. The entry without a
  // meeting counts as an entry but adds no meeting: a, b and c make 3.
  EXPECT_EQ(stats->total_conversations, 6U);
  EXPECT_EQ(stats->total_speakers, 2U);
  EXPECT_EQ(stats->total_meetings, 3U);
  EXPECT_EQ(stats->total_decisions, 1U);
  EXPECT_GT(stats->database_size_bytes, 0U);
  // No fake model is installed in this test, so the statistics report the fallback embedder.
  EXPECT_EQ(stats->embedding_model, "Hash-based (fallback)");
}

TEST_F(RagEntriesTest, VectorLegOrderEqualsBruteForceCosine) {
  FakeModelEmbedder model;
  std::vector<std::string> texts;
  // The factor 7 makes each text unique, so a text identifies its entry in the final comparison.
  // Topic 3 appears in 8 of the 40 texts, so a result of 12 must also rank texts that share fewer
  // words with the query.
  for (int i = 0; i < 40; ++i) {
    texts.push_back(fmt::format("utterance number {} about topic {}", i * 7, i % 5));
    store("S" + std::to_string(i % 3), texts.back(), "m" + std::to_string(i % 4));
  }
  const std::string query = "utterance about topic 3";
  test_support::TempDir dir("bv-rag-cosine");
  {
    // The inner scope closes the stream, and so flushes it, before Python opens the file.
    std::ofstream out(dir.file("vectors.f32"), std::ios::binary);
    for (const std::string& t : texts) {
      const std::vector<float> v = *model.embedder().generate(t);
      out.write(reinterpret_cast<const char*>(v.data()),
                static_cast<std::streamsize>(v.size() * 4));
    }
    // The query goes in last, as row 41 after the 40 texts; the script splits it off as a[-1]. A
    // row is 384 floats of 4 bytes, or 1536 bytes.
    const std::vector<float> q = *model.embedder().generate(query);
    out.write(reinterpret_cast<const char*>(q.data()), static_cast<std::streamsize>(q.size() * 4));
  }
  // numpy works out the cosine in double precision, independently of the store, and prints the
  // indexes of the 12 nearest texts. The shell holds the program in single quotes, so the Python
  // code may use double quotes only, and a literal brace would have to be doubled for fmt.
  const std::string script = fmt::format(
      "/usr/bin/python3 -c 'import numpy as n; a=n.fromfile(\"{}\", dtype=\"<f4\").reshape(-1,384)"
      ".astype(n.float64); q=a[-1]; v=a[:-1]; s=v@q/(n.linalg.norm(v,axis=1)*n.linalg.norm(q)); "
      "print(\" \".join(str(i) for i in n.argsort(-s, kind=\"stable\")[:12]))'",
      dir.file("vectors.f32").string());
  FILE* pipe = popen(script.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  // Twelve indexes below 40 with their separators need at most 36 bytes, so the buffer has ample
  // room. The pipe is read to its end before pclose, whose result is non-zero if Python or numpy
  // failed.
  const std::size_t n = fread(buffer, 1, sizeof(buffer) - 1, pipe);
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream order(std::string(buffer, n));
  std::vector<std::string> expected;
  // Reading stops when no further number can be parsed; the size check below then catches output
  // that was cut short.
  for (int index = 0; order >> index;) expected.push_back(texts[static_cast<std::size_t>(index)]);
  ASSERT_EQ(expected.size(), 12U);

  const auto hits = vec::search_vec_global_filtered(*rag::embedding::generate_text_embedding(query),
                                                    12, {}, {}, {});
  ASSERT_TRUE(hits.has_value()) << hits.error();
  std::vector<std::string> got;
  for (const auto& h : *hits) got.push_back(h.entry.text);
  // Compares the order as well as the members of the result.
  EXPECT_EQ(got, expected);
}

TEST_F(RagEntriesTest, FullTextLegMatchesSanitisedWordsOfAnyScript) {
  store("S1", "I don't know the caf\xC3\xA9 in \xE6\x9D\xB1\xE4\xBA\xAC at nine o'clock", "m1");
  store("S1", "an unrelated line about nothing", "m1");
  struct Case {
    std::string query;
    std::size_t hits;
  };
  // One literal is split after \x99 because a hex escape runs on through any hex digits that
  // follow, and the c of "clock" is one.
  const Case cases[] = {
      {"o'clock", 1},
      {"caf\xC3\xA9?", 1},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 1},
      {"NEAR(x AND", 0},
      {"o\xE2\x80\x99"
       "clock",
       0},
      {"unrelated OR", 1},
      // A function word alone matches nothing, though both lines hold one.
      {"don't", 0},
      {"the", 0},
  };
  for (const Case& c : cases) {
    const auto hits = vec::search_fts_global_filtered(c.query, 10, {}, {}, {});
    // Operator words and a stray parenthesis must be searched as text or dropped. If they reached
    // MATCH as syntax, the call would fail here instead of returning a count.
    ASSERT_TRUE(hits.has_value()) << c.query << ": " << hits.error();
    EXPECT_EQ(hits->size(), c.hits) << c.query;
  }
}

// The full-text leg ranks only its scope's rows; the ranking must equal that
// of one join of every match to its entry, filtered and ordered by bm25 (equal
// scores in rowid order). The fixture interleaves meetings and speakers, holds
// identical lines (equal scores) and stronger matches outside each scope.
TEST_F(RagEntriesTest, FullTextLegRanksAsOneJoinOverTheWholeStore) {
  const char* const lines[] = {"roadmap roadmap roadmap pricing",
                               "the roadmap and the pricing",
                               "pricing, pricing and more",
                               "the roadmap ahead",
                               "the roadmap ahead",
                               "an aside about the weather and the roadmap plans"};
  // Each round stores all six lines, shifted so that a line moves between meetings and speakers.
  // The entry at i == 3 is unverified and, since 3 is odd, is spoken by S1, so the prior-meetings
  // scope has rows to drop.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 6; ++i) {
      const std::string meeting = fmt::format("m{}", (round + i) % 3);
      const std::string speaker = fmt::format("S{}", i % 2);
      store(speaker, lines[(round * 5 + i) % 6], meeting, "chat", std::nullopt, i != 3);
    }
    store("anyone", "the roadmap and the pricing please", "m1", "chat", "user_prompt");
    // A strong match with no meeting: it belongs to the global ranking but to no meeting's.
    store("S1", "roadmap pricing roadmap", std::nullopt);
    store("S0", "the roadmap summary", "m0", "summary");
  }
  // Within a meeting, a user prompt counts only under the local user's speaker id; the store
  // assigns that id, so the "anyone" lines qualify.
  const std::string meeting_kind =
      " AND (c.source_kind = 'transcript' OR (c.source_kind = 'user_prompt' AND c.speaker_id = "
      "'brisvale-local-user'))";
  // The plain join's answer: ids and bm25 scores, best first.
  const auto joined = [](std::string_view query, const std::string& where, std::uint64_t limit) {
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    // bm25() gives better matches lower values, so plain ascending order puts the best first.
    auto q = lock.get()->prepare(
        "SELECT c.id, bm25(fts_conversations) FROM fts_conversations JOIN rag_entries c ON "
        "fts_conversations.rowid = c.rowid WHERE fts_conversations MATCH ?1" +
        where + " ORDER BY bm25(fts_conversations) LIMIT ?2");
    EXPECT_TRUE(q.has_value()) << q.error();
    std::vector<std::pair<std::string, float>> out;
    if (!q.has_value()) return out;
    EXPECT_TRUE(q->bind_text(1, vec::sanitize_fts_query(query)).has_value());
    EXPECT_TRUE(q->bind_int64(2, static_cast<std::int64_t>(limit)).has_value());
    EXPECT_TRUE(q->for_each_row([&](const platform::sqlite::Statement& row) -> Status {
                   // The same mapping and float cast as the leg's score, since the pairs are
                   // compared exactly. A bm25 of -5 becomes exp(-0.5), about 0.607.
                   const double value = std::exp(row.column_double(1) / 10.0);
                   out.emplace_back(row.column_text(0),
                                    static_cast<float>(std::clamp(value, 0.0, 1.0)));
                   return {};
                 }).has_value());
    return out;
  };
  // Reduces a leg's answer to the shape joined() returns. A failed search is reported here, so its
  // empty list can't pass as a correct answer to a query without matches.
  const auto got = [](const Result<std::vector<vec::ScoredEntry>>& hits) {
    EXPECT_TRUE(hits.has_value()) << hits.error();
    std::vector<std::pair<std::string, float>> out;
    if (hits.has_value()) {
      for (const auto& h : *hits) out.emplace_back(h.entry.id, h.score);
    }
    return out;
  };
  struct Case {
    std::string query;
    std::uint64_t limit;
  };
  // A limit of 30 takes any meeting scope whole, as m0 and m1 hold 12 entries each and m2 holds 8.
  // The small limits check which rows survive the cut.
  const Case cases[] = {{"roadmap pricing", 30}, {"roadmap pricing", 3}, {"the roadmap", 5},
                        {"pricing?", 2},         {"weather plans", 30},  {"absent", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " limit " + std::to_string(c.limit));
    for (const char* meeting : {"m0", "m1", "m2", "no-such-meeting"}) {
      SCOPED_TRACE(meeting);
      EXPECT_EQ(got(vec::search_fts_by_meeting(c.query, meeting, c.limit, std::nullopt)),
                joined(c.query, fmt::format(" AND c.meeting_id = '{}'", meeting) + meeting_kind,
                       c.limit));
    }
    // The stored entries are all of type summary or chat, so this filter drops nothing and must
    // leave the ranking as it was without it.
    EXPECT_EQ(got(vec::search_fts_by_meeting(c.query, "m0", c.limit,
                                             std::vector<std::string>{"summary", "chat"})),
              joined(c.query,
                     " AND c.meeting_id = 'm0'" + meeting_kind +
                         " AND c.entry_type IN ('summary', 'chat')",
                     c.limit));
    // In SQL, NULL != 'm2' is not true, so the lines without a meeting fall out of this scope, and
    // the leg has to leave them out too.
    EXPECT_EQ(
        got(vec::search_fts_by_speaker_excluding_meeting(c.query, "S1", "m2", c.limit, {})),
        joined(c.query,
               " AND c.source_kind = 'transcript' AND c.verified = 1 AND c.speaker_id = 'S1' AND "
               "c.meeting_id != 'm2'",
               c.limit));
    EXPECT_EQ(got(vec::search_fts_global_filtered(c.query, c.limit, "S0", {}, {})),
              joined(c.query,
                     " AND c.source_kind IN ('transcript', 'user_prompt') AND c.speaker_id = 'S0'",
                     c.limit));
    // The global scope has no verified condition, so unverified lines are ranked here as well.
    EXPECT_EQ(got(vec::search_fts_global_filtered(c.query, c.limit, {}, {}, {})),
              joined(c.query, " AND c.source_kind IN ('transcript', 'user_prompt')", c.limit));
  }
}

TEST_F(RagEntriesTest, LegsApplyTheirScopesAndLimits) {
  store("S1", "the roadmap for the launch", "m1");
  store("S2", "roadmap questions from someone", "m1", "chat", "user_prompt");
  store("S3", "roadmap in another meeting", "m2");
  store("S3", "unverified roadmap remark", "m3", "chat", std::nullopt, false);

  const auto meeting = vec::search_fts_by_meeting("roadmap?", "m1", 10, std::nullopt);
  ASSERT_TRUE(meeting.has_value()) << meeting.error();
  EXPECT_EQ(meeting->size(), 2U);
  for (const auto& hit : *meeting) {
    EXPECT_GT(hit.score, 0.0F);
    EXPECT_LE(hit.score, 1.0F);
  }
  // S3 also has an unverified line in m3. The single hit from m2 shows that this leg wants
  // verified entries.
  const auto prior =
      vec::search_fts_by_speaker_excluding_meeting("roadmap", "S3", "m1", 10, std::nullopt);
  ASSERT_TRUE(prior.has_value());
  ASSERT_EQ(prior->size(), 1U);
  EXPECT_EQ(prior->front().entry.meeting_id, "m2");
  EXPECT_TRUE(vec::search_fts_global_filtered("?!", 5, {}, {}, {})->empty());
  EXPECT_TRUE(vec::search_vec_global_filtered(std::vector<float>(384), 0, {}, {}, {})->empty());
  // The limit is 0 here too, yet the call fails: the vector's size is checked before a zero limit
  // returns early.
  EXPECT_EQ(vec::search_vec_global_filtered(std::vector<float>(383), 0, {}, {}, {}).error(),
            "Query embedding dimension mismatch: expected 384, got 383");
  // The three values fit 20 candidates per result, held between 100 and 4096: 1 gives 20, raised
  // to 100; 30 gives 600; 1000 gives 20000, cut to 4096.
  EXPECT_EQ(vec::vector_k(1), 100U);
  EXPECT_EQ(vec::vector_k(30), 600U);
  EXPECT_EQ(vec::vector_k(1000), 4096U);

  // Has to come last, as it takes the store away from the calls above. A zero limit still succeeds
  // afterwards because it is answered without the database; the other two calls need it and report
  // its absence, each in its own words.
  rag::commands::reset_rag_state();
  EXPECT_TRUE(vec::search_vec_global_filtered(std::vector<float>(384), 0, {}, {}, {})->empty());
  EXPECT_EQ(vec::search_fts_global_filtered("word", 1, {}, {}, {}).error(),
            "SQLite not initialized");
  EXPECT_EQ(repository::clear_meeting_conversations("m1").error(),
            "Database not initialized. Call init_rag first.");
}

}  // namespace
