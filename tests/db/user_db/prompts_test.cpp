// System prompts: trimming and the texts' checks, create and update with their
// read-back in one transaction, delete, the listing order and the JSON form.
#include "db/user_db/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "user_db_fixture.h"

namespace {

namespace prompts = db::user_db::prompts;
namespace connection = db::user_db::connection;

// Signs u1 in on its own fake host when built, so a test starts with a key at hand. exec and count
// open a connection of their own on each call, which lets a test plant or inspect rows without
// going through the prompts functions.
struct PromptsStore {
  PromptsStore() { fake.sign_in("u1", "k"); }
  void exec(const std::string& sql) {
    auto db = connection::prepare_and_open(fake.host());
    ASSERT_TRUE(db.has_value()) << db.error();
    const Status status = db->connection.exec(sql);
    ASSERT_TRUE(status.has_value()) << status.error();
  }
  std::int64_t count() {
    auto db = connection::prepare_and_open(fake.host());
    EXPECT_TRUE(db.has_value());
    return user_db_test::query_int(db->connection, "SELECT count(*) FROM system_prompts");
  }
  user_db_test::FakeHost fake;
};

TEST(prompts_checks, refused_before_any_open) {
  struct Case {
    std::string name;
    // Both must be set to reach create; {} in either one sends the case to update.
    std::optional<std::string> create_name, create_prompt;  // create when both set
    std::optional<std::string> update_name, update_prompt;  // else update
    std::string error;
  };
  // The no-break space U+00A0 shows that trimming reaches past ASCII blanks. Where both texts are
  // blank the name's error wins, so the order of the two checks is fixed here too.
  const Case cases[] = {
      {"empty name", "", "p", {}, {}, "System prompt name cannot be empty"},
      {"blank name wins over blank prompt",
       " \u00a0",
       " ",
       {},
       {},
       "System prompt name cannot be empty"},
      {"blank prompt", "n", "\t\n", {}, {}, "System prompt text cannot be empty"},
      {"update nothing", {}, {}, {}, {}, "No fields to update"},
      {"update blank name", {}, {}, "  ", "p", "System prompt name cannot be empty"},
      {"update blank prompt", {}, {}, {}, " ", "System prompt text cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nobody is signed in: any open would fail with "Unauthorized".
    user_db_test::FakeHost fake;
    Result<prompts::SystemPromptRow> got = error("not run");
    if (c.create_name && c.create_prompt) {
      got = prompts::create(fake.host(), *c.create_name, *c.create_prompt);
    } else {
      // An unset field stays nullopt, meaning leave that column alone, while a blank one is passed
      // on and must be refused. The views point into c, which outlives the call.
      std::optional<std::string_view> n, p;
      if (c.update_name) n = *c.update_name;
      if (c.update_prompt) p = *c.update_prompt;
      got = prompts::update(fake.host(), 1, n, p);
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    // Zero asks shows that the texts are checked before the signed-in user is looked up.
    EXPECT_EQ(fake.sign_in_asks(), 0);
  }
}

TEST(prompts, create_read_update_delete) {
  PromptsStore store;
  const auto& host = store.fake.host();
  auto created = prompts::create(host, "  Standup  ", "\u3000Be brief. ");
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(created->name, "Standup");
  EXPECT_EQ(created->prompt, "Be brief.");
  EXPECT_EQ(created->created_at, created->updated_at);
  EXPECT_EQ(created->created_at.size(), 19U);  // "YYYY-MM-DD HH:MM:SS"

  // The outer Result carries a database error and the inner optional tells whether the row exists,
  // hence the double dereference below.
  auto read = prompts::get(host, created->id);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(core::json::write(**read),
            R"({"id":)" + std::to_string(created->id) +
                R"(,"name":"Standup","prompt":"Be brief.","created_at":")" + created->created_at +
                R"(","updated_at":")" + created->updated_at + R"("})");

  // Make the stored time old so the trigger's new time is visible.
  store.exec("UPDATE system_prompts SET updated_at = '2000-01-01 00:00:00'");
  auto updated = prompts::update(host, created->id, std::nullopt, " Be very brief ");
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_EQ(updated->name, "Standup");
  EXPECT_EQ(updated->prompt, "Be very brief");
  // The trigger lets a time set by the statement itself stand, which is how the backdating above
  // could stick. Times have one-second steps, so without it a quick update could leave the same
  // text.
  EXPECT_NE(updated->updated_at, "2000-01-01 00:00:00");

  auto both = prompts::update(host, created->id, "Daily", "Short");
  ASSERT_TRUE(both.has_value()) << both.error();
  EXPECT_EQ(both->name + "/" + both->prompt, "Daily/Short");

  // An UPDATE that matches no row is not an SQL error; the missing row shows up in the read-back.
  auto missing = prompts::update(host, created->id + 100, "x", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "read-back of updated system prompt failed: Query returned no rows");

  ASSERT_TRUE(prompts::remove(host, created->id).has_value());
  auto gone = prompts::get(host, created->id);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
  const Status again = prompts::remove(host, created->id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "System prompt not found");

  // Ids of deleted rows are not given again.
  auto next = prompts::create(host, "n", "p");
  ASSERT_TRUE(next.has_value());
  // The table was empty before this insert, so an id taken from the largest existing row would
  // have started over at 1.
  EXPECT_GT(next->id, created->id);
}

TEST(prompts, failed_read_back_leaves_no_row) {
  PromptsStore store;
  // Moves the new row away from the id the insert reported, so the read-back
  // finds nothing.
  store.exec(
      "CREATE TRIGGER move_away AFTER INSERT ON system_prompts WHEN NEW.name = 'move' "
      "BEGIN UPDATE system_prompts SET id = NEW.id + 1000 WHERE id = NEW.id; END");
  // If the insert reports id 1, the trigger moves the row to 1001 and the read-back for 1 finds
  // nothing.
  auto created = prompts::create(store.fake.host(), "move", "p");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "read-back of created system prompt failed: Query returned no rows");
  // The insert itself succeeded, so a count of 1 here would mean it was committed apart from its
  // read-back.
  EXPECT_EQ(store.count(), 0);
}

TEST(prompts, listing_newest_first) {
  PromptsStore store;
  store.exec(
      "INSERT INTO system_prompts(name, prompt, created_at, updated_at) VALUES "
      "('old', 'p', '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
      "('new', 'p', '2025-01-01 00:00:00', '2025-01-01 00:00:00')");
  auto listed = prompts::list(store.fake.host());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->size(), 2U);
  // 'old' was inserted first, so a listing in id order would fail.
  EXPECT_EQ((*listed)[0].name, "new");
  EXPECT_EQ((*listed)[1].name, "old");
}

}  // namespace
