/*
 * Covers creating, updating, deleting and resuming conversation cards together with their messages
 * and transcript rows. Each test calls the write function on a store and then reads the tables
 * with plain SQL, so it checks what was stored and not what the code reports. Creation fills in
 * defaults and refuses conflicts, whereas an update keeps stored values that the caller leaves out
 * or blank. Failed writes must leave the tables as they were, which the tests check through row
 * counts and unchanged titles.
 */
#include "db/user_db/conversations/write.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/user_db/transcript_store_fixture.h"

namespace {

namespace conv = db::user_db::conversations;
namespace records = db::user_db::records;
using nlohmann::json;
using transcript_store_test::opt_text;
using transcript_store_test::StoreDb;

// A minimal card that passes validation: summary, meeting, transcript and messages are not set, so
// each test adds just the parts it is about.
records::ChatConversationIO card(std::string id = "c1") {
  return records::ChatConversationIO{
      .id = std::move(id), .title = "Planning", .created_at = 100, .updated_at = 200};
}

// The role is a parameter so that a test can pass one that creation does not accept, such as
// "User" with a capital.
records::ChatMessageIO message(std::string id, std::int64_t timestamp = 150,
                               std::string role = "user") {
  return records::ChatMessageIO{
      .id = std::move(id), .role = std::move(role), .content = "hi", .timestamp = timestamp};
}

// The columns of a card as stored. Optional fields keep SQL NULL apart from an empty string, which
// several tests rely on.
struct StoredCard {
  std::string title;
  std::int64_t created_at = 0, updated_at = 0;
  std::optional<std::string> summary, transcript, meeting_id;
  std::int64_t resume_count = 0;
  std::optional<std::string> last_resumed_at;
};

// Returns nothing when the id has no row. The checks inside are EXPECT because a fatal ASSERT
// works only in functions returning void.
std::optional<StoredCard> stored(StoreDb& store, const std::string& id) {
  // last_resumed_at is cast to text, so a stored 7000 is compared as "7000".
  auto q = store.db().prepare(
      "SELECT title, created_at, updated_at, summary, transcript, meeting_id, resume_count, "
      "CAST(last_resumed_at AS TEXT) FROM conversations WHERE id = ?1");
  EXPECT_TRUE(q.has_value());
  EXPECT_TRUE(q->bind_text(1, id).has_value());
  auto step = q->step();
  if (!step.has_value() || *step != platform::sqlite::Step::row) return std::nullopt;
  // Fields are filled by position, so the SELECT list and the members of StoredCard must keep the
  // same order. Result columns count from 0, while the bound parameter above counts from 1.
  return StoredCard{q->column_text(0), q->column_int64(1), q->column_int64(2), opt_text(*q, 3),
                    opt_text(*q, 4),   opt_text(*q, 5),    q->column_int64(6), opt_text(*q, 7)};
}

struct StoredMessage {
  std::string conversation_id, role, content, source;
  std::int64_t timestamp = 0, had_screenshot = 0;
  std::optional<std::string> attached_files;
};

std::optional<StoredMessage> stored_message(StoreDb& store, const std::string& id) {
  auto q = store.db().prepare(
      "SELECT conversation_id, role, content, source, timestamp, had_screenshot, attached_files "
      "FROM messages WHERE id = ?1");
  EXPECT_TRUE(q.has_value());
  EXPECT_TRUE(q->bind_text(1, id).has_value());
  auto step = q->step();
  if (!step.has_value() || *step != platform::sqlite::Step::row) return std::nullopt;
  // Here too the order of the SELECT list must match the member order: four texts, two integers,
  // then the nullable attached files.
  return StoredMessage{q->column_text(0),  q->column_text(1),  q->column_text(2), q->column_text(3),
                       q->column_int64(4), q->column_int64(5), opt_text(*q, 6)};
}

TEST(conversations_create, stores_the_card) {
  StoreDb store;
  // Fixes the time at 5000 ms so that the value filled in for a created_at of 0 can be checked
  // exactly.
  store.clock().set_wall(core::clock::WallTime{std::chrono::milliseconds{5'000}});
  auto c = card();
  c.created_at = 0;
  c.updated_at = 0;
  // A summary of spaces counts as none and is stored as NULL.
  c.summary = "  ";
  c.transcript = json::parse(R"([{"timestamp":1,"text":"a","id":"e1"}])");
  c.meeting_id = "m1";
  // Two of these four are dropped without failing the call: the one with a blank id and the one
  // with role "User", since roles are case sensitive. "m-plain" and "m-assist" remain, hence the
  // count of 2 below.
  c.messages = std::vector{message("m-plain"), message(" "), message("m-caps", 1, "User"),
                           message("m-assist")};
  (*c.messages)[3].source = "meeting_assist";
  (*c.messages)[3].attached_files = json::parse(R"({"b":1,"a":[]})");
  ASSERT_TRUE(conv::create_conversation(store.db(), c, store.clock()).has_value());

  auto s = stored(store, "c1");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->created_at, 5'000);
  EXPECT_EQ(s->summary, std::nullopt);
  // The transcript is stored twice: as JSON text in the card's own column, with keys sorted, and
  // as one row per entry, checked below.
  EXPECT_EQ(s->transcript, R"([{"id":"e1","text":"a","timestamp":1}])");
  EXPECT_EQ(s->meeting_id, "m1");
  EXPECT_EQ(s->resume_count, 0);
  EXPECT_EQ(store.entries("c1").size(), 1u);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM messages"), 2);
  // The message named no source, so it is stored as "summary_chat"; the source given for
  // "m-assist" is kept.
  EXPECT_EQ(stored_message(store, "m-plain")->source, "summary_chat");
  EXPECT_EQ(stored_message(store, "m-assist")->source, "meeting_assist");
  EXPECT_EQ(stored_message(store, "m-assist")->attached_files, R"({"a":[],"b":1})");
}

TEST(conversations_create, empty_transcript_stores_null) {
  StoreDb store;
  auto c = card();
  // An empty array is stored as NULL and not as the text "[]".
  c.transcript = json::array();
  ASSERT_TRUE(conv::create_conversation(store.db(), c, store.clock()).has_value());
  EXPECT_EQ(stored(store, "c1")->transcript, std::nullopt);
  EXPECT_EQ(store.entries("c1").size(), 0u);
}

TEST(conversations_create, refusals_store_nothing) {
  struct Case {
    const char* name;
    records::ChatConversationIO card;
    bool seed;  // a card "c1" with message "taken" exists first
    std::string error_prefix;
  };
  // The card itself is valid and its id is free; only the message id collides with the seeded one.
  // The counts after the call therefore show that card "c2" does not stay behind without its
  // message.
  auto dup_message = card("c2");
  dup_message.messages = std::vector{message("taken")};
  auto bad_transcript = card("c2");
  bad_transcript.transcript = json::object({{"a", 1}});
  std::vector<Case> cases = {
      {"blank id", card(" "), false, "Invalid conversation data"},
      {"blank title", records::ChatConversationIO{.id = "c2", .title = "\t"}, false,
       "Invalid conversation data"},
      {"existing id", card("c1"), true, "insert conversation failed: UNIQUE constraint failed"},
      {"message id of another card", dup_message, true,
       "insert message failed: UNIQUE constraint failed"},
      {"transcript not an array", bad_transcript, false, "Persisted transcript is not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case keeps one case's seed from causing a UNIQUE failure in the next.
    StoreDb store;
    if (c.seed) {
      auto seed = card("c1");
      seed.messages = std::vector{message("taken")};
      ASSERT_TRUE(conv::create_conversation(store.db(), seed, store.clock()).has_value());
    }
    auto result = conv::create_conversation(store.db(), c.card, store.clock());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
    // Only the seed may remain: one card and one message if it was made, otherwise nothing.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversations"), c.seed ? 1 : 0);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM messages"), c.seed ? 1 : 0);
  }
}

// Starts each test with card "c1", whose summary, meeting, transcript and message are all filled
// in, and a second card "c2" that owns the message "foreign". An update or delete of "c1" can then
// be checked both for what it must keep and for what it must not touch in "c2".
class conversations_update : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = card();
    c.summary = "old summary";
    c.meeting_id = "m1";
    c.transcript = json::parse(R"([{"timestamp":1,"text":"a"}])");
    auto shot = message("msg", 150);
    // These three values are set so that the merge test can tell a kept value from an overwritten
    // one.
    shot.had_screenshot = true;
    shot.source = "meeting_assist";
    shot.attached_files = json::array({"f"});
    c.messages = std::vector{shot};
    ASSERT_TRUE(conv::create_conversation(store_.db(), c, store_.clock()).has_value());
    auto other = card("c2");
    other.messages = std::vector{message("foreign", 10)};
    ASSERT_TRUE(conv::create_conversation(store_.db(), other, store_.clock()).has_value());
  }
  StoreDb store_;
};

TEST_F(conversations_update, keeps_what_is_not_given) {
  records::ChatConversationIO c{.id = "c1", .title = "Renamed", .updated_at = 300};
  // A blank summary means "not given", so the old one stays. The meeting id is a real value, but
  // one that is already stored is not replaced.
  c.summary = " ";
  c.meeting_id = "m2";
  // An empty transcript also means "not given": the update succeeds and keeps the row. Replacing
  // the transcript directly with an empty array over stored rows is an error instead.
  c.transcript = json::array();
  ASSERT_TRUE(conv::update_conversation(store_.db(), c).has_value());
  auto s = stored(store_, "c1");
  EXPECT_EQ(s->title, "Renamed");
  EXPECT_EQ(s->updated_at, 300);
  EXPECT_EQ(s->summary, "old summary");
  EXPECT_EQ(s->meeting_id, "m1");
  EXPECT_EQ(s->transcript, R"([{"text":"a","timestamp":1}])");
  EXPECT_EQ(store_.entries("c1").size(), 1u);
}

TEST_F(conversations_update, without_updated_at_keeps_the_stored_time) {
  const std::int64_t before = stored(store_, "c1")->updated_at;
  ASSERT_TRUE(
      conv::update_conversation(store_.db(), records::ChatConversationIO{.id = "c1", .title = "T"})
          .has_value());
  EXPECT_EQ(stored(store_, "c1")->updated_at, before);
  // Guards the comparison above: had the stored time been 0, an update that wrote 0 would pass
  // unnoticed.
  EXPECT_NE(before, 0);
}

TEST_F(conversations_update, merges_messages) {
  records::ChatConversationIO c{.id = "c1", .title = "T", .updated_at = 300};
  // Same id as the stored message, with new role, content and time, but a different source and
  // neither the screenshot flag nor the files set.
  auto again = message("msg", 160, "assistant");
  again.content = "edited";
  again.source = "summary_chat";
  // This id belongs to a message of card "c2". The update skips it and still succeeds, whereas
  // creating a card with a taken message id fails.
  auto foreign = message("foreign", 170);
  foreign.content = "hijack";
  c.messages = std::vector{again, foreign, message("new", 180)};
  ASSERT_TRUE(conv::update_conversation(store_.db(), c).has_value());

  auto merged = stored_message(store_, "msg");
  EXPECT_EQ(merged->role, "assistant");
  EXPECT_EQ(merged->content, "edited");
  EXPECT_EQ(merged->timestamp, 160);
  // Role, content and timestamp follow the new message. The screenshot flag, source and attached
  // files stay as first stored, even though the new message names another source.
  EXPECT_EQ(merged->had_screenshot, 1);
  EXPECT_EQ(merged->source, "meeting_assist");
  EXPECT_EQ(merged->attached_files, R"(["f"])");
  auto untouched = stored_message(store_, "foreign");
  EXPECT_EQ(untouched->conversation_id, "c2");
  EXPECT_EQ(untouched->content, "hi");
  EXPECT_EQ(stored_message(store_, "new")->conversation_id, "c1");
}

TEST_F(conversations_update, refusals_change_nothing) {
  struct Case {
    const char* name;
    records::ChatConversationIO card;
    std::string error;
  };
  auto stale = records::ChatConversationIO{.id = "c1", .title = "X", .updated_at = 900};
  // nlohmann's json reads a braced list of pairs that start with a string as an object, so these
  // are two entries. The second has a number as text and no timestamp. Two entries against one
  // stored row is not stale, so the refusal comes from the bad entry.
  stale.transcript = json::array({json{{"text", "a"}, {"timestamp", 1}}, json{{"text", 1}}});
  const Case cases[] = {
      {"unknown card", records::ChatConversationIO{.id = "zz", .title = "X"},
       "Conversation not found"},
      {"blank title", records::ChatConversationIO{.id = "c1", .title = ""},
       "Invalid conversation data"},
      {"invalid transcript entry", stale, "Invalid transcript entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = conv::update_conversation(store_.db(), c.card);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The refused update for the bad entry also carried title "X", so the old title shows that the
    // card row is not changed when its transcript fails.
    EXPECT_EQ(stored(store_, "c1")->title, "Planning");
  }
}

TEST_F(conversations_update, rewrites_the_transcript_rows) {
  records::ChatConversationIO c{.id = "c1", .title = "T", .updated_at = 300};
  // One row with text "a" is stored. Two rows afterwards, the first reading "A", mean that the
  // transcript was replaced; appending would have given three.
  c.transcript = json::parse(R"([{"timestamp":1,"text":"A"},{"timestamp":2,"text":"B"}])");
  ASSERT_TRUE(conv::update_conversation(store_.db(), c).has_value());
  const auto rows = store_.entries("c1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "A");
}

TEST_F(conversations_update, delete_one) {
  struct Case {
    const char* id;
    bool deleted;
  };
  // The order matters: "c1" is deleted the first time and is gone the second. A blank or unknown
  // id is not an error, it just reports that nothing was deleted.
  const Case cases[] = {{" ", false}, {"nope", false}, {"c1", true}, {"c1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto result = conv::delete_conversation(store_.db(), c.id);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.deleted);
  }
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM messages WHERE conversation_id = 'c1'"), 0);
  EXPECT_EQ(store_.entries("c1").size(), 0u);
  // The message of "c2" must survive, so the delete is limited to the one card.
  EXPECT_TRUE(stored_message(store_, "foreign").has_value());
}

TEST_F(conversations_update, delete_is_one_transaction) {
  // A trigger refuses the card row's delete after messages and rows went.
  store_.exec(R"(CREATE TRIGGER keep_cards BEFORE DELETE ON conversations
                 BEGIN SELECT RAISE(ABORT, 'kept'); END)");
  auto one = conv::delete_conversation(store_.db(), "c1");
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error(), "delete conversation failed: kept");
  auto all = conv::delete_all_conversations(store_.db());
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error(), "delete all conversations failed: kept");
  // Both cards' messages, "msg" and "foreign", are still there after the single delete and the
  // delete of all have failed.
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM messages"), 2);
  EXPECT_EQ(store_.entries("c1").size(), 1u);
}

TEST_F(conversations_update, delete_all) {
  ASSERT_TRUE(conv::delete_all_conversations(store_.db()).has_value());
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM conversations"), 0);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM messages"), 0);
  // Entry rows are counted across the whole table, so rows left behind without a card would show
  // up too.
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM conversation_transcript_entries"), 0);
}

TEST_F(conversations_update, resume_count) {
  // In SQL, NULL + 1 is NULL, so the increment has to treat a missing count as 0 to reach 1 on the
  // first resume.
  store_.exec("UPDATE conversations SET resume_count = NULL WHERE id = 'c1'");
  store_.clock().set_wall(core::clock::WallTime{std::chrono::milliseconds{7'000}});
  struct Case {
    const char* id;
    std::int64_t count;
  };
  // An empty or unknown id gives 0 without an error. "c1" appears twice to show that the count
  // returned is the new total, 1 and then 2.
  const Case cases[] = {{"", 0}, {"nope", 0}, {"c1", 1}, {"c1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto result = conv::increment_resume_count(store_.db(), c.id, store_.clock());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.count);
  }
  auto s = stored(store_, "c1");
  // Resuming also moves updated_at to the clock's time, the same 7000 ms that last_resumed_at
  // receives.
  EXPECT_EQ(s->updated_at, 7'000);
  EXPECT_EQ(s->last_resumed_at, "7000");
}

}  // namespace
