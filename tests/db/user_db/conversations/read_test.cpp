/*
 * Reads stored cards as a full list, one by one and as summaries, and compares them as written
 * JSON, so key order and left-out keys count too. The fixture fills a new store for each test with
 * rows chosen to disagree: entry rows beside a legacy transcript text, messages of several
 * sources, and rows of a card that does not exist. Further tests damage single rows, or start from
 * empty tables.
 */
#include "db/user_db/conversations/read.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "db/user_db/transcript_store_fixture.h"

namespace {

namespace conv = db::user_db::conversations;
using nlohmann::json;
using transcript_store_test::StoreDb;

// Three cards and messages of every kind:
//  c1 (updated 300): entries and a legacy text; messages m1 (summary_chat, t=20),
//     m0 (NULL source, t=10), bv-user-1 (summary_chat), a1 (meeting_assist)
//  c2 (updated 200): no entries, legacy "null", NULL resume_count, bv-assistant-1 only
//  c3 (updated 100): legacy text that is not JSON, no messages
// and orphans: an entry and a message of card "gone" (foreign keys off).
class conversations_read : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.exec(R"(
      INSERT INTO conversations (id, title, created_at, updated_at, summary, transcript,
                                 resume_count, last_resumed_at, meeting_id) VALUES
        ('c1', 'One', 1, 300, 'sum', '[{"text":"legacy","timestamp":0}]', 2, 50, 'm-1'),
        ('c2', 'Two', 2, 200, NULL, 'null', NULL, NULL, NULL),
        ('c3', 'Three', 3, 100, NULL, 'not json', 0, NULL, NULL);
      INSERT INTO conversation_transcript_entries
          (conversation_id, ordinal, timestamp, text, entry_json) VALUES
        ('c1', 1, 2, 'b', '{"text":"b","timestamp":2}'),
        ('c1', 0, 1, 'a', '{"text":"a","timestamp":1}');
      INSERT INTO messages (id, conversation_id, role, content, timestamp, source,
                            had_screenshot) VALUES
        ('m1', 'c1', 'user', 'x', 20, 'summary_chat', 1),
        ('m0', 'c1', 'assistant', 'y', 10, NULL, NULL),
        ('bv-user-1', 'c1', 'user', 'z', 30, 'summary_chat', 0),
        ('a1', 'c1', 'user', 'live', 40, 'meeting_assist', 0),
        ('bv-assistant-1', 'c2', 'assistant', 'w', 5, 'summary_chat', 0);
      PRAGMA foreign_keys = OFF;
      INSERT INTO messages (id, conversation_id, role, content, timestamp, source)
        VALUES ('orphan', 'gone', 'user', 'o', 1, NULL);
      INSERT INTO conversation_transcript_entries
          (conversation_id, ordinal, timestamp, text, entry_json)
        VALUES ('gone', 0, 1, 'o', '{}');
      PRAGMA foreign_keys = ON;
    )");
  }
  StoreDb store_;
};

// Cards come newest update first: 300, 200, 100. For c1 the entry rows win over the legacy text.
// The legacy "null" of c2 is written as null, while the unreadable text of c3 drops the key
// without failing the read. The meeting_assist message is left out, a NULL source stays in without
// a source key, and NULL in had_screenshot or resume_count reads as false or 0. Neither orphan
// shows up.
TEST_F(conversations_read, all_cards) {
  auto all = conv::read_all_conversations(store_.db());
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_EQ(
      core::json::write(*all),
      R"([{"id":"c1","title":"One","createdAt":1,"updatedAt":300,"summary":"sum",)"
      R"("transcript":[{"text":"a","timestamp":1},{"text":"b","timestamp":2}],"resumeCount":2,)"
      R"("lastResumedAt":50,"meetingId":"m-1","messages":[)"
      R"({"id":"m0","role":"assistant","content":"y","timestamp":10,"hadScreenshot":false},)"
      R"({"id":"m1","role":"user","content":"x","timestamp":20,"source":"summary_chat","hadScreenshot":true},)"
      R"({"id":"bv-user-1","role":"user","content":"z","timestamp":30,"source":"summary_chat","hadScreenshot":false}]},)"
      R"({"id":"c2","title":"Two","createdAt":2,"updatedAt":200,"transcript":null,"resumeCount":0,)"
      R"("messages":[{"id":"bv-assistant-1","role":"assistant","content":"w","timestamp":5,"source":"summary_chat","hadScreenshot":false}]},)"
      R"({"id":"c3","title":"Three","createdAt":3,"updatedAt":100,"resumeCount":0,"messages":[]}])");
}

// The list and the single read must build a card the same way, so each card is compared in full.
TEST_F(conversations_read, one_card_matches_the_full_list) {
  auto all = conv::read_all_conversations(store_.db());
  ASSERT_TRUE(all.has_value());
  for (const auto& expected : *all) {
    SCOPED_TRACE(expected.id);
    auto one = conv::read_conversation_by_id(store_.db(), expected.id);
    ASSERT_TRUE(one.has_value()) << one.error();
    ASSERT_TRUE(one->has_value());
    EXPECT_EQ(core::json::write(**one), core::json::write(expected));
  }
  // Ids are matched exactly: " c1 " is not trimmed to c1. Finding no card is a success with an
  // empty optional, not an error.
  for (const char* missing : {" c1 ", "nope"}) {
    auto none = conv::read_conversation_by_id(store_.db(), missing);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value()) << missing;
  }
}

// The count takes card chat only, with source summary_chat or NULL, and skips the bv- messages
// that the full list does show. So c1 counts m0 and m1 out of four, with times 10 and 20. The only
// message of c2 is a bv- one, which gives 0 and null times. Summaries write null for absent values
// where the full list leaves the key out.
TEST_F(conversations_read, summaries_count_card_chat_only) {
  core::clock::ManualClock clock;
  auto list = conv::read_conversation_summaries(store_.db(), clock);
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(
      core::json::write(*list),
      R"([{"id":"c1","title":"One","createdAt":1,"updatedAt":300,"summary":"sum","resumeCount":2,)"
      R"("lastResumedAt":50,"meetingId":"m-1","messageCount":2,"firstMessageAt":10,"lastMessageAt":20},)"
      R"({"id":"c2","title":"Two","createdAt":2,"updatedAt":200,"summary":null,"resumeCount":0,)"
      R"("lastResumedAt":null,"meetingId":null,"messageCount":0,"firstMessageAt":null,"lastMessageAt":null},)"
      R"({"id":"c3","title":"Three","createdAt":3,"updatedAt":100,"summary":null,"resumeCount":0,)"
      R"("lastResumedAt":null,"meetingId":null,"messageCount":0,"firstMessageAt":null,"lastMessageAt":null}])");
}

// An entry row with broken JSON fails the whole read, list or single, unlike the broken legacy
// text of c3, which is just left out.
TEST_F(conversations_read, damaged_rows_fail_the_read) {
  store_.exec(
      "UPDATE conversation_transcript_entries SET entry_json = '{x' "
      "WHERE conversation_id = 'c1' AND ordinal = 1");
  auto all = conv::read_all_conversations(store_.db());
  ASSERT_FALSE(all.has_value());
  // Only the prefix is compared because the rest is the JSON parser's own wording.
  EXPECT_TRUE(all.error().starts_with("parse transcript entry failed: ")) << all.error();
  auto one = conv::read_conversation_by_id(store_.db(), "c1");
  ASSERT_FALSE(one.has_value());
  EXPECT_TRUE(one.error().starts_with("parse transcript entry failed: "));

  store_.exec("UPDATE messages SET had_screenshot = 'yes' WHERE id = 'm1'");
  // The damage in c1 does not stop this read, since a single read depends only on the rows of its
  // own card.
  auto one_c2 = conv::read_conversation_by_id(store_.db(), "c2");
  EXPECT_TRUE(one_c2.has_value());
  auto bad_message = conv::read_all_conversations(store_.db());
  EXPECT_FALSE(bad_message.has_value());
}

// Uses a store without the fixture's rows. Empty tables give empty lists, not errors.
TEST(conversations_read_empty, empty_tables) {
  StoreDb store;
  core::clock::ManualClock clock;
  auto all = conv::read_all_conversations(store.db());
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->empty());
  auto list = conv::read_conversation_summaries(store.db(), clock);
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
}

}  // namespace
