// Calendar invitees: field cleaning, the first-100 limit, email folding, the
// all-or-nothing roster replace and the ordered read.
#include "db/user_db/invitees.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "user_db_fixture.h"

namespace {

namespace invitees = db::user_db::invitees;
namespace connection = db::user_db::connection;
using invitees::MeetingCalendarAttendee;

TEST(invitees_bounded, table) {
  // Each of these characters takes two bytes in UTF-8, so the text is 400 characters but 800 bytes
  // long. That tells a limit in characters from one in bytes.
  const std::string e400 = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "\u00e9";
    return s;
  }();
  struct Case {
    std::string name;
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  // Trimming comes before the cut. The 320 characters kept of e400 are 640 bytes. In the last row,
  // 319 letters, a space and "b" make 321 characters, and the cut leaves the space at the end.
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"blank", " \u3000 ", std::nullopt},
      {"trimmed", "  Ann Lee ", "Ann Lee"},
      {"cut to 320 characters", " " + e400, e400.substr(0, 640)},
      {"cut is not trimmed again", std::string(319, 'a') + " b", std::string(319, 'a') + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invitees::bounded(c.in), c.out);
  }
}

TEST(invitees_json, object_and_array_forms) {
  // The array form is read by position: email, name, response. Missing tail items and nulls become
  // absent fields, and the unknown "extra" is ignored.
  const auto read = core::json::read_text<std::vector<MeetingCalendarAttendee>>(
      R"([{"email":"a@x","name":null,"extra":1},["b@x","B"],["c@x",null,"accepted"]])");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(
      core::json::write(*read),
      R"([{"email":"a@x"},{"email":"b@x","name":"B"},{"email":"c@x","response":"accepted"}])");
  // The email is the one required field; neither leaving it out nor giving null is accepted.
  EXPECT_FALSE(core::json::read_text<MeetingCalendarAttendee>(R"({"name":"x"})").has_value());
  EXPECT_FALSE(core::json::read_text<MeetingCalendarAttendee>(R"({"email":null})").has_value());
}

// A signed-in user whose database holds two cards, one with spaces around its id. The cards must
// exist first because attendees refer to them by foreign key.
struct Store {
  Store() {
    fake.sign_in("u1", "k");
    auto db = connection::prepare_and_open(fake.host());
    EXPECT_TRUE(db.has_value());
    EXPECT_TRUE(db->connection
                    .exec("INSERT INTO conversations(id, title, created_at, updated_at) VALUES "
                          "('c1', 't', 1, 1), (' c2 ', 't', 1, 1)")
                    .has_value());
  }
  // Gives the roster as JSON. A failed read gives "", which differs from the "[]" of an empty
  // roster.
  std::string roster(const std::string& id) {
    auto got = invitees::get(fake.host(), id);
    EXPECT_TRUE(got.has_value()) << got.error();
    return got.has_value() ? core::json::write(*got) : "";
  }
  user_db_test::FakeHost fake;
};

TEST(invitees, save_and_read) {
  Store store;
  const auto& host = store.fake.host();
  // Emails are trimmed and lowercased, so the second and fourth items are the same person and the
  // later one wins: Ann, accepted. The item with a blank email is dropped.
  ASSERT_TRUE(invitees::save(host, "c1",
                             {{" Zed@X.org ", "Zed", std::nullopt},
                              {"ann@x.org", "  ", "tentative"},
                              {"  ", "skipped", std::nullopt},
                              {"ANN@x.org ", "Ann", "accepted"}})
                  .has_value());
  EXPECT_EQ(
      store.roster("c1"),
      R"([{"email":"ann@x.org","name":"Ann","response":"accepted"},{"email":"zed@x.org","name":"Zed"}])");

  // Only the first 100 items count, skipped ones included.
  std::vector<MeetingCalendarAttendee> many(99, MeetingCalendarAttendee{" ", {}, {}});
  // This is item 100, after 99 blank ones, so it is still taken; the next is item 101 and falls
  // outside the limit.
  many.push_back({"last@x", {}, {}});
  many.push_back({"ignored@x", {}, {}});
  ASSERT_TRUE(invitees::save(host, " c2 ", many).has_value());
  // The id is matched as given, spaces included, so "c2" is another card with no roster.
  EXPECT_EQ(store.roster(" c2 "), R"([{"email":"last@x"}])");
  EXPECT_EQ(store.roster("c2"), "[]");

  // An unknown card: the insert fails on the foreign key and nothing changes.
  const Status unknown = invitees::save(host, "nope", {{"a@x", {}, {}}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "save calendar attendee failed: FOREIGN KEY constraint failed");
  // With no attendees there is no insert, so the foreign key has nothing to refuse.
  EXPECT_TRUE(invitees::save(host, "nope", {}).has_value());

  // A failing replace keeps the previous roster.
  const Status mixed = invitees::save(host, "c1", {{"new@x", {}, {}}});
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(store.roster("c1"), R"([{"email":"new@x"}])");
  {
    auto db = connection::prepare_and_open(host);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->connection
                    .exec("CREATE TRIGGER refuse BEFORE INSERT ON meeting_calendar_attendees "
                          "WHEN NEW.email = 'boom@x' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .has_value());
  }
  // The trigger lets the first insert through and refuses the second, so the failure comes
  // mid-replace. Both the removal of the old roster and the row for ok@x must be undone.
  const Status failed = invitees::save(host, "c1", {{"ok@x", {}, {}}, {"boom@x", {}, {}}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "save calendar attendee failed: refused");
  EXPECT_EQ(store.roster("c1"), R"([{"email":"new@x"}])");

  // The roster goes with its card.
  {
    auto db = connection::prepare_and_open(host);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->connection.exec("DELETE FROM conversations WHERE id = 'c1'").has_value());
  }
  EXPECT_EQ(store.roster("c1"), "[]");

  EXPECT_EQ(invitees::save(host, "\t", {}).error(), "Conversation ID is required");
  EXPECT_EQ(invitees::get(host, " ").error(), "Conversation ID is required");
}

}  // namespace
