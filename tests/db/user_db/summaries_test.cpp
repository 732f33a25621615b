// Meeting summaries: title and summary written as passed, only to an existing
// card, with the update time left alone.
#include "db/user_db/summaries.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "user_db_fixture.h"

namespace {

namespace summaries = db::user_db::summaries;
namespace connection = db::user_db::connection;

// Each table case gets a new signed-in host whose user database holds one card, c1, calls save,
// and then reads the row back through the connection the test opened itself. save takes the host,
// not a connection, so the sign-in and the prepared schema have to come before the insert. The
// signed-out test skips that set-up, since its call must fail on the missing user.
TEST(save_summary, table) {
  struct Case {
    std::string name;
    std::string id;
    // nullopt keeps the stored title, while an empty string replaces it: with T stored, nullopt
    // leaves T and "" leaves an empty title.
    std::optional<std::string> title;
    std::string summary;
    std::string error;  // empty: success
    std::string row;    // title,summary,updated_at afterwards
  };
  const Case cases[] = {
      {"summary only", "c1", std::nullopt, "S", "", "T,S,5"},
      {"title and summary", "c1", "New", "S", "", "New,S,5"},
      {"empty title and summary", "c1", "", "", "", ",,5"},
      {"unchanged values still count as a change", "c1", "T", "old", "", "T,old,5"},
      {"unknown card", "c2", std::nullopt, "S", "Conversation not found: c2", "T,old,5"},
      {"id with trailing space", "c1 ", "X", "S", "Conversation not found: c1 ", "T,old,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user_db_test::FakeHost fake;
    fake.sign_in("u1", "k");
    auto db = connection::prepare_and_open(fake.host());
    ASSERT_TRUE(db.has_value()) << db.error();
    ASSERT_TRUE(db->connection
                    .exec("INSERT INTO conversations(id, title, created_at, updated_at, summary) "
                          "VALUES ('c1', 'T', 1, 5, 'old')")
                    .has_value());
    const Status saved = summaries::save(fake.host(), c.id, c.title, c.summary);
    if (c.error.empty()) {
      EXPECT_TRUE(saved.has_value()) << saved.error();
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error(), c.error);
    }
    EXPECT_EQ(user_db_test::query_text(
                  db->connection,
                  "SELECT title || ',' || summary || ',' || updated_at FROM conversations"),
              c.row);
    // A save for the unknown id c2 must not insert a card. One row is also what lets the query
    // above do without a WHERE.
    EXPECT_EQ(user_db_test::query_int(db->connection, "SELECT count(*) FROM conversations"), 1);
  }
}

TEST(save_summary, signed_out) {
  user_db_test::FakeHost fake;
  EXPECT_EQ(summaries::save(fake.host(), "c1", std::nullopt, "S").error(), "Unauthorized");
}

}  // namespace
