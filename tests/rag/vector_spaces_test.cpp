// Vectors belong to the model that made them: the vector leg compares only the
// working model's, entries stored under the hash fallback or another model wait
// to be embedded again, a pass of the re-embedding brings them in, and the
// statistics say what the leg can use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rag/embedding.h"
#include "rag/reembed.h"
#include "rag/repository.h"
#include "rag/stats.h"
#include "rag/vec_storage.h"
#include "rag_store_fixture.h"

namespace {

using namespace rag_test;
namespace repository = rag::repository;
namespace vec = rag::vec_storage;

class RagVectorSpaces : public RagStoreTest {
 protected:
  std::string put(std::string text, std::string meeting = "m1") {
    host_.clock().advance(std::chrono::seconds(1));
    auto id = repository::store_conversation({.speaker_id = "S1",
                                              .text = std::move(text),
                                              .verified = true,
                                              .meeting_id = std::move(meeting),
                                              .entry_type = "chat"},
                                             host_.clock());
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or("");
  }
  // The ids the vector leg finds for `query` across the store.
  std::vector<std::string> found(std::string_view query) {
    const auto embedded = rag::embedding::generate_text_embedding(query);
    EXPECT_TRUE(embedded.has_value());
    const auto hits = vec::search_vec_global_filtered(*embedded, 10, {}, {}, {});
    EXPECT_TRUE(hits.has_value()) << hits.error();
    std::vector<std::string> ids;
    if (hits.has_value()) {
      for (const auto& hit : *hits) ids.push_back(hit.entry.id);
    }
    return ids;
  }
  // One whole pass, a step of `per_step` entries at a time; the entries embedded.
  std::size_t pass(std::size_t per_step) {
    std::size_t embedded = 0;
    std::int64_t after = 0;
    for (int steps = 0; steps < 1000; ++steps) {
      const auto step = rag::reembed::run_batch(after, per_step);
      EXPECT_TRUE(step.has_value()) << step.error();
      if (!step.has_value()) break;
      embedded += step->embedded;
      if (!step->next_after.has_value()) return embedded;
      EXPECT_GT(*step->next_after, after);
      after = *step->next_after;
    }
    ADD_FAILURE() << "the pass did not end";
    return embedded;
  }
  rag::models::RagStatistics stats() {
    const auto s = rag::stats::get_rag_statistics(std::nullopt);
    EXPECT_TRUE(s.has_value()) << s.error();
    return s.value_or(rag::models::RagStatistics{});
  }
};

TEST_F(RagVectorSpaces, EachModelSearchesOnlyTheVectorsItMade) {
  // The hash fallback: vectors are stored, none is in a searched space.
  const std::string launch = put("We agreed to postpone the product launch until April");
  const std::string coffee = put("The coffee machine needs descaling.");
  EXPECT_EQ(store_int("SELECT count(*) FROM vec_conversations"), 2);
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_vector_codes"), 0);
  EXPECT_TRUE(found("product launch").empty());
  EXPECT_FALSE(stats().vector_leg_available);
  EXPECT_EQ(rag::reembed::run_batch(0, 10)->embedded, 0U);

  {
    FakeModelEmbedder first("fake-model:1");
    // The model works, but nothing is in its space yet.
    EXPECT_TRUE(found("product launch").empty());
    EXPECT_TRUE(stats().vector_leg_available);
    EXPECT_EQ(stats().vectors_in_model_space, 0U);
    EXPECT_EQ(pass(1), 2U);
    EXPECT_EQ(stats().vectors_in_model_space, 2U);
    const std::vector<std::string> after_pass = found("product launch");
    ASSERT_EQ(after_pass.size(), 2U);
    EXPECT_EQ(after_pass.front(), launch);
    // New entries join the space as they are stored; a second pass finds
    // nothing left to do.
    const std::string april = put("April it is for the launch");
    EXPECT_EQ(stats().vectors_in_model_space, 3U);
    EXPECT_EQ(pass(16), 0U);
  }
  {
    // Another model (or another file under the same name): none of the first
    // one's vectors is compared with its own until they are made again.
    FakeModelEmbedder second("fake-model:2");
    EXPECT_TRUE(found("product launch").empty());
    put("An entry of the second model about the launch", "m2");
    EXPECT_EQ(found("product launch").size(), 1U);
    EXPECT_EQ(pass(2), 3U);
    EXPECT_EQ(found("product launch").size(), 4U);
    EXPECT_EQ(store_int("SELECT count(*) FROM rag_vector_spaces"), 2);
    EXPECT_EQ(store_int("SELECT count(DISTINCT space) FROM rag_vector_codes"), 1);
  }
  // Back to the hash fallback: the leg is off again.
  EXPECT_TRUE(found("product launch").empty());
  EXPECT_FALSE(stats().vector_leg_available);
  EXPECT_EQ(stats().vectors_in_model_space, 0U);
  expect_tables_agree();
  EXPECT_EQ(rowids("SELECT entry_rowid FROM rag_vector_floats"),
            rowids("SELECT entry_rowid FROM rag_vector_codes"));
}

TEST_F(RagVectorSpaces, APassStepsOverGapsAndSkipsEntriesItCannotEmbed) {
  FakeModelEmbedder model;
  // Entries of a meeting that is cleared leave a gap of rowids behind them.
  for (int i = 0; i < 5; ++i) put("first meeting line " + std::to_string(i), "gone");
  const std::string kept = put("a line that stays after the clear", "kept");
  ASSERT_TRUE(repository::clear_meeting_conversations("gone").has_value());
  // Its codes are dropped as if an older store had them under no model.
  ASSERT_TRUE(
      rag::storage::lock_connection().get()->exec("DELETE FROM rag_vector_codes").has_value());
  EXPECT_TRUE(found("stays after the clear").empty());
  EXPECT_EQ(pass(1), 1U);
  const std::vector<std::string> ids = found("stays after the clear");
  ASSERT_EQ(ids.size(), 1U);
  EXPECT_EQ(ids.front(), kept);
}

}  // namespace
