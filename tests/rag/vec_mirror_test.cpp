// The vector leg answers from an in-memory mirror of the vectors' 4-bit codes,
// then orders what it keeps by exact distance: after every kind of write its
// hits carry vec0's exact scores, in order, as many as vec0's own
// nearest-neighbour scan with the same conditions finds, each within the codes'
// error of vec0's at its place; the entries equal to the query come first, in
// vec0's order of equal distances.
#include "rag/vec_mirror.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "rag/embedding.h"
#include "rag/embedding_codec.h"
#include "rag/repository.h"
#include "rag/vec_storage.h"
#include "rag_store_fixture.h"

namespace {

using namespace rag_test;
namespace repository = rag::repository;
namespace vec = rag::vec_storage;

using Hits = std::vector<std::pair<std::string, float>>;

constexpr const char* mirror_meeting_condition =
    "c.meeting_id = 'm1' AND (c.source_kind = 'transcript' OR (c.source_kind = 'user_prompt' AND "
    "c.speaker_id = 'brisvale-local-user'))";
constexpr const char* mirror_global_condition = "c.source_kind IN ('transcript', 'user_prompt')";
constexpr const char* mirror_prior_condition =
    "c.source_kind = 'transcript' AND c.verified = 1 AND c.speaker_id = 'S1' AND c.meeting_id != "
    "'m1'";
constexpr const char* mirror_summary_condition =
    "c.source_kind = 'summary' AND c.entry_type IN ('summary')";

// vec0's scan: the statement the leg ran before it had the mirror.
Hits vec0_hits(std::string_view query, const char* condition, std::uint64_t limit) {
  const std::vector<std::uint8_t> blob =
      rag::embedding_codec::embedding_to_bytes(*rag::embedding::generate_text_embedding(query));
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  auto select = lock.get()->prepare(fmt::format(
      "SELECT c.id, v.distance FROM vec_conversations v JOIN rag_entries c ON v.rowid = c.rowid "
      "WHERE v.embedding MATCH ?1 AND k = ?2 AND {} ORDER BY v.distance ASC LIMIT ?3",
      condition));
  EXPECT_TRUE(select.has_value()) << select.error();
  if (!select.has_value()) return {};
  EXPECT_TRUE(select->bind_blob(1, std::span<const std::uint8_t>(blob)).has_value());
  EXPECT_TRUE(select->bind_int64(2, static_cast<std::int64_t>(vec::vector_k(limit))).has_value());
  EXPECT_TRUE(select->bind_int64(3, static_cast<std::int64_t>(limit)).has_value());
  Hits out;
  const Status read = select->for_each_row([&](const platform::sqlite::Statement& row) -> Status {
    out.emplace_back(row.column_text(0), 1.0F - static_cast<float>(row.column_double(1)));
    return {};
  });
  EXPECT_TRUE(read.has_value()) << read.error();
  return out;
}

Hits leg_hits(std::string_view query, const char* condition, std::uint64_t limit) {
  const std::vector<float> q = *rag::embedding::generate_text_embedding(query);
  Result<std::vector<vec::ScoredEntry>> hits;
  if (condition == mirror_meeting_condition) {
    hits = vec::search_vec_by_meeting(q, "m1", limit, std::nullopt);
  } else if (condition == mirror_prior_condition) {
    hits = vec::search_vec_by_speaker_excluding_meeting(q, "S1", "m1", limit, std::nullopt);
  } else if (condition == mirror_summary_condition) {
    hits = vec::search_vec_global_filtered(q, limit, {}, {}, std::vector<std::string>{"summary"});
  } else {
    hits = vec::search_vec_global_filtered(q, limit, {}, {}, std::nullopt);
  }
  EXPECT_TRUE(hits.has_value()) << hits.error();
  Hits out;
  if (hits.has_value()) {
    for (const auto& h : *hits) out.emplace_back(h.entry.id, h.score);
  }
  return out;
}

// The similarity vec0 gives each entry the condition admits.
std::map<std::string, float> vec0_scores(std::string_view query, const char* condition) {
  std::map<std::string, float> out;
  for (const auto& [id, score] : vec0_hits(query, condition, 4096)) out.emplace(id, score);
  return out;
}

// The codes' error in similarity, with room to spare.
constexpr float code_error = 0.03F;

void expect_mirror_matches_vec0(std::string_view step) {
  SCOPED_TRACE(step);
  // Queries equal to stored texts give exact ties (the same text is stored
  // several times), some of them at the k-th place.
  for (const char* query : {"team talked about topic 3 in detail", "budget for the launch",
                            "team talked about topic 0 in detail", "summary of the week"}) {
    for (const char* condition : {mirror_global_condition, mirror_meeting_condition,
                                  mirror_prior_condition, mirror_summary_condition}) {
      const std::map<std::string, float> exact = vec0_scores(query, condition);
      for (const std::uint64_t limit : {1U, 4U, 30U}) {
        SCOPED_TRACE(fmt::format("{} | {} | {}", query, condition, limit));
        const Hits leg = leg_hits(query, condition, limit);
        const Hits vec0 = vec0_hits(query, condition, limit);
        ASSERT_EQ(leg.size(), vec0.size());
        for (std::size_t i = 0; i < leg.size(); ++i) {
          ASSERT_TRUE(exact.contains(leg[i].first)) << i;
          EXPECT_EQ(leg[i].second, exact.at(leg[i].first)) << i;
          if (i > 0) {
            EXPECT_LE(leg[i].second, leg[i - 1].second) << i;
          }
          EXPECT_GE(leg[i].second, vec0[i].second - code_error) << i;
          // The query's own text, stored several times: vec0's entries in its order.
          if (vec0[i].second > 0.9999F) {
            EXPECT_EQ(leg[i].first, vec0[i].first) << i;
          }
        }
      }
    }
  }
}

std::vector<repository::NewEntry> mirror_batch(int from, int count, const std::string& meeting) {
  std::vector<repository::NewEntry> batch;
  for (int i = from; i < from + count; ++i) {
    batch.push_back({.speaker_id = fmt::format("S{}", i % 3),
                     .text = fmt::format("team talked about topic {} in detail", i % 7),
                     .verified = i % 5 != 0,
                     .meeting_id = meeting,
                     .entry_type = "chat"});
  }
  return batch;
}

class RagVecMirrorTest : public RagModelStoreTest {
 protected:
  void bulk(int from, int count, const std::string& meeting) {
    const auto stored = repository::store_conversations(mirror_batch(from, count, meeting));
    ASSERT_TRUE(stored.has_value()) << stored.error();
  }
  void one(std::string speaker, std::string text, std::string meeting) {
    const auto id = repository::store_conversation({.speaker_id = std::move(speaker),
                                                    .text = std::move(text),
                                                    .verified = true,
                                                    .meeting_id = std::move(meeting),
                                                    .entry_type = "chat"});
    ASSERT_TRUE(id.has_value()) << id.error();
  }
};

TEST_F(RagVecMirrorTest, VectorLegEqualsTheVec0ScanAfterEveryKindOfWrite) {
  expect_mirror_matches_vec0("empty store");
  bulk(0, 70, "m1");
  bulk(70, 70, "m2");
  expect_mirror_matches_vec0("bulk store");
  one("S1", "budget for the launch", "m3");
  one("S2", "budget for the launch", "m1");
  expect_mirror_matches_vec0("single store");
  ASSERT_TRUE(repository::store_meeting_summary("m1", "summary of the week one").has_value());
  ASSERT_TRUE(repository::store_meeting_summary("m1", "summary of the week two").has_value());
  ASSERT_TRUE(repository::store_meeting_summary("m2", "summary of the week").has_value());
  expect_mirror_matches_vec0("summary replace");
  ASSERT_TRUE(repository::clear_meeting_conversations("m1").has_value());
  expect_mirror_matches_vec0("meeting clear");
  bulk(140, 30, "m1");
  one("S1", "budget for the launch", "m4");
  expect_mirror_matches_vec0("store after a clear");
  ASSERT_TRUE(repository::clear_speaker_conversations("S2").has_value());
  expect_mirror_matches_vec0("speaker clear");
  // A refused bulk store writes nothing.
  std::vector<repository::NewEntry> refused = mirror_batch(200, 5, "m5");
  refused.push_back({.speaker_id = "S1", .text = "refused entry", .entry_type = "system"});
  EXPECT_FALSE(repository::store_conversations(refused).has_value());
  expect_mirror_matches_vec0("refused bulk store");
}

TEST_F(RagVecMirrorTest, AReopenedStoreIsScannedAfresh) {
  bulk(0, 40, "m1");
  expect_mirror_matches_vec0("first opening");
  rag::commands::reset_rag_state();
  host_.sign_in("alice", alice_key);
  ASSERT_TRUE(rag::commands::ensure_rag_for_current_user(host_.host()).has_value());
  bulk(40, 40, "m2");
  expect_mirror_matches_vec0("after reopening");
  // A clear as the first write after reopening.
  rag::commands::reset_rag_state();
  host_.sign_in("alice", alice_key);
  ASSERT_TRUE(rag::commands::ensure_rag_for_current_user(host_.host()).has_value());
  ASSERT_TRUE(repository::clear_meeting_conversations("m1").has_value());
  expect_mirror_matches_vec0("clear after reopening");
}

TEST_F(RagVecMirrorTest, EqualDistancesKeepVec0sOrderAcrossChunks) {
  // vec0 keeps 1,024 vectors per chunk: these fill two, with the same few texts.
  bulk(0, 700, "m1");
  bulk(700, 700, "m2");
  expect_mirror_matches_vec0("two chunks");
  ASSERT_TRUE(repository::clear_meeting_conversations("m1").has_value());
  bulk(1400, 300, "m3");
  expect_mirror_matches_vec0("freed places written again");
}

// A search repeated with the same query and k after a write sees the write
// (the last answer is kept only while the vectors stay as they were).
TEST_F(RagVecMirrorTest, ARepeatedSearchSeesEachWriteInBetween) {
  bulk(0, 40, "m1");
  struct Write {
    const char* name;
    std::function<void()> run;
  };
  const Write writes[] = {
      {"single store", [&] { one("S1", "budget for the launch", "m2"); }},
      {"bulk store", [&] { bulk(40, 5, "m1"); }},
      {"summary replace",
       [&] { ASSERT_TRUE(repository::store_meeting_summary("m2", "budget for the launch")); }},
      {"meeting clear", [&] { ASSERT_TRUE(repository::clear_meeting_conversations("m2")); }},
      {"refused bulk store",
       [&] {
         std::vector<repository::NewEntry> refused = mirror_batch(50, 2, "m5");
         refused.push_back({.speaker_id = "S1", .text = "refused entry", .entry_type = "system"});
         EXPECT_FALSE(repository::store_conversations(refused).has_value());
       }},
      {"speaker clear", [&] { ASSERT_TRUE(repository::clear_speaker_conversations("S1")); }},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.name);
    expect_mirror_matches_vec0("before");
    write.run();
    expect_mirror_matches_vec0("after");
  }
}

// The codes' distances stay near the exact ones, and both sums agree.
TEST(RagVecCodes, ApproximateDistancesFollowTheExactOnes) {
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>(static_cast<std::int64_t>(seed >> 33) % 2001 - 1000) / 1000.0F;
  };
  const auto random_vector = [&] {
    std::vector<float> v(384);
    for (float& x : v) x = next();
    return v;
  };
  for (int round = 0; round < 50; ++round) {
    const std::vector<float> a = random_vector();
    std::vector<float> b = random_vector();
    // Halfway between a and a random vector: a similarity far from 0.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = (a[i] + b[i]) * 0.5F;
    const rag::vec_mirror::Code code = rag::vec_mirror::encode(b);
    const float exact = rag::vec_mirror::exact_distance(a, b);
    const float approximate = rag::vec_mirror::approximate_distance(a, code);
    EXPECT_NEAR(approximate, exact, 0.02F);
    EXPECT_EQ(approximate, rag::vec_mirror::approximate_distance(a, code, true));
    EXPECT_NEAR(rag::vec_mirror::approximate_distance(b, code), 0.0F, 0.02F);
  }
  // A constant vector has no steps; a zero query leaves no direction.
  const rag::vec_mirror::Code flat = rag::vec_mirror::encode(std::vector<float>(384, 0.25F));
  EXPECT_NEAR(rag::vec_mirror::approximate_distance(std::vector<float>(384, 1.0F), flat), 0.0F,
              1e-5F);
  EXPECT_TRUE(
      std::isnan(rag::vec_mirror::approximate_distance(std::vector<float>(384, 0.0F), flat)));
}

}  // namespace
