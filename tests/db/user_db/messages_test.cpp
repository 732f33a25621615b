// In-meeting chat: card creation on save, the screenshot override, skipped
// messages, replacing within a card but never across cards, the all-or-nothing
// batch, and the read that returns only the in-meeting source.
#include "db/user_db/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "user_db_fixture.h"

namespace {

namespace messages = db::user_db::messages;
namespace connection = db::user_db::connection;
using db::user_db::records::ChatMessageIO;

// Source and had_screenshot keep the record's own defaults, so a test that cares about them sets
// them afterwards. Every message gets the timestamp 1000, so a test about order has to change it.
ChatMessageIO msg(std::string id, std::string content = "hi", std::string role = "user") {
  return ChatMessageIO{.id = std::move(id),
                       .role = std::move(role),
                       .content = std::move(content),
                       .timestamp = 1000};
}

// A signed-in user with a database of its own for each test. The helpers exec and rows open a new
// connection on each call, so they see what a save has committed, not state held inside the save's
// connection.
struct MessagesStore {
  MessagesStore() { fake.sign_in("u1", "k"); }
  // ASSERT needs a function returning void and leaves only this helper; the failure is recorded,
  // but the calling test goes on.
  void exec(const std::string& sql) {
    auto db = connection::prepare_and_open(fake.host());
    ASSERT_TRUE(db.has_value()) << db.error();
    const Status status = db->connection.exec(sql);
    ASSERT_TRUE(status.has_value()) << status.error();
  }
  // Commas separate columns and a semicolon ends each row, so two rows of two columns read
  // "a,1;b,2;". No rows give an empty string, and SQL NULL reads null.
  std::string rows(const std::string& sql) {
    auto db = connection::prepare_and_open(fake.host());
    EXPECT_TRUE(db.has_value());
    auto query = db->connection.prepare(sql);
    EXPECT_TRUE(query.has_value()) << query.error();
    std::string out;
    (void)query->for_each_row([&out](const platform::sqlite::Statement& row) -> Status {
      for (int c = 0; c < row.column_count(); ++c) {
        out += row.is_null(c) ? "null" : row.column_text(c);
        out += c + 1 < row.column_count() ? "," : ";";
      }
      return {};
    });
    return out;
  }
  Status save(const std::string& card, const std::vector<ChatMessageIO>& batch,
              std::optional<std::string> title = {},
              std::optional<std::vector<std::string>> flagged = {}) {
    return messages::save_meeting_chat(fake.host(), card, batch, title, flagged);
  }
  user_db_test::FakeHost fake;
};

TEST(meeting_chat_save, nothing_for_blank_card_or_empty_batch) {
  user_db_test::FakeHost signed_out;  // an open would fail: nothing may be opened
  EXPECT_TRUE(
      messages::save_meeting_chat(signed_out.host(), " \t", {msg("a")}, {}, {}).has_value());
  EXPECT_TRUE(messages::save_meeting_chat(signed_out.host(), "card", {}, {}, {}).has_value());
  // Both calls succeed without even asking who is signed in, so the check for nothing to do comes
  // before the database is opened.
  EXPECT_EQ(signed_out.sign_in_asks(), 0);
}

TEST(meeting_chat_save, creates_the_card_once) {
  MessagesStore store;
  // The expected created_at is read before the saves, so the test relies on the host's clock
  // standing still until it is advanced.
  const std::string now = std::to_string(store.fake.host().clock->unix_millis());
  ASSERT_TRUE(store.save("c1", {msg("a")}).has_value());
  ASSERT_TRUE(store.save("c2", {msg("b")}, "Standup").has_value());
  // The card already exists, so this title is ignored and c2 stays Standup. A card first saved
  // without a title, like c1, is called Live Meeting.
  ASSERT_TRUE(store.save("c2", {msg("c")}, "Other").has_value());
  EXPECT_EQ(store.rows("SELECT id, title, created_at FROM conversations ORDER BY id"),
            "c1,Live Meeting," + now + ";c2,Standup," + now + ";");
}

TEST(meeting_chat_save, message_rules) {
  MessagesStore store;
  ChatMessageIO own_flag = msg("own");
  own_flag.had_screenshot = true;
  ChatMessageIO other_source = msg("card-chat");
  other_source.source = "summary_chat";
  // One batch holds all the rules. The flagged list matches ids exactly, so "case" does not mark
  // "Case", and it only adds the flag: "own" keeps its flag without being listed. The tool role
  // and the blank id are skipped without failing the batch, and a source that was given stays. Of
  // two messages with the same id, the later one wins.
  ASSERT_TRUE(store
                  .save("c1",
                        {msg("listed"), msg("Case"), own_flag, msg("tool", "x", "tool"),
                         msg("  ", "blank id"), other_source, msg("twice", "first"),
                         msg("twice", "second")},
                        std::nullopt, std::vector<std::string>{"listed", "case"})
                  .has_value());
  EXPECT_EQ(store.rows("SELECT id, content, source, had_screenshot FROM messages ORDER BY id"),
            "Case,hi,meeting_assist,0;card-chat,hi,summary_chat,0;listed,hi,meeting_assist,1;"
            "own,hi,meeting_assist,1;twice,second,meeting_assist,0;");
}

TEST(meeting_chat_save, never_overwrites_another_cards_message) {
  MessagesStore store;
  ASSERT_TRUE(store.save("c1", {msg("shared", "belongs to c1")}).has_value());
  // The save reports success although "shared" was left with c1; the rest of the batch is still
  // written.
  ASSERT_TRUE(store.save("c2", {msg("shared", "from c2"), msg("mine", "c2 only")}).has_value());
  EXPECT_EQ(store.rows("SELECT id, conversation_id, content FROM messages ORDER BY id"),
            "mine,c2,c2 only;shared,c1,belongs to c1;");
  // Within its own card the message is replaced.
  ASSERT_TRUE(store.save("c1", {msg("shared", "edited")}).has_value());
  EXPECT_EQ(store.rows("SELECT content FROM messages WHERE id = 'shared'"), "edited;");
}

TEST(meeting_chat_save, a_failing_message_rolls_back_the_batch_but_keeps_the_card) {
  MessagesStore store;
  // The trigger is stored in the database file, not made temporary, so it also acts on the
  // separate connection that save opens. It makes one chosen id fail.
  store.exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON messages WHEN NEW.id = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The refused message comes third, behind two good ones, so an empty table afterwards shows that
  // those were undone.
  const Status saved = store.save("new-card", {msg("a"), msg("b"), msg("boom"), msg("c")});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "insert message failed: refused");
  EXPECT_EQ(store.rows("SELECT count(*) FROM messages"), "0;");
  // The card is kept although its messages were rolled back, so creating it must not share their
  // transaction.
  EXPECT_EQ(store.rows("SELECT id FROM conversations"), "new-card;");
}

TEST(meeting_chat_get, only_in_meeting_messages_in_time_order) {
  MessagesStore store;
  ChatMessageIO late = msg("late", "second");
  late.timestamp = 2000;
  ChatMessageIO early = msg("early", "first");
  early.timestamp = 1000;
  ChatMessageIO card_chat = msg("card", "summary chat");
  card_chat.source = "summary_chat";
  // The later message is passed first, so the order of the result has to come from the timestamps
  // and not from insertion.
  ASSERT_TRUE(store.save("c1", {late, early, card_chat}).has_value());
  // This row names no source. Its time of 1500 lies between the two expected messages, so it would
  // land in the middle if the filter let it through.
  store.exec(
      "INSERT INTO messages(id, conversation_id, role, content, timestamp) "
      "VALUES ('nosource', 'c1', 'user', 'x', 1500)");
  const auto got = messages::get_meeting_chat(store.fake.host(), "c1");
  ASSERT_TRUE(got.has_value()) << got.error();
  // The size is asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(got->size(), 2U);
  EXPECT_EQ((*got)[0].content, "first");
  EXPECT_EQ((*got)[1].content, "second");
  EXPECT_EQ((*got)[1].source, "meeting_assist");

  user_db_test::FakeHost signed_out;
  // A blank card id gives an empty list even when signed out, while a real id in the same state
  // gives Unauthorized, so the blank check comes before the sign-in check.
  const auto blank = messages::get_meeting_chat(signed_out.host(), "  ");
  ASSERT_TRUE(blank.has_value());
  EXPECT_TRUE(blank->empty());
  EXPECT_EQ(messages::get_meeting_chat(signed_out.host(), "c1").error(), "Unauthorized");
}

}  // namespace
