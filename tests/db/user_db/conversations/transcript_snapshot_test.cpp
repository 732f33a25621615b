/*
 * Checks how a card's whole transcript is replaced by a snapshot and read back. A replacement is
 * accepted only if it has at least as many entries as are stored, and a refused one leaves the old
 * rows as they were. Reading builds the transcript from the rows and falls back to the legacy text
 * when there are none. Tests first seed rows by an append or a replacement, then compare the
 * stored rows or the dumped JSON.
 */
#include "db/user_db/conversations/transcript_snapshot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/user_db/transcript_store_fixture.h"

namespace {

namespace conv = db::user_db::conversations;
using nlohmann::json;
using transcript_store_test::batch;
using transcript_store_test::entry;
using transcript_store_test::StoreDb;

class transcript_snapshot : public ::testing::Test {
 protected:
  // Card "c1" with `n` lines "line0".. at timestamps 0.. and ids "i0"...
  void stored_lines(int n) {
    std::vector<json> lines;
    for (int i = 0; i < n; ++i) {
      lines.push_back(entry("line" + std::to_string(i), i, "i" + std::to_string(i)));
    }
    // A fatal assertion inside a helper returns from the helper alone; the calling test goes on
    // with its next line.
    ASSERT_TRUE(store_.append(batch(lines)).has_value());
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& row : store_.entries("c1")) out.push_back(row.text);
    return out;
  }
  Status replace(const json& snapshot) {
    return conv::replace_normalized_transcript(store_.db(), "c1", snapshot);
  }
  StoreDb store_;
};

// Builds a snapshot whose entries have no ids and whose timestamps start at 100, so they differ
// from the seeded lines in id, time and text.
json lines(std::vector<std::string> texts) {
  json out = json::array();
  std::int64_t t = 100;
  for (auto& text : texts) out.push_back(entry(std::move(text), t++));
  return out;
}

TEST_F(transcript_snapshot, replace_by_revision) {
  struct Case {
    int stored;
    json snapshot;
    std::optional<std::string> error;
    std::vector<std::string> rows_after;
  };
  // The revision is the number of entries: two incoming against three stored is stale, while three
  // against three is accepted even though every text differs. An empty snapshot over three rows
  // counts as revision 0 and is refused, so it cannot wipe a transcript. In the last case the
  // count passes, 3 against 2, but the bad third entry rejects the whole snapshot and neither
  // valid entry is stored.
  const std::vector<Case> cases = {
      {0, json::array(), std::nullopt, {}},
      {3,
       json::array(),
       "Stale transcript snapshot rejected: incoming revision 0 is behind persisted revision 3",
       {"line0", "line1", "line2"}},
      {3,
       lines({"a", "b"}),
       "Stale transcript snapshot rejected: incoming revision 2 is behind persisted revision 3",
       {"line0", "line1", "line2"}},
      {3, lines({"a", "b", "c"}), std::nullopt, {"a", "b", "c"}},
      {3, lines({"a", "b", "c", "d", "e"}), std::nullopt, {"a", "b", "c", "d", "e"}},
      {2, json::object(), "Persisted transcript is not an array", {"line0", "line1"}},
      {2,
       json::parse(R"([{"text":"a","timestamp":1},{"text":"b","timestamp":2},
                          {"text":3,"timestamp":3}])"),
       "Invalid transcript entry",
       {"line0", "line1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot.dump() + " over " + std::to_string(c.stored));
    // All cases share one store, so each starts by dropping the card. The entries of the case
    // before must go with it, or the revision would start too high.
    store_.exec("DELETE FROM conversations");
    stored_lines(c.stored);
    // Makes sure the card exists in the case with no stored lines; OR IGNORE leaves a card that is
    // already there unchanged.
    store_.exec(
        "INSERT OR IGNORE INTO conversations (id, title, created_at, updated_at) "
        "VALUES ('c1', 't', 1, 1)");
    Status result = replace(c.snapshot);
    // Fatal on purpose: error() below may be read only once the result is known to be a failure.
    ASSERT_EQ(result.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(result.error(), *c.error);
    }
    EXPECT_EQ(texts(), c.rows_after);
  }
}

TEST_F(transcript_snapshot, replace_takes_new_labels_and_dense_ordinals) {
  stored_lines(3);
  json snapshot = lines({"a", "b", "c"});
  // Only the middle entry gets a label, so finding it on row 1 also shows that labels stay with
  // their entry.
  snapshot[1]["speakerTag"] = "R7";
  ASSERT_TRUE(replace(snapshot).has_value());
  const auto rows = store_.entries("c1");
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].ordinal, std::int64_t(i));
  EXPECT_EQ(rows[1].speaker_tag, "R7");
  // The seeded row had id "i0". A null here shows that the new entry replaced the row and
  // inherited nothing from it.
  EXPECT_EQ(rows[0].entry_id, std::nullopt);
}

TEST_F(transcript_snapshot, repeated_id_is_stored_without_id_or_fingerprint) {
  store_.exec(
      "INSERT INTO conversations (id, title, created_at, updated_at) "
      "VALUES ('c1', 't', 1, 1)");
  // Ids are unique within a card, so a second "a" written to the id column would fail the insert.
  // The replacement keeps the entry and leaves its id column null. It gets no fingerprint either,
  // unlike an entry whose own id is blank.
  ASSERT_TRUE(replace(json::array({entry("x", 1, "a"), entry("y", 2, "a")})).has_value());
  const auto rows = store_.entries("c1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].entry_id, "a");
  EXPECT_EQ(rows[1].entry_id, std::nullopt);
  EXPECT_EQ(rows[1].legacy_fingerprint, std::nullopt);
}

TEST_F(transcript_snapshot, read_prefers_rows_over_legacy_text) {
  store_.exec(
      "INSERT INTO conversations (id, title, created_at, updated_at) "
      "VALUES ('c1', 't', 1, 1)");
  ASSERT_TRUE(
      replace(json::parse(R"([{"timestamp":2,"text":"b","z":1},{"text":"a","timestamp":1}])"))
          .has_value());
  // The legacy argument is a valid empty array, so a read that preferred it would return [] and
  // not the two rows.
  auto read = conv::read_transcript(store_.db(), "c1", std::string("[]"));
  ASSERT_TRUE(read.has_value()) << read.error();
  // The outer result tells whether the read failed, the inner optional whether there is a
  // transcript at all.
  ASSERT_TRUE(read->has_value());
  // Entries come back in stored order, not by time: timestamp 2 stays ahead of 1. The extra key
  // "z" survives because each entry is rebuilt from its stored JSON.
  EXPECT_EQ((*read)->dump(), R"([{"text":"b","timestamp":2,"z":1},{"text":"a","timestamp":1}])");
}

TEST_F(transcript_snapshot, read_without_rows_uses_the_legacy_text) {
  struct Case {
    std::optional<std::string> legacy;
    std::optional<std::string> result;  // dumped
  };
  // No card is created here, so the read does not depend on one. Legacy text is returned as
  // parsed, even when it is an object and not an array. Text that does not parse counts as no
  // transcript, not as a failure, in contrast to a damaged row.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"([{"text":"a","timestamp":1}])", R"([{"text":"a","timestamp":1}])"},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legacy.value_or("(none)"));
    auto read = conv::read_transcript(store_.db(), "c1", c.legacy);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->has_value(), c.result.has_value());
    if (c.result) {
      EXPECT_EQ((*read)->dump(), *c.result);
    }
  }
}

TEST_F(transcript_snapshot, read_fails_whole_on_a_damaged_row) {
  stored_lines(2);
  // Row 0 stays intact, yet the read must fail: returning one line of two would pass off a partial
  // transcript as complete.
  store_.exec("UPDATE conversation_transcript_entries SET entry_json = '{bad' WHERE ordinal = 1");
  auto read = conv::read_transcript(store_.db(), "c1", std::nullopt);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("parse transcript entry failed: ")) << read.error();

  // A blob in place of text is reported under a different prefix from text that does not parse, so
  // the two kinds of damage can be told apart.
  store_.exec(
      "UPDATE conversation_transcript_entries SET entry_json = CAST(x'00' AS BLOB) "
      "WHERE ordinal = 1");
  auto blob = conv::read_transcript(store_.db(), "c1", std::nullopt);
  ASSERT_FALSE(blob.has_value());
  EXPECT_TRUE(blob.error().starts_with("read transcript entry failed: ")) << blob.error();
}

}  // namespace
