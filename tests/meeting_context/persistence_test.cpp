// Snapshots of ended live journals: what is stored, the restore after a
// restart (byte-identical, appends continuing at the next record), the journal
// kept open while its meeting card is missing, and the snapshot reader.
#include "meeting_context/persistence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "journal_world.h"

namespace {

using journal_test::correction;
using journal_test::final_line;
using journal_test::World;
namespace mc = meeting_context;
namespace persistence = meeting_context::persistence;
namespace fs = std::filesystem;

std::string stored_snapshot(World& world, const std::string& card) {
  auto db = db::user_db::connection::prepare_and_open(world.db.host());
  EXPECT_TRUE(db.has_value());
  if (!db.has_value()) return {};
  auto query =
      db->connection.prepare("SELECT snapshot FROM meeting_pi_context WHERE conversation_id = ?1");
  EXPECT_TRUE(query.has_value());
  EXPECT_TRUE(query->bind_text(1, card).has_value());
  auto step = query->step();
  if (!step.has_value() || *step != platform::sqlite::Step::row) return "(no row)";
  const auto blob = query->column_blob(0);
  return {blob.begin(), blob.end()};
}

TEST(journal_snapshots, an_ended_live_journal_is_restored_after_a_restart) {
  World world;
  world.add_card("m1");
  ASSERT_TRUE(
      world
          .append("m1", "j1",
                  {final_line("e1", "first \xF0\x9F\x99\x82 \"q\"\n"), final_line("e2", "second")})
          .has_value());
  const std::string journal = test_support::read_file(world.file_of("m1", "j1"));
  ASSERT_TRUE(world.end("m1", "j1", "ui-state").has_value());
  EXPECT_FALSE(fs::exists(world.file_of("m1", "j1")));

  const std::string stored = stored_snapshot(world, "m1");
  ASSERT_TRUE(stored.starts_with(R"({"markdown":")")) << stored.substr(0, 100);
  EXPECT_NE(stored.find(R"(,"revision":2,"event_hashes":{"e1":[)"), std::string::npos);
  EXPECT_TRUE(stored.ends_with(R"(]},"resume_state":"ui-state"})")) << stored;

  world.restart();
  const auto restored = persistence::restore(*world.state, "m1", "j1", world.scope());
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(*restored, std::optional<std::string>("ui-state"));
  EXPECT_EQ(test_support::read_file(world.file_of("m1", "j1")), journal);
  const auto read = world.read("m1", "j1", 0);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->text, journal);
  EXPECT_EQ(read->revision, 2u);
  EXPECT_EQ(read->end_offset, journal.size());

  // The restored digests serve the next appends: a re-send is a duplicate, a
  // correction finds its target, and records go on at 3.
  const auto next =
      world.append("m1", "j1", {final_line("e2", "second"), correction("c1", "e1", "fixed")});
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ(next->revision, 3u);
  EXPECT_EQ(next->start_offset, journal.size());
  EXPECT_NE(
      test_support::read_file(world.file_of("m1", "j1")).find("## Record 3: transcript_correction"),
      std::string::npos);
  EXPECT_EQ(world.append("m1", "j1", {final_line("e1", "other")}).error(),
            "meeting context event id was reused with different content");
}

TEST(journal_snapshots, a_live_journal_whose_card_is_missing_stays_open) {
  World world;
  ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "x")}).has_value());
  const auto ended = world.end("m1", "j1");
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), "meeting card is not saved yet");
  EXPECT_TRUE(fs::exists(world.file_of("m1", "j1")));
  EXPECT_TRUE(world.read("m1", "j1", 0).has_value());
  EXPECT_EQ(stored_snapshot(world, "m1"), "(no row)");
  world.add_card("m1");
  ASSERT_TRUE(world.end("m1", "j1").has_value());
  EXPECT_TRUE(stored_snapshot(world, "m1").ends_with(R"("resume_state":null})"));
}

TEST(journal_snapshots, general_chats_are_not_kept) {
  World world;
  world.add_card("m1");
  ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "x")}, mc::ContextKind::general));
  ASSERT_TRUE(world.end("m1", "j1").has_value());
  EXPECT_EQ(stored_snapshot(world, "m1"), "(no row)");
}

TEST(journal_snapshots, a_second_journal_of_the_meeting_replaces_the_row) {
  World world;
  world.add_card("m1");
  ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "one")}).has_value());
  ASSERT_TRUE(world.end("m1", "j1", "first").has_value());
  ASSERT_TRUE(world.append("m1", "j2", {final_line("e1", "two")}).has_value());
  ASSERT_TRUE(world.end("m1", "j2", "second").has_value());
  EXPECT_TRUE(stored_snapshot(world, "m1").ends_with(R"("resume_state":"second"})"));
  auto db = db::user_db::connection::prepare_and_open(world.db.host());
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(user_db_test::query_int(db->connection, "SELECT count(*) FROM meeting_pi_context"), 1);
  ASSERT_TRUE(db->connection.exec("DELETE FROM conversations WHERE id = 'm1'").has_value());
  EXPECT_EQ(user_db_test::query_int(db->connection, "SELECT count(*) FROM meeting_pi_context"), 0);
}

TEST(journal_snapshots, restore_refusals) {
  World world;
  world.add_card("m1");
  ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "x")}).has_value());
  ASSERT_TRUE(world.end("m1", "j1").has_value());

  // The ended key is remembered for this run.
  EXPECT_EQ(persistence::restore(*world.state, "m1", "j1", world.scope()).error(),
            "meeting context is closed");
  // A journal of that key already open.
  ASSERT_TRUE(world.append("m1", "j2", {final_line("e1", "y")}).has_value());
  const std::string open_text = test_support::read_file(world.file_of("m1", "j2"));
  EXPECT_EQ(persistence::restore(*world.state, "m1", "j2", world.scope()).error(),
            "meeting context already initialized");
  EXPECT_EQ(test_support::read_file(world.file_of("m1", "j2")), open_text);
  // No snapshot: none, nothing created.
  const auto none = persistence::restore(*world.state, "other", "j9", world.scope());
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(fs::exists(world.file_of("other", "j9")));
  // Another user's scope.
  EXPECT_EQ(persistence::restore(*world.state, "m1", "j3", mc::owner_scope_of("u2")).error(),
            "Unauthorized");
}

TEST(journal_snapshots, a_restore_must_fit_the_folder) {
  for (const std::uint64_t spare : {std::uint64_t{0}, std::uint64_t{1}}) {
    SCOPED_TRACE(spare);
    World world;
    world.add_card("m1");
    ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "x")}).has_value());
    const std::uint64_t length = test_support::read_file(world.file_of("m1", "j1")).size();
    ASSERT_TRUE(world.end("m1", "j1").has_value());
    // A sparse file stands for the other journals.
    test_support::write_file(world.folder() / "others.md", "");
    fs::resize_file(world.folder() / "others.md", mc::max_folder_bytes - length + 1 - spare);
    const auto restored = persistence::restore(*world.state, "m1", "j2", world.scope());
    if (spare == 1) {
      EXPECT_TRUE(restored.has_value()) << restored.error();
      EXPECT_TRUE(fs::exists(world.file_of("m1", "j2")));
    } else {
      ASSERT_FALSE(restored.has_value());
      EXPECT_EQ(restored.error(), "meeting context storage is full");
      EXPECT_FALSE(fs::exists(world.file_of("m1", "j2")));
    }
  }
}

TEST(journal_snapshots, a_user_switch_during_a_restore_removes_what_it_made) {
  World world;
  world.add_card("m1");
  ASSERT_TRUE(world.append("m1", "j1", {final_line("e1", "x")}).has_value());
  ASSERT_TRUE(world.end("m1", "j1", "s").has_value());
  mc::App app = world.state->app();
  const auto write = app.files.write_all;
  auto switched = std::make_shared<bool>(false);
  app.files.write_all = [&world, write, switched](int fd, std::string_view bytes) {
    if (!std::exchange(*switched, true)) world.db.sign_in("user-2", "key-2");
    return write(fd, bytes);
  };
  mc::MeetingContextJournalState state(app);
  const auto restored = persistence::restore(state, "m1", "j2", world.scope());
  ASSERT_FALSE(restored.has_value());
  EXPECT_EQ(restored.error(), "Unauthorized");
  EXPECT_TRUE(world.files().empty());
  world.db.sign_in("user-1", "key-1");
  const auto again = persistence::restore(state, "m1", "j2", world.scope());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, std::optional<std::string>("s"));
}

TEST(journal_snapshots, stored_values_that_do_not_decode) {
  struct Case {
    std::string name;
    std::string sql_value;
    std::string error;  // empty: restores
  };
  std::string bytes32 = "[";
  for (int i = 0; i < 32; ++i) bytes32 += (i ? ",0" : "0");
  bytes32 += "]";
  const Case cases[] = {
      {"extra key",
       "CAST('{\"markdown\":\"" + std::string("# x") + "\",\"revision\":0," +
           "\"event_hashes\":{},\"more\":1}' AS BLOB)",
       ""},
      {"array form", "CAST('[\"# x\",0,{\"e\":" + bytes32 + "},null]' AS BLOB)", ""},
      {"no event_hashes", "CAST('{\"markdown\":\"x\",\"revision\":0}' AS BLOB)",
       "missing field `event_hashes`"},
      {"digest of 31 bytes",
       "CAST('{\"markdown\":\"x\",\"revision\":0,\"event_hashes\":{\"e\":[1,2]}}' AS BLOB)",
       "invalid length 2"},
      {"trailing characters",
       "CAST('{\"markdown\":\"x\",\"revision\":0,\"event_hashes\":{}} x' AS BLOB)",
       "trailing characters"},
      {"not a blob", "'{}'", "restore meeting Pi context: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.add_card("m1");
    {
      auto db = db::user_db::connection::prepare_and_open(world.db.host());
      ASSERT_TRUE(db.has_value());
      ASSERT_TRUE(db->connection
                      .exec("INSERT INTO meeting_pi_context(conversation_id, snapshot) VALUES "
                            "('m1', " +
                            c.sql_value + ")")
                      .has_value());
    }
    const auto restored = persistence::restore(*world.state, "m1", "j1", world.scope());
    if (c.error.empty()) {
      ASSERT_TRUE(restored.has_value()) << restored.error();
      EXPECT_FALSE(restored->has_value());
      EXPECT_EQ(test_support::read_file(world.file_of("m1", "j1")), "# x");
    } else {
      ASSERT_FALSE(restored.has_value());
      EXPECT_NE(restored.error().find(c.error), std::string::npos) << restored.error();
      EXPECT_TRUE(world.files().empty());
    }
  }
}

}  // namespace
