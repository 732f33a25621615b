/*
 * Applies speaker revisions to stored transcript lines and checks both sides of the change: the
 * line that takes the new text and the table that records each revision. The fixture stores card
 * c1 with lines u1 and u2 before each test. The tests cover repeated requests, lines and cards
 * that do not exist, and damaged JSON, where one bad line undoes the whole request. The last test
 * only reads the input record.
 */
#include "db/user_db/conversations/speaker_revisions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "db/user_db/transcript_store_fixture.h"

namespace {

namespace conv = db::user_db::conversations;
using nlohmann::json;
using transcript_store_test::batch;
using transcript_store_test::StoreDb;

// Tests vary the line, number, text and new label; the rest is fixed. Passing nullopt as the label
// leads to a NULL column.
conv::SpeakerRevisionInput revision(std::string line, std::int64_t number, std::string text,
                                    std::optional<std::string> label = "R2") {
  return conv::SpeakerRevisionInput{.utterance_id = std::move(line),
                                    .revision = number,
                                    .previous_label = "R1",
                                    .new_label = std::move(label),
                                    .text = std::move(text),
                                    .evidence_json = R"({"score":0.9})",
                                    .created_at = 77};
}

class speaker_revisions : public ::testing::Test {
 protected:
  // Goes through the real append, so columns and JSON agree at the start. Only u1 carries a
  // speakerTag, which lets a test check that a revision leaves it alone.
  void SetUp() override {
    ASSERT_TRUE(
        store_
            .append(batch(
                {json::parse(R"({"id":"u1","text":"[R1] hi","timestamp":1,"speakerTag":"R1"})"),
                 json::parse(R"({"id":"u2","text":"[R1] yo","timestamp":2})")}))
            .has_value());
  }
  std::int64_t revisions_stored() { return store_.count("SELECT COUNT(*) FROM speaker_revisions"); }
  StoreDb store_;
};

TEST_F(speaker_revisions, applies_and_records) {
  const std::vector<conv::SpeakerRevisionInput> request = {revision("u1", 1, "[R2] hi"),
                                                           revision("missing", 1, "x")};
  // The second round repeats the request unchanged. It reports 2 again, but the table stays at 2
  // rows because both revisions are already recorded.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto applied = conv::apply_speaker_revisions(store_.db(), "c1", request);
    ASSERT_TRUE(applied.has_value()) << applied.error();
    // The revision for the line "missing" counts and is recorded too, although there is no line to
    // change.
    EXPECT_EQ(*applied, 2u);
    EXPECT_EQ(revisions_stored(), 2);
  }
  const auto rows = store_.entries("c1");
  EXPECT_EQ(rows[0].text, "[R2] hi");
  // Only the text changes. The tag stays R1 in the column and in the JSON, even though the new
  // label is R2.
  EXPECT_EQ(rows[0].speaker_tag, "R1");
  EXPECT_EQ(rows[0].entry_json, R"({"id":"u1","speakerTag":"R1","text":"[R2] hi","timestamp":1})");
  EXPECT_EQ(rows[1].text, "[R1] yo");
}

// The same line and revision number arrive twice with different content. The line takes the later
// text, while the record keeps the first label.
TEST_F(speaker_revisions, first_record_of_a_revision_stays) {
  ASSERT_TRUE(
      conv::apply_speaker_revisions(store_.db(), "c1", {revision("u1", 1, "[R2] hi")}).has_value());
  ASSERT_TRUE(conv::apply_speaker_revisions(store_.db(), "c1", {revision("u1", 1, "[R3] hi", "R3")})
                  .has_value());
  EXPECT_EQ(store_.entries("c1")[0].text, "[R3] hi");
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM speaker_revisions WHERE new_label = 'R2'"), 1);
  ASSERT_TRUE(
      conv::apply_speaker_revisions(store_.db(), "c1", {revision("u2", 1, "t", std::nullopt)})
          .has_value());
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM speaker_revisions WHERE new_label IS NULL"), 1);
}

// An unknown card gives 0 and records nothing, unlike an unknown line of a known card, which is
// recorded.
TEST_F(speaker_revisions, unknown_card_or_empty_list_is_zero) {
  auto unknown = conv::apply_speaker_revisions(store_.db(), "nope", {revision("u1", 1, "x")});
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(*unknown, 0u);
  auto empty = conv::apply_speaker_revisions(store_.db(), "c1", {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, 0u);
  EXPECT_EQ(revisions_stored(), 0);
}

// The array is valid JSON but has no text key to replace, so only the text column changes.
TEST_F(speaker_revisions, array_line_keeps_its_json) {
  store_.exec(
      "UPDATE conversation_transcript_entries SET entry_json = '[1,2]' WHERE entry_id = 'u2'");
  ASSERT_TRUE(
      conv::apply_speaker_revisions(store_.db(), "c1", {revision("u2", 1, "new")}).has_value());
  EXPECT_EQ(store_.entries("c1")[1].text, "new");
  EXPECT_EQ(store_.entries("c1")[1].entry_json, "[1,2]");
}

// The revision of u1 comes first and would succeed by itself. When u2 fails on its broken JSON,
// the text of u1 returns to "[R1] hi" and no revision stays recorded.
TEST_F(speaker_revisions, damaged_line_rolls_back_the_request) {
  store_.exec("UPDATE conversation_transcript_entries SET entry_json = '{x' WHERE entry_id = 'u2'");
  auto applied = conv::apply_speaker_revisions(
      store_.db(), "c1", {revision("u1", 1, "[R2] hi"), revision("u2", 1, "[R2] yo")});
  ASSERT_FALSE(applied.has_value());
  // The row itself can be fetched and only its JSON is broken, so the error must not carry the
  // prefix for a failed row read.
  EXPECT_FALSE(applied.error().starts_with("read transcript entry failed")) << applied.error();
  EXPECT_EQ(store_.entries("c1")[0].text, "[R1] hi");
  EXPECT_EQ(revisions_stored(), 0);
}

// A negative revision number is accepted, and the labels may be absent or null. A null
// evidenceJson, a fractional revision and a missing createdAt are refused.
TEST(speaker_revision_input, reads) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"utteranceId":"u","revision":-1,"text":"t","evidenceJson":"{}","createdAt":1})", true},
      {R"(["u",1,null,"R2","t","{}",1])", true},
      {R"({"utteranceId":"u","revision":1,"text":"t","evidenceJson":null,"createdAt":1})", false},
      {R"({"utteranceId":"u","revision":1.5,"text":"t","evidenceJson":"{}","createdAt":1})", false},
      {R"({"utteranceId":"u","revision":1,"text":"t","evidenceJson":"{}"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::json::read_text<conv::SpeakerRevisionInput>(c.text).has_value(), c.ok);
  }
}

}  // namespace
