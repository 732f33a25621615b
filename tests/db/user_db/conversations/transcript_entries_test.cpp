/*
 * Pins down the rules for one transcript entry: what counts as valid, how its fingerprint is
 * built, which ids can be used, and what a database insert writes or refuses. The first two tests
 * are tables over pure functions that take parsed JSON. The fixture tests insert entries into a
 * store and read the rows back. An entry that validation refuses also has no fingerprint and
 * cannot be inserted, so the three parts have to agree on validity.
 */
#include "db/user_db/conversations/transcript_entries.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/user_db/transcript_store_fixture.h"

namespace {

namespace conv = db::user_db::conversations;
using nlohmann::json;
using transcript_store_test::StoreDb;

json parse(const char* text) { return json::parse(text); }

TEST(transcript_entries, validate_and_fingerprint) {
  struct Case {
    const char* entry;
    std::optional<std::string> fingerprint;  // none: refused
  };
  // The fingerprint is the compact dump of the array timestamp, text, speakerTag, isResumeDivider,
  // with null for an absent field. Tag and divider keep whatever JSON type they came with, as 3
  // and "true" show. nlohmann's json sorts object keys, so {"b":1,"a":2} comes out as
  // {"a":2,"b":1}, and key order in the input cannot change a fingerprint. The timestamp must be a
  // JSON integer that fits in 64 signed bits: 9223372036854775807 passes and one more is refused,
  // as are 1700000000000.0 and 1e3, which parse as floating point.
  const Case cases[] = {
      {R"({"text":"Hello","timestamp":1700000000000,"speakerTag":"R1"})",
       R"([1700000000000,"Hello","R1",null])"},
      {R"({"text":"","timestamp":-5})", R"([-5,"",null,null])"},
      {R"({"timestamp":1,"text":"x","speakerTag":3,"isResumeDivider":"true"})",
       R"([1,"x",3,"true"])"},
      {R"({"text":"x","timestamp":1,"isResumeDivider":true,"speakerTag":{"b":1,"a":2}})",
       R"([1,"x",{"a":2,"b":1},true])"},
      {R"({"text":"q\"\n","timestamp":9223372036854775807})",
       R"([9223372036854775807,"q\"\n",null,null])"},
      {R"({"text":"x","timestamp":9223372036854775808})", std::nullopt},
      {R"({"text":"x","timestamp":1700000000000.0})", std::nullopt},
      {R"({"text":"x","timestamp":1e3})", std::nullopt},
      {R"({"text":"x","timestamp":"1"})", std::nullopt},
      {R"({"text":"x"})", std::nullopt},
      {R"({"text":5,"timestamp":1})", std::nullopt},
      {R"({"timestamp":1})", std::nullopt},
      {R"(["x",1])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const json e = parse(c.entry);
    const auto valid = conv::validate_transcript_entry(e);
    // One expected value serves both functions, so validation and fingerprinting must accept
    // exactly the same entries of the table.
    EXPECT_EQ(valid.has_value(), c.fingerprint.has_value());
    if (!valid.has_value()) {
      EXPECT_EQ(valid.error(), "Invalid transcript entry");
    }
    EXPECT_EQ(conv::entry_fingerprint(e), c.fingerprint);
  }
}

TEST(transcript_entries, usable_id) {
  struct Case {
    const char* entry;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"({"id":"a"})", "a"},
      {R"({"id":" a "})", " a "},
      {R"({"id":"   "})", std::nullopt},
      {R"({"id":"\u00a0\u2003"})", std::nullopt},
      {R"({"id":""})", std::nullopt},
      {R"({"id":7})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(conv::usable_entry_id(parse(c.entry)), c.id);
  }
}

// Entry rows refer to a conversation through a foreign key, so card "c1" has to exist before any
// insert. GoogleTest builds a new fixture object for each test, so ordinals and ids start out
// unused.
class insert_normalized_entry : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.exec(
        "INSERT INTO conversations (id, title, created_at, updated_at) "
        "VALUES ('c1', 't', 1, 1)");
  }
  StoreDb store_;
};

TEST_F(insert_normalized_entry, writes_the_columns) {
  const json with_id =
      parse(R"({"timestamp":5,"text":"x","id":"a","speakerTag":"R2","isResumeDivider":true})");
  // The id here is blank, so the caller passes no id for the column, while the JSON still carries
  // the blank one.
  const json without_id = parse(R"({"text":"y","id":"  ","timestamp":6,"speakerTag":3,"z":[1]})");
  ASSERT_TRUE(conv::insert_normalized_entry(store_.db(), "c1", 0, with_id, "a").has_value());
  ASSERT_TRUE(
      conv::insert_normalized_entry(store_.db(), "c1", 1, without_id, std::nullopt).has_value());
  const auto rows = store_.entries("c1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].entry_id, "a");
  EXPECT_EQ(rows[0].timestamp, 5);
  EXPECT_EQ(rows[0].speaker_tag, "R2");
  EXPECT_EQ(rows[0].is_resume_divider, 1);
  // A row stored under an id carries no fingerprint; the row below without an id does.
  EXPECT_EQ(rows[0].legacy_fingerprint, std::nullopt);
  EXPECT_EQ(rows[0].entry_json,
            R"({"id":"a","isResumeDivider":true,"speakerTag":"R2","text":"x","timestamp":5})");
  EXPECT_EQ(rows[1].entry_id, std::nullopt);
  // The speaker_tag column holds strings only. The number 3 leaves it null but survives in the
  // fingerprint and in entry_json.
  EXPECT_EQ(rows[1].speaker_tag, std::nullopt);
  EXPECT_EQ(rows[1].is_resume_divider, 0);
  EXPECT_EQ(rows[1].legacy_fingerprint, R"([6,"y",3,null])");
  // entry_json keeps the whole entry, including the blank id and the unknown key "z", with keys
  // sorted.
  EXPECT_EQ(rows[1].entry_json, R"({"id":"  ","speakerTag":3,"text":"y","timestamp":6,"z":[1]})");
}

TEST_F(insert_normalized_entry, refusals) {
  const json valid = parse(R"({"text":"x","timestamp":1,"id":"a"})");
  ASSERT_TRUE(conv::insert_normalized_entry(store_.db(), "c1", 0, valid, "a").has_value());

  // Id "b" is new, so the UNIQUE failure can come only from ordinal 0 being taken. The next insert
  // turns this round: ordinal 1 is free and id "a" is repeated.
  auto taken_ordinal = conv::insert_normalized_entry(store_.db(), "c1", 0, valid, "b");
  ASSERT_FALSE(taken_ordinal.has_value());
  EXPECT_TRUE(taken_ordinal.error().starts_with("insert transcript entry failed: UNIQUE"))
      << taken_ordinal.error();
  auto taken_id = conv::insert_normalized_entry(store_.db(), "c1", 1, valid, "a");
  ASSERT_FALSE(taken_id.has_value());
  EXPECT_TRUE(taken_id.error().starts_with("insert transcript entry failed: UNIQUE"));
  // SQLite checks foreign keys only on connections that enable them, so this also shows that the
  // store's connection does.
  auto unknown_card = conv::insert_normalized_entry(store_.db(), "nope", 0, valid, "a");
  ASSERT_FALSE(unknown_card.has_value());
  EXPECT_EQ(unknown_card.error(), "insert transcript entry failed: FOREIGN KEY constraint failed");
  auto bad = conv::insert_normalized_entry(store_.db(), "c1", 1, parse(R"({"text":"x"})"), {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "Invalid transcript entry");
  // A json string can hold the byte 0xff, but dumping it throws because it is not valid UTF-8. The
  // insert has to report that as an error value, not let the exception out.
  json bad_utf8 = {{"text", std::string("\xff")}, {"timestamp", 1}};
  auto unserializable = conv::insert_normalized_entry(store_.db(), "c1", 1, bad_utf8, {});
  ASSERT_FALSE(unserializable.has_value());
  EXPECT_TRUE(unserializable.error().starts_with("serialize transcript entry failed: "));
  // Only the first insert left a row; the refused ones added nothing.
  EXPECT_EQ(store_.entries("c1").size(), 1u);
}

}  // namespace
