// Custom modes: the whole-list save (positions, created_at kept, blank ids,
// duplicates, all or nothing), the listing order, and the single-mode writes.
#include "db/user_db/modes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "user_db_fixture.h"

namespace {

namespace modes = db::user_db::modes;
namespace connection = db::user_db::connection;
using modes::CustomModeInput;

// Signs in on construction, so each ModesStore starts with an empty list for one user. The exec
// and rows helpers open their own connection per call and so check committed data.
struct ModesStore {
  ModesStore() { fake.sign_in("u1", "k"); }
  void exec(const std::string& sql) {
    auto db = connection::prepare_and_open(fake.host());
    ASSERT_TRUE(db.has_value()) << db.error();
    const Status status = db->connection.exec(sql);
    ASSERT_TRUE(status.has_value()) << status.error();
  }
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
  std::int64_t now() const { return fake.host().clock->unix_millis(); }
  // Moves the fake clock by 1000 milliseconds, enough to tell the times of two saves apart.
  void advance() { fake.clock().advance(std::chrono::seconds(1)); }

  user_db_test::FakeHost fake;
};

// Leaving out at means the caller gives no created_at, so the save has to choose one: the stored
// time for a known id, otherwise the current time.
CustomModeInput mode(std::string id, std::string name = "n", std::optional<std::int64_t> at = {}) {
  return CustomModeInput{.id = std::move(id),
                         .name = std::move(name),
                         .prompt = "p",
                         .category = std::nullopt,
                         .created_at = at};
}

TEST(modes_save, table) {
  struct Case {
    std::string name;
    std::vector<CustomModeInput> before;  // saved first, one second earlier
    std::vector<CustomModeInput> save;
    // id,name,position,created_at ("then" = first save's time, "now" = second's)
    std::string rows;
  };
  // Position is the index in the list as passed, not a running count of saved rows. With A, a
  // blank id and B, the blank one is dropped and B still gets 2; the ideographic space U+3000
  // counts as blank. A duplicate keeps the later entry with its index, so d ends at 2 behind x at
  // 1. Ids are compared untrimmed, which makes " a " a new mode that replaces the old list.
  const Case cases[] = {
      {"empty list clears", {mode("a"), mode("b")}, {}, ""},
      {"blank id skipped, indexes kept",
       {},
       {mode("A"), mode("  \u3000"), mode("B")},
       "A,n,0,now;B,n,2,now;"},
      {"stored id keeps created_at",
       {mode("a")},
       {mode("a", "renamed"), mode("new")},
       "a,renamed,0,then;new,n,1,now;"},
      {"given createdAt wins", {mode("a")}, {mode("a", "n", 5)}, "a,n,0,5;"},
      {"spaces make another id", {mode("a")}, {mode(" a ")}, " a ,n,0,now;"},
      {"duplicate id: later entry",
       {},
       {mode("d", "first"), mode("x"), mode("d", "second")},
       "x,n,1,now;d,second,2,now;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case keeps rows and clock changes from one case out of the next.
    ModesStore store;
    const std::string then = std::to_string(store.now());
    if (!c.before.empty()) {
      ASSERT_TRUE(modes::save(store.fake.host(), c.before).has_value());
    }
    // Without this step both saves would carry the same time, and a lost created_at would go
    // unnoticed.
    store.advance();
    const std::string now = std::to_string(store.now());
    const Status saved = modes::save(store.fake.host(), c.save);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    std::string expected = c.rows;
    for (auto [word, value] :
         {std::pair{std::string("then"), then}, std::pair{std::string("now"), now}}) {
      // Puts the real times in place of the words. The loop ends because the values are digits and
      // cannot contain the word again. The replacement works on the whole string, so a mode id or
      // name in the table must not contain "then" or "now".
      for (std::size_t at = expected.find(word); at != std::string::npos;
           at = expected.find(word)) {
        expected.replace(at, word.size(), value);
      }
    }
    EXPECT_EQ(
        store.rows("SELECT id, name, position, created_at FROM custom_modes ORDER BY position"),
        expected);
    // One updated_at for the whole save.
    if (!c.save.empty()) {
      // DISTINCT has to give a single row, also when some modes kept an older created_at. An empty
      // save leaves no row to look at, hence the condition.
      EXPECT_EQ(store.rows("SELECT DISTINCT updated_at FROM custom_modes"), now + ";");
    }
  }
}

TEST(modes_save, a_failed_write_keeps_the_stored_list) {
  ModesStore store;
  ASSERT_TRUE(modes::save(store.fake.host(), {mode("old1"), mode("old2")}).has_value());
  // Refuses one id from inside the database, so the save fails partway through its list.
  store.exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON custom_modes WHEN NEW.id = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const Status saved =
      modes::save(store.fake.host(), {mode("a"), mode("b"), mode("boom"), mode("c"), mode("d")});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "insert custom_mode failed: refused");
  // Both old modes are back in their order and neither a nor b remains, so removing the old list
  // and writing the new one must share a transaction.
  EXPECT_EQ(store.rows("SELECT id FROM custom_modes ORDER BY position"), "old1;old2;");
}

TEST(modes_list, order_and_json) {
  ModesStore store;
  // Two modes share position 0, so created_at decides between them: early with 10 comes before
  // late with 20, although late was inserted first. The mode second has the smallest created_at
  // but comes last, because position counts first.
  store.exec(
      "INSERT INTO custom_modes(id, name, prompt, category, position, created_at) VALUES "
      "('late', 'L', 'p', NULL, 0, 20), ('early', 'E', 'p', 'work', 0, 10), "
      "('second', 'S', 'p', NULL, 1, 1)");
  const auto listed = modes::list(store.fake.host());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // The text is compared exactly, so key order matters too. An absent category is written as null,
  // and position is not part of the output.
  EXPECT_EQ(core::json::write(*listed),
            R"([{"id":"early","name":"E","prompt":"p","category":"work","createdAt":10},)"
            R"({"id":"late","name":"L","prompt":"p","category":null,"createdAt":20},)"
            R"({"id":"second","name":"S","prompt":"p","category":null,"createdAt":1}])");
}

TEST(modes_input, json) {
  // Unknown keys are ignored, and an optional field may be absent or null with the same result.
  const auto read = core::json::read_text<std::vector<CustomModeInput>>(
      R"([{"id":"a","name":"n","prompt":"p","extra":1},)"
      R"({"id":"b","name":"n","prompt":"p","category":null,"createdAt":null},)"
      R"({"id":"c","name":"n","prompt":"p","category":"x","createdAt":7}])");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_FALSE((*read)[0].category.has_value());
  EXPECT_FALSE((*read)[1].created_at.has_value());
  EXPECT_EQ((*read)[2].created_at, 7);
  // The prompt is required, and below, a createdAt with a fraction is refused instead of being
  // rounded.
  EXPECT_FALSE(core::json::read_text<CustomModeInput>(R"({"id":"a","name":"n"})").has_value());
  EXPECT_FALSE(core::json::read_text<CustomModeInput>(
                   R"({"id":"a","name":"n","prompt":"p","createdAt":1.5})")
                   .has_value());
}

TEST(modes_single, insert_update_delete) {
  ModesStore store;
  const auto& host = store.fake.host();
  ASSERT_TRUE(modes::insert_custom_mode(host, "first", "F", "p", std::nullopt).has_value());
  // The save replaces the whole list, so the mode inserted above is gone and the positions run
  // from 0 to 2. That is why m, inserted next, gets position 3.
  ASSERT_TRUE(modes::save(host, {mode("a"), mode("b"), mode("c")}).has_value());
  ASSERT_TRUE(modes::insert_custom_mode(host, "m", "M", "p", "cat").has_value());
  EXPECT_EQ(store.rows("SELECT id, position, category FROM custom_modes WHERE id = 'm'"),
            "m,3,cat;");

  // A single insert does not overwrite, unlike the whole-list save. The error is SQLite's own text
  // without a prefix, and the stored name stays M.
  const Status twice = modes::insert_custom_mode(host, "m", "other", "p", std::nullopt);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), "UNIQUE constraint failed: custom_modes.id");
  EXPECT_EQ(store.rows("SELECT name FROM custom_modes WHERE id = 'm'"), "M;");

  // Passing no category clears the stored "cat" instead of keeping it; the position is left alone.
  ASSERT_TRUE(modes::update_custom_mode(host, "m", "M2", "p2", std::nullopt).has_value());
  EXPECT_EQ(store.rows("SELECT name, prompt, category, position FROM custom_modes WHERE id = 'm'"),
            "M2,p2,null,3;");
  // Updating or deleting an id that is not stored counts as success and changes nothing, as the
  // last check confirms.
  ASSERT_TRUE(modes::update_custom_mode(host, "ghost", "x", "x", std::nullopt).has_value());
  ASSERT_TRUE(modes::delete_custom_mode(host, "ghost").has_value());
  ASSERT_TRUE(modes::delete_custom_mode(host, "m").has_value());
  EXPECT_EQ(store.rows("SELECT id FROM custom_modes ORDER BY position"), "a;b;c;");
}

TEST(modes, signed_out) {
  user_db_test::FakeHost fake;
  EXPECT_EQ(modes::list(fake.host()).error(), "Unauthorized");
  // Even an empty list needs a signed-in user, because saving it clears what is stored.
  EXPECT_EQ(modes::save(fake.host(), {}).error(), "Unauthorized");
  EXPECT_EQ(modes::delete_custom_mode(fake.host(), "a").error(), "Unauthorized");
}

}  // namespace
