/*
 * Appends batches of transcript lines to cards in a real store and checks the returned counts, the
 * entry rows and the card row. A batch first has to pass validation; then the card is created or
 * updated, a legacy snapshot is moved into rows if needed, and lines not seen before are added.
 * Each batch is stored as a whole or not at all. The tests also cover the spool adapter, which
 * must tell a bad batch from a database in trouble, and the JSON form of the records.
 */
#include "db/user_db/conversations/transcript_append.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "db/user_db/spool/reconcile.h"
#include "db/user_db/transcript_store_fixture.h"

namespace {

namespace conv = db::user_db::conversations;
using nlohmann::json;
using transcript_store_test::batch;
using transcript_store_test::entry;
using transcript_store_test::StoreDb;

// One conversations row as read back. The resume count starts at -1 so that an unread card cannot
// pass for a stored 0.
struct Card {
  std::string title;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> meeting_id;
  std::optional<std::string> transcript;
  std::int64_t resume_count = -1;
};

// Uses EXPECT because the function returns a value, which ASSERT does not allow. Bound parameters
// count from 1, result columns from 0 in the order of the SELECT.
Card read_card(StoreDb& store, const std::string& id) {
  Card card;
  auto query = store.db().prepare(
      "SELECT title, created_at, updated_at, meeting_id, transcript, resume_count "
      "FROM conversations WHERE id = ?1");
  EXPECT_TRUE(query.has_value());
  EXPECT_TRUE(query->bind_text(1, id).has_value());
  auto step = query->step();
  EXPECT_TRUE(step.has_value() && *step == platform::sqlite::Step::row) << "no card " << id;
  // The failed EXPECT above does not stop the function, so this return keeps the column reads away
  // from a query without a row.
  if (!step.has_value() || *step != platform::sqlite::Step::row) return card;
  card.title = query->column_text(0);
  card.created_at = query->column_int64(1);
  card.updated_at = query->column_int64(2);
  card.meeting_id = transcript_store_test::opt_text(*query, 3);
  card.transcript = transcript_store_test::opt_text(*query, 4);
  card.resume_count = query->column_int64(5);
  return card;
}

// Keeps the order in which the store returns the rows, so comparing the lists checks the sequence
// as well as the content.
std::vector<std::string> texts(StoreDb& store, const std::string& id = "c1") {
  std::vector<std::string> out;
  for (const auto& row : store.entries(id)) out.push_back(row.text);
  return out;
}

// Sending a batch again is harmless: accepted counts the lines sent, appended only the new ones.
// "two" has no id and is recognised by its content.
TEST(transcript_append, same_batch_twice_appends_nothing) {
  StoreDb store;
  const auto b = batch({entry("one", 1, "a"), entry("two", 2), entry("three", 3, "c")});
  auto first = store.append(b);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->accepted_entries, 3u);
  EXPECT_EQ(first->appended_entries, 3u);
  auto second = store.append(b);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->accepted_entries, 3u);
  EXPECT_EQ(second->appended_entries, 0u);
  EXPECT_EQ(texts(store), (std::vector<std::string>{"one", "two", "three"}));
  const auto rows = store.entries("c1");
  // Ordinals run 0, 1, 2 without gaps, and the repeated batch has used up none.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].ordinal, std::int64_t(i));
}

// Each case: lines already stored for the card, then one batch; which of its
// entries are new.
TEST(transcript_append, deduplication) {
  // The same line in three forms: without an id, with one, and with a blank one. Any difference
  // between the results then comes from the id alone.
  const json tagged = {{"text", "hi"}, {"timestamp", 5}, {"speakerTag", "R1"}};
  json tagged_with_id = tagged;
  tagged_with_id["id"] = "x";
  json blank_id = tagged;
  blank_id["id"] = "   ";
  struct Case {
    const char* name;
    std::vector<json> stored;
    std::vector<json> sent;
    std::vector<std::string> rows_after;  // texts, in ordinal order
    std::size_t appended;
  };
  // A line with an id is known by that exact id: "id1" with other text is dropped, while " a " and
  // "a" are two ids. A line without an id is known by its content, compared only with rows that
  // have no id. The rule is not symmetric: a line with an id is also dropped when an id-less row
  // has its content, but an id-less line is added beside an equal row that has an id.
  const Case cases[] = {
      {"same id, other content", {entry("a", 1, "id1")}, {entry("b", 2, "id1")}, {"a"}, 0},
      {"ids are untrimmed", {entry("a", 1, " a ")}, {entry("b", 2, "a")}, {"a", "b"}, 1},
      {"id-less repeat inside one batch", {}, {entry("a", 1), entry("a", 1)}, {"a"}, 1},
      {"id-less differs in tag", {tagged}, {entry("hi", 5)}, {"hi", "hi"}, 1},
      {"id-less equal to a row with an id is new", {tagged_with_id}, {tagged}, {"hi", "hi"}, 1},
      {"id equal in content to an id-less row is stored", {tagged}, {tagged_with_id}, {"hi"}, 0},
      {"blank id counts as id-less", {tagged}, {blank_id}, {"hi"}, 0},
      {"repeated id inside one batch", {}, {entry("a", 1, "k"), entry("b", 2, "k")}, {"a"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreDb store;
    // With nothing stored beforehand the batch under test creates the card itself, so repeats are
    // caught within a single batch as well.
    if (!c.stored.empty()) {
      ASSERT_TRUE(store.append(batch(c.stored)).has_value());
    }
    auto result = store.append(batch(c.sent));
    ASSERT_TRUE(result.has_value()) << result.error();
    // Accepted covers every line sent, dropped repeats included.
    EXPECT_EQ(result->accepted_entries, c.sent.size());
    EXPECT_EQ(result->appended_entries, c.appended);
    EXPECT_EQ(texts(store), c.rows_after);
  }
}

// A blank id is stored as NULL, and the line gets a content fingerprint instead. The fingerprint
// is a JSON array that starts with timestamp, text and speaker tag, here 1, "x" and null.
TEST(transcript_append, blank_id_is_stored_without_id) {
  StoreDb store;
  ASSERT_TRUE(store.append(batch({entry("x", 1, "   ")})).has_value());
  const auto rows = store.entries("c1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entry_id, std::nullopt);
  EXPECT_EQ(rows[0].legacy_fingerprint, R"([1,"x",null,null])");
}

// One bad line refuses the whole batch, even after a good one. The ideographic space U+3000 counts
// as blank in a title. The timestamp 1700000000000.0 is a whole number but is written as a
// fraction, so it is not taken as an integer.
TEST(transcript_append, refusals_write_nothing) {
  struct Case {
    const char* name;
    conv::ConversationTranscriptProgress progress;
    std::string error;
  };
  const Case cases[] = {
      {"blank id", batch({}, " \t"), "Invalid conversation data"},
      {"empty title", batch({}, "c1", ""), "Invalid conversation data"},
      {"blank title", batch({}, "c1", "\u3000"), "Invalid conversation data"},
      {"second entry lacks timestamp", batch({entry("a", 1), json{{"text", "b"}}}),
       "Invalid transcript entry"},
      {"fractional timestamp", batch({json::parse(R"({"text":"a","timestamp":1700000000000.0})")}),
       "Invalid transcript entry"},
      {"not an object", batch({json::array({"a", 1})}), "Invalid transcript entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreDb store;
    auto result = store.append(c.progress);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // Checks the cards as well as the lines: a refused batch must not leave an empty card behind.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversations"), 0);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversation_transcript_entries"), 0);
  }
}

// Timestamps only have to be integers; there is no lower limit at zero.
TEST(transcript_append, negative_timestamp_is_accepted) {
  StoreDb store;
  auto result = store.append(batch({entry("old", -42)}));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(store.entries("c1").at(0).timestamp, -42);
}

// A batch without lines is valid and still creates its card from the title and times sent. The
// legacy transcript column stays NULL, since new lines live in their own table.
TEST(transcript_append, empty_batch_creates_the_card) {
  StoreDb store;
  auto result = store.append(batch({}));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->accepted_entries, 0u);
  EXPECT_EQ(result->appended_entries, 0u);
  const Card card = read_card(store, "c1");
  EXPECT_EQ(card.title, "Standup");
  EXPECT_EQ(card.created_at, 1'000);
  EXPECT_EQ(card.updated_at, 2'000);
  EXPECT_EQ(card.transcript, std::nullopt);
  EXPECT_EQ(card.resume_count, 0);
}

// A zero time is replaced by the clock's wall time in milliseconds. The clock is set by hand, so
// the stored values can be compared exactly.
TEST(transcript_append, zero_times_mean_now) {
  StoreDb store;
  store.clock().set_wall(core::clock::WallTime{std::chrono::milliseconds{1'700'000'000'123}});
  auto b = batch({});
  b.created_at = 0;
  b.updated_at = 0;
  ASSERT_TRUE(store.append(b).has_value());
  const Card card = read_card(store, "c1");
  EXPECT_EQ(card.created_at, 1'700'000'000'123);
  EXPECT_EQ(card.updated_at, 1'700'000'000'123);
}

// Title and update time move together, and only when the batch is at least as new as the card:
// 2000 against 2000 takes the title, 1500 keeps both.
TEST(transcript_append, card_update_rules) {
  struct Case {
    const char* name;
    std::int64_t updated_at;
    std::optional<std::string> meeting_id;
    std::string title_after;
    std::int64_t updated_after;
    std::optional<std::string> meeting_after;
  };
  // The stored card: title "Standup", updated 2000, meeting id "m1" when given.
  const Case cases[] = {
      {"newer batch takes the title", 3'000, std::nullopt, "Renamed", 3'000, std::nullopt},
      {"equal time takes the title", 2'000, std::nullopt, "Renamed", 2'000, std::nullopt},
      {"older batch keeps title and time", 1'500, std::nullopt, "Standup", 2'000, std::nullopt},
      {"meeting id fills an empty one", 3'000, "m9", "Renamed", 3'000, "m9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreDb store;
    ASSERT_TRUE(store.append(batch({entry("a", 1)})).has_value());
    auto b = batch({entry("b", 2)}, "c1", "Renamed");
    // Earlier than the stored 1000, yet the card must keep its own creation time.
    b.created_at = 9;
    b.updated_at = c.updated_at;
    b.meeting_id = c.meeting_id;
    auto result = store.append(b);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The line is added even when the batch is too old to change the title.
    EXPECT_EQ(result->appended_entries, 1u);
    const Card card = read_card(store, "c1");
    EXPECT_EQ(card.title, c.title_after);
    EXPECT_EQ(card.updated_at, c.updated_after);
    EXPECT_EQ(card.created_at, 1'000);
    EXPECT_EQ(card.meeting_id, c.meeting_after);
  }
}

// The second batch is newer, 5000 against 2000, but a meeting id already set is never replaced. A
// later batch can only fill an empty one.
TEST(transcript_append, stored_meeting_id_is_kept) {
  StoreDb store;
  auto first = batch({});
  first.meeting_id = "m1";
  ASSERT_TRUE(store.append(first).has_value());
  auto second = batch({});
  second.updated_at = 5'000;
  second.meeting_id = "m2";
  ASSERT_TRUE(store.append(second).has_value());
  EXPECT_EQ(read_card(store, "c1").meeting_id, "m1");
}

// The keys are stored in sorted order whatever order they were sent in, so equal lines have equal
// text.
TEST(transcript_append, entry_json_is_canonical) {
  StoreDb store;
  ASSERT_TRUE(
      store.append(batch({json::parse(R"({"timestamp":5,"text":"x","id":"a"})")})).has_value());
  EXPECT_EQ(store.entries("c1").at(0).entry_json, R"({"id":"a","text":"x","timestamp":5})");
}

// Values of the wrong type do not refuse a line. The number 3 is no text, so the tag column is
// NULL, but the fingerprint and the JSON keep it, and two such lines with different numbers stay
// distinct. The text "true" is not the boolean and leaves the divider flag at 0.
TEST(transcript_append, loose_tags_and_dividers) {
  StoreDb store;
  ASSERT_TRUE(
      store
          .append(batch({json::parse(R"({"text":"x","timestamp":1,"speakerTag":3})"),
                         json::parse(R"({"text":"y","timestamp":2,"isResumeDivider":"true"})")}))
          .has_value());
  const auto rows = store.entries("c1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].speaker_tag, std::nullopt);
  EXPECT_EQ(rows[0].legacy_fingerprint, R"([1,"x",3,null])");
  EXPECT_EQ(rows[0].entry_json, R"({"speakerTag":3,"text":"x","timestamp":1})");
  EXPECT_EQ(rows[1].is_resume_divider, 0);
}

// The first batch for a card that has only a snapshot turns the snapshot into rows before it looks
// for repeats. "one" is then found by id and "two" by content, so only "three" is new.
TEST(transcript_append, legacy_snapshot_moves_on_first_batch) {
  StoreDb store;
  store.exec(R"(INSERT INTO conversations (id, title, created_at, updated_at, transcript)
                VALUES ('c1', 'Old', 1, 1,
                '[{"text":"one","timestamp":1,"id":"a"},{"text":"two","timestamp":2}]'))");
  auto result = store.append(batch({entry("one", 1, "a"), entry("two", 2), entry("three", 3)}));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->accepted_entries, 3u);
  // Counts the batch's own new line; the two lines moved from the snapshot are not included.
  EXPECT_EQ(result->appended_entries, 1u);
  const auto rows = store.entries("c1");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].entry_id, "a");
  EXPECT_EQ(rows[1].legacy_fingerprint, R"([2,"two",null,null])");
  EXPECT_EQ(rows[2].text, "three");
  // The moved lines took ordinals 0 and 1, so the new line continues at 2.
  EXPECT_EQ(rows[2].ordinal, 2);
  // The snapshot column keeps its text; it is not read again once rows exist.
  EXPECT_TRUE(read_card(store, "c1").transcript.has_value());
  store.exec("UPDATE conversations SET transcript = 'not json' WHERE id = 'c1'");
  EXPECT_TRUE(store.append(batch({entry("four", 4)})).has_value());
}

// The snapshot may fail as JSON, as an array or in one of its lines. Each of these stops the
// append, because going on would leave the old lines out of the rows.
TEST(transcript_append, unusable_legacy_snapshot_refuses_every_batch) {
  struct Case {
    const char* transcript;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"not json", "parse transcript failed: "},
      {R"({"a":1})", "Persisted transcript is not an array"},
      {R"([{"text":1,"timestamp":1}])", "Invalid transcript entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcript);
    StoreDb store;
    // The text is bound as a parameter, so its quotes never become part of the SQL.
    auto insert = store.db().prepare(
        "INSERT INTO conversations (id, title, created_at, updated_at, transcript) "
        "VALUES ('c1', 'Old', 1, 1, ?1)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_text(1, c.transcript).has_value());
    ASSERT_TRUE(insert->step().has_value());
    // The second attempt must fail in the same way, which shows that the first left nothing behind
    // that would hide the snapshot.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto result = store.append(batch({entry("new", 9)}, "c1", "New title"));
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
    }
    // The batch is newer than the card's time of 1 and would have renamed it, so the old title
    // shows that the card was not updated either.
    EXPECT_EQ(read_card(store, "c1").title, "Old");
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversation_transcript_entries"), 0);
    // The stored card is at fault, not the batch: a spool file is kept.
    auto spooled =
        conv::append_spool_batch(store.db(), batch({entry("new", 9)}, "c1"), store.clock());
    ASSERT_FALSE(spooled.has_value());
    EXPECT_FALSE(spooled.error().batch_is_invalid) << spooled.error().text;
  }
}

TEST(transcript_append, failure_mid_batch_rolls_back_everything) {
  StoreDb store;
  ASSERT_TRUE(store.append(batch({entry("a", 1)})).has_value());
  // A trigger that refuses the third row makes the insert fail part way.
  store.exec(R"(CREATE TRIGGER refuse_third BEFORE INSERT ON conversation_transcript_entries
                WHEN NEW.ordinal = 2 BEGIN SELECT RAISE(ABORT, 'disk says no'); END)");
  // "a" holds ordinal 0, so "b" gets 1 and goes in, while "c" gets 2 and is refused. Only a
  // rollback can remove "b" again.
  auto b = batch({entry("b", 2), entry("c", 3)}, "c1", "Renamed");
  // Newer than the card, so the new title would have been taken had the batch succeeded. The old
  // title below therefore proves something.
  b.updated_at = 9'000;
  auto result = store.append(b);
  ASSERT_FALSE(result.has_value());
  // The part after the colon is the trigger's own message, passed on from SQLite.
  EXPECT_EQ(result.error(), "insert transcript entry failed: disk says no");
  EXPECT_EQ(texts(store), std::vector<std::string>{"a"});
  EXPECT_EQ(read_card(store, "c1").title, "Standup");
}

TEST(transcript_append, write_lock_held_elsewhere_is_a_database_error) {
  StoreDb store;
  platform::sqlite::Options options;
  // Without a busy timeout the blocked append answers at once instead of waiting for a lock that
  // this test never gives up.
  options.busy_timeout = std::chrono::milliseconds{0};
  auto other = platform::sqlite::Connection::open(store.dir().file("brisvale.db"), options);
  ASSERT_TRUE(other.has_value());
  // An immediate transaction takes SQLite's write lock when it begins, so no row has to be written
  // to block the other connection.
  auto lock = other->begin(platform::sqlite::TransactionKind::immediate);
  ASSERT_TRUE(lock.has_value());
  auto mine = platform::sqlite::Connection::open(store.dir().file("brisvale.db"), options);
  ASSERT_TRUE(mine.has_value());
  auto spooled = conv::append_spool_batch(*mine, batch({entry("a", 1)}), store.clock());
  ASSERT_FALSE(spooled.has_value());
  EXPECT_EQ(spooled.error().text, "database is locked");
  // A lock says nothing about the batch itself, so the same batch may succeed later and must not
  // be marked invalid.
  EXPECT_FALSE(spooled.error().batch_is_invalid);
}

// The flag is set for batches that can never be stored, here a line without a timestamp and an
// empty conversation id.
TEST(transcript_append, spool_adapter_marks_invalid_batches) {
  struct Case {
    conv::ConversationTranscriptProgress progress;
    bool invalid;
  };
  const Case cases[] = {
      {batch({entry("a", 1)}), false},
      {batch({json{{"text", "a"}}}), true},
      {batch({}, ""), true},
  };
  for (const Case& c : cases) {
    StoreDb store;
    auto result = conv::append_spool_batch(store.db(), c.progress, store.clock());
    // Stops the case when the outcome is not the expected one, so the branch below only checks the
    // details of that outcome.
    ASSERT_EQ(result.has_value(), !c.invalid);
    if (result.has_value()) {
      EXPECT_EQ(result->accepted, 1u);
      EXPECT_EQ(result->appended, 1u);
    } else {
      EXPECT_TRUE(result.error().batch_is_invalid);
    }
  }
}

// The array form takes id, title, created, updated, meeting id and lines in that order. A key left
// out gets its default, but null is not the same as absent: it is fine for the meeting id and
// refused for createdAt and transcriptEntries.
TEST(transcript_append, progress_record_reads_and_result_writes) {
  auto read = core::json::read_text<conv::ConversationTranscriptProgress>(
      R"(["c1","T",-3,4,null,[{"text":"x","timestamp":1}]])");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->created_at, -3);
  EXPECT_EQ(read->meeting_id, std::nullopt);
  EXPECT_EQ(read->transcript_entries.size(), 1u);
  auto defaults = core::json::read_text<conv::ConversationTranscriptProgress>(
      R"({"conversationId":"c1","title":"T"})");
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->updated_at, 0);
  EXPECT_FALSE(core::json::read_text<conv::ConversationTranscriptProgress>(
                   R"({"conversationId":"c1","title":"T","createdAt":null})")
                   .has_value());
  EXPECT_FALSE(core::json::read_text<conv::ConversationTranscriptProgress>(
                   R"({"conversationId":"c1","title":"T","transcriptEntries":null})")
                   .has_value());
  // The accepted count comes first in the record, so 3 and 1 must not be swapped.
  EXPECT_EQ(core::json::write(conv::TranscriptAppendResult{3, 1}),
            R"({"acceptedEntries":3,"appendedEntries":1})");
}

}  // namespace
