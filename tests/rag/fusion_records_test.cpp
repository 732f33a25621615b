// Rank fusion, the byte cap, the retrieval scopes, the context-intent decision
// and the exact JSON of every reply record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/json.h"
#include "rag/context_intent.h"
#include "rag/embedding_codec.h"
#include "rag/models.h"
#include "rag/retrieval.h"
#include "rag/rrf.h"

namespace {

using rag::models::ConversationEntry;
using rag::vec_storage::ScoredEntry;

// Hand-built entries go through the retrieval code's plain functions, and the results are compared
// with fixed answers: fused order and scores, entries kept under a byte budget, a scope's yes or
// no, the chosen intent label, JSON text and embedding bytes. fusion_entry fills the fields a case
// doesn't set, so changing a default here changes the expected JSON. ranked gives every entry the
// same 0.5, which leaves list position as the only difference between ranks. No store is opened
// and the cases share no state.
ConversationEntry fusion_entry(std::string id, std::string text = "t") {
  ConversationEntry e;
  e.id = std::move(id);
  e.speaker_id = "s";
  e.text = std::move(text);
  e.entry_type = "chat";
  e.source_kind = "transcript";
  return e;
}

std::vector<ScoredEntry> ranked(std::initializer_list<const char*> ids) {
  std::vector<ScoredEntry> out;
  for (const char* id : ids) out.push_back({fusion_entry(id), 0.5F});
  return out;
}

std::vector<std::string> ids_of(const std::vector<ScoredEntry>& list) {
  std::vector<std::string> out;
  for (const ScoredEntry& s : list) out.push_back(s.entry.id);
  return out;
}

TEST(RagRrf, FusesByReciprocalRank) {
  struct Case {
    std::vector<ScoredEntry> dense;
    std::vector<ScoredEntry> sparse;
    std::vector<std::string> order;
  };
  // B wins the first case because it stands in both lists. On equal scores the dense list goes
  // first: A before C and, with the lists swapped, C before A, so ids don't break the tie. An id
  // repeated within one list comes out once.
  const Case cases[] = {
      {ranked({"A", "B"}), ranked({"B", "C"}), {"B", "A", "C"}},
      {ranked({"A"}), ranked({"C"}), {"A", "C"}},
      {ranked({"C"}), ranked({"A"}), {"C", "A"}},
      {{}, {}, {}},
      {{}, ranked({"X", "Y"}), {"X", "Y"}},
      {ranked({"A", "A"}), {}, {"A"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids_of(rag::rrf::fuse_rrf(c.dense, c.sparse)), c.order);
  }
  const std::vector<ScoredEntry> fused = rag::rrf::fuse_rrf(ranked({"A", "B"}), ranked({"B", "C"}));
  // Each list an entry is in adds 1 / (60 + position), counting from 1. B is second in dense and
  // first in sparse, so it gets 1/62 + 1/61, about 0.0325, against about 0.0164 for A and 0.0161
  // for C.
  EXPECT_FLOAT_EQ(fused[0].score, 1.0F / 62.0F + 1.0F / 61.0F);
  EXPECT_FLOAT_EQ(fused[1].score, 1.0F / 61.0F);
  EXPECT_FLOAT_EQ(fused[2].score, 1.0F / 62.0F);
}

TEST(RagByteCap, KeepsEntriesWithinTheBudget) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t kept;
  };
  // The budget of 2048 may be met exactly: 1000 + 1000 + 48 keeps three, and one byte more drops
  // the last. The first entry stays even when it alone is over, as with 5000. Only text counts,
  // not ids or speaker names.
  const Case cases[] = {
      {{5000}, 1}, {{1000, 1000, 48}, 3}, {{1000, 1000, 49}, 2}, {{}, 0}, {{3000, 10}, 1},
  };
  for (const Case& c : cases) {
    std::vector<ConversationEntry> entries;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      entries.push_back(fusion_entry(std::to_string(i), std::string(c.sizes[i], 'x')));
    }
    EXPECT_EQ(rag::retrieval::cap_by_bytes(entries, 2048).size(), c.kept);
  }
}

TEST(RagScope, AdmitsByScopeRules) {
  using namespace rag::retrieval;
  const auto make = [](std::string speaker, std::string kind, bool verified,
                       std::optional<std::string> meeting) {
    ConversationEntry e = fusion_entry("e");
    e.speaker_id = std::move(speaker);
    e.source_kind = std::move(kind);
    e.verified = verified;
    e.meeting_id = std::move(meeting);
    return e;
  };
  struct Case {
    RetrievalScope scope;
    ConversationEntry entry;
    bool admitted;
  };
  const std::string local(rag::models::local_user_speaker);
  // Global refuses summaries and assistant output even when verified. Meeting compares ids with
  // case, so M is not m, and takes a user_prompt only from the local speaker. PriorMeetings needs
  // a verified transcript from another meeting; an entry with no meeting id is refused, not
  // counted as earlier.
  const Case cases[] = {
      {Global{}, make("s", "transcript", false, {}), true},
      {Global{}, make("s", "user_prompt", false, {}), true},
      {Global{}, make("s", "summary", true, "m"), false},
      {Global{}, make("s", "assistant_generation", true, "m"), false},
      {Meeting{"m"}, make("s", "transcript", false, "m"), true},
      {Meeting{"m"}, make("s", "transcript", false, "M"), false},
      {Meeting{"m"}, make("s", "transcript", false, {}), false},
      {Meeting{"m"}, make(local, "user_prompt", true, "m"), true},
      {Meeting{"m"}, make("other", "user_prompt", true, "m"), false},
      {Speaker{"s"}, make("s", "user_prompt", false, {}), true},
      {Speaker{"s"}, make("S", "transcript", false, {}), false},
      {PriorMeetings{"s", "now"}, make("s", "transcript", true, "then"), true},
      {PriorMeetings{"s", "now"}, make("s", "transcript", false, "then"), false},
      {PriorMeetings{"s", "now"}, make("s", "transcript", true, "now"), false},
      {PriorMeetings{"s", "now"}, make("s", "transcript", true, {}), false},
      {PriorMeetings{"s", "now"}, make("s", "user_prompt", true, "then"), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].scope.contains(cases[i].entry), cases[i].admitted) << "case " << i;
  }
}

TEST(RagContextIntent, DecidesByScoreAndMargin) {
  using rag::context_intent::decide;
  using rag::context_intent::LabelScore;
  struct Case {
    std::vector<LabelScore> scores;
    std::optional<std::string> label;
  };
  // A label needs at least 0.35 and a clear lead over the next label: 0.3499 fails, and so does
  // 0.8 against 0.77. A label may repeat, and its first score doesn't settle it: a opens at 0.5,
  // behind b at 0.9, but its later 0.95 puts it 0.05 ahead.
  const Case cases[] = {
      {{{"blockers", 0.35F}}, "blockers"},
      {{{"blockers", 0.625F}, {"comparison", 0.5F}}, "blockers"},
      {{{"blockers", 0.3499F}, {"comparison", 0.1F}}, std::nullopt},
      {{{"blockers", 0.9F}, {"comparison", 0.9F}}, std::nullopt},
      {{{"blockers", 0.8F}, {"comparison", 0.77F}}, std::nullopt},
      {{{"blockers", 0.2F}, {"blockers", 0.9F}, {"comparison", 0.5F}}, "blockers"},
      {{{"meeting_recap", 0.36F}}, "meeting_recap"},
      {{{"a", 0.5F}, {"b", 0.9F}, {"a", 0.95F}}, "a"},
      {{}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(decide(cases[i].scores), cases[i].label) << "case " << i;
  }
  // A margin of exactly 0.04 (as 32-bit floats) is answered.
  const float runner_up = 0.5F;
  // The sum is rounded to a float, so the lead comes out near 0.04000002, a little above 0.04F.
  // The expectation repeats the same float subtraction instead of assuming which side of the limit
  // it lands on.
  const float best = runner_up + 0.04F;
  EXPECT_EQ(decide({{"comparison", best}, {"blockers", runner_up}}).has_value(),
            best - runner_up >= 0.04F);
}

TEST(RagRecords, GoldenJson) {
  ConversationEntry plain = fusion_entry("id1", "hello \"you\"");
  plain.timestamp = 1700000000;
  // An entry's unset optionals are left out, so neither embedding nor meeting_id appears, whereas
  // DecisionMatch below writes an unset speaker_name as null.
  EXPECT_EQ(core::json::write(plain),
            R"({"id":"id1","speaker_id":"s","text":"hello \"you\"","timestamp":1700000000,)"
            R"("verified":false,"entry_type":"chat","source_kind":"transcript"})");

  ConversationEntry full = plain;
  // JSON has no NaN, so the third component becomes null and keeps its place in the array.
  full.embedding = std::vector<float>{0.1F, -1.5F, std::numeric_limits<float>::quiet_NaN()};
  full.verified = true;
  full.meeting_id = "m1";
  EXPECT_EQ(core::json::write(full),
            R"({"id":"id1","speaker_id":"s","text":"hello \"you\"","timestamp":1700000000,)"
            R"("embedding":[0.1,-1.5,null],"verified":true,"meeting_id":"m1","entry_type":"chat",)"
            R"("source_kind":"transcript"})");

  rag::models::DecisionMatch match{fusion_entry("d"), 0.65F, std::nullopt};
  EXPECT_EQ(
      core::json::write(match),
      R"({"entry":{"id":"d","speaker_id":"s","text":"t","timestamp":0,"verified":false,)"
      R"("entry_type":"chat","source_kind":"transcript"},"similarity":0.65,"speaker_name":null})");
  match.similarity = std::numeric_limits<float>::infinity();
  EXPECT_NE(core::json::write(match).find(R"("similarity":null)"), std::string::npos);

  EXPECT_EQ(core::json::write(rag::models::SpeakerPreamble{}),
            R"({"entries":[],"meeting_count":0})");
  EXPECT_EQ(core::json::write(rag::models::MeetingContextLanes{}),
            R"({"currentMeetingEvidence":[],"persistentSpeakerMemory":[]})");

  rag::models::MeetingSearchHit hit{"c1", "Weekly", 1700000000123, "snip", 2.0F / 61.0F, "hybrid"};
  EXPECT_EQ(core::json::write(hit),
            R"({"conversationId":"c1","title":"Weekly","updatedAt":1700000000123,)"
            R"("snippet":"snip","score":0.032786883,"matchType":"hybrid"})");

  rag::models::RagStatistics stats;
  stats.total_conversations = 4;
  stats.speaker_counts = {{"summary", 1}, {"s", 3}};
  stats.embedding_model = "Hash-based (fallback)";
  stats.vector_store = "sqlite-vec (local)";
  // Two pieces use the x delimiter because their text holds a closing parenthesis followed by a
  // quote, which would end a plain raw string early.
  EXPECT_EQ(
      core::json::write(stats),
      R"({"total_conversations":4,"total_speakers":0,"total_meetings":0,"total_decisions":0,)"
      R"("total_action_items":0,"speaker_counts":[["summary",1],["s",3]],"meeting_counts":[],)"
      R"x("database_size_bytes":0,"embedding_model":"Hash-based (fallback)",)x"
      R"x("vector_store":"sqlite-vec (local)","vector_leg_available":false,)x"
      R"("vectors_in_model_space":0})");
}

TEST(RagEmbeddingCodec, BlobRoundTripAndTrailingBytes) {
  std::vector<float> values(384);
  // Steps of 0.25 are exact in a float, so the round trip can be compared for equality. values[1]
  // is 0.25 - 3.0 = -2.75, which fills bytes 4 to 7 with 00 00 30 C0.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.25F - 3.0F;
  std::vector<std::uint8_t> blob = rag::embedding_codec::embedding_to_bytes(values);
  ASSERT_EQ(blob.size(), 1536U);
  EXPECT_EQ(blob[4], 0x00);  // -2.75f = 0xC0300000, little-endian
  EXPECT_EQ(blob[7], 0xC0);
  EXPECT_EQ(rag::embedding_codec::bytes_to_embedding(blob), values);
  blob.push_back(1);
  blob.push_back(2);
  // 1538 bytes are 384 whole floats and 2 bytes left over, which are ignored.
  EXPECT_EQ(rag::embedding_codec::bytes_to_embedding(blob), values);
  EXPECT_TRUE(rag::embedding_codec::embedding_to_bytes({}).empty());
}

}  // namespace
