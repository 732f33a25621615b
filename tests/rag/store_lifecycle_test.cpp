// Opening the retrieval store for the signed-in user: keys, users, old layouts,
// concurrent first calls and the reset of sign-out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "db/user_db/connection.h"
#include "rag/lifecycle.h"
#include "rag/repository.h"
#include "rag/seams.h"
#include "rag/storage.h"
#include "rag_store_fixture.h"

namespace {

using namespace rag_test;
namespace commands = rag::commands;

// Follows two users through one process-wide store: Alice writes an entry and signs out, then Bob
// signs in and writes his own. Readiness, held key, generation and file contents are checked along
// the way for leftovers of the first user.
TEST_F(RagStoreTest, OpensForTheUserAndReopensForTheNextUserAfterSignOut) {
  EXPECT_TRUE(commands::rag_ready_for("alice"));
  const auto stored = rag::repository::store_conversation(
      {.speaker_id = "S1", .text = "alice meeting about the budget", .meeting_id = "m-a"});
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // Taken before the reset so that later checks can be relative; the counter belongs to the
  // process and earlier tests have raised it too.
  const std::uint64_t before = rag::storage::generation();

  // Sign-out's teardown step.
  host_.sign_out();
  commands::reset_rag_state();
  EXPECT_FALSE(commands::rag_ready_for("alice"));
  EXPECT_FALSE(rag::storage::is_open());
  EXPECT_EQ(rag::storage::generation(), before + 1);
  EXPECT_EQ(rag::storage::held_key_for("alice"), std::nullopt);
  // With nobody signed in the call fails and opens nothing.
  EXPECT_EQ(commands::ensure_rag_for_current_user(host_.host()).error(), "Unauthorized");

  host_.sign_in("bob", bob_key);
  create_user_db(host_.host());
  ASSERT_TRUE(commands::ensure_rag_for_current_user(host_.host()).has_value());
  EXPECT_TRUE(commands::rag_ready_for("bob"));
  EXPECT_FALSE(commands::rag_ready_for("alice"));
  // Alice's one entry would show here if the store were still on her file.
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries"), 0);
  EXPECT_EQ(rag::storage::held_key_for("bob"), bob_key);
  EXPECT_EQ(rag::storage::held_key_for("alice"), std::nullopt);
  // Opening the next user's store raises no generation: only a dropped store does.
  EXPECT_EQ(rag::storage::generation(), before + 1);

  // Bob's entry goes to Bob's file, keyed with Bob's key (nothing compiled on
  // Alice's store writes to it any more).
  ASSERT_TRUE(rag::repository::store_conversation(
                  {.speaker_id = "S1", .text = "bob meeting about hiring", .meeting_id = "m-b"})
                  .has_value());
  // Reads each file through a connection of its own instead of the store's, so the counts show
  // what reached which file. One entry in each means that Bob's write did not land in Alice's.
  auto bob_file = db::user_db::connection::open_keyed(host_.db_path("bob"), bob_key);
  ASSERT_TRUE(bob_file.has_value()) << bob_file.error();
  EXPECT_EQ(user_db_test::query_int(*bob_file, "SELECT count(*) FROM rag_entries"), 1);
  auto alice_file = db::user_db::connection::open_keyed(host_.db_path("alice"), alice_key);
  ASSERT_TRUE(alice_file.has_value()) << alice_file.error();
  EXPECT_EQ(user_db_test::query_int(*alice_file, "SELECT count(*) FROM rag_entries"), 1);
}

// No reset comes between the two users here. The call itself must notice that the open store
// belongs to someone else; if it took any open store as good enough, Bob would go on working in
// Alice's.
TEST_F(RagStoreTest, AUserChangeWithoutSignOutReopensTheStore) {
  host_.sign_in("bob", bob_key);
  create_user_db(host_.host());
  ASSERT_TRUE(commands::ensure_rag_for_current_user(host_.host()).has_value());
  EXPECT_TRUE(commands::rag_ready_for("bob"));
}

// The cipher's memory security locks and wipes every allocation of the
// process; it is a process-wide latch that, once on, nothing switches off. The
// store runs with it off.
TEST_F(RagStoreTest, RunsWithoutTheCiphersMemorySecurity) {
  ASSERT_TRUE(rag::repository::store_conversation(
                  {.speaker_id = "S1", .text = "a stored turn about the budget", .meeting_id = "m"})
                  .has_value());
  EXPECT_EQ(store_int("PRAGMA cipher_memory_security"), 0);
}

// Goes through the failures in the order the opening meets them: no user, no key, wrong key. It
// does not use the fixture, whose setup requires a successful opening, and so does the resets
// itself.
TEST(RagStoreOpen, FailsWithTheStepsTexts) {
  commands::reset_rag_state();
  user_db_test::FakeHost host;
  EXPECT_EQ(commands::ensure_rag_for_current_user(host.host()).error(), "Unauthorized");

  host.sign_in("carol", "carol-key");
  create_user_db(host.host());
  {
    // The database was made while the key was still in the keychain; from here on only a key held
    // by the store can open it. The block releases the mutex before the next opening is tried.
    std::lock_guard lock(host.keychain().mutex);
    host.keychain().keys.clear();
  }
  // This is the right key but held under another user's name. Keys are looked up by user, so it
  // counts as no key for carol.
  rag::storage::set_db_key("someone-else", "carol-key");
  EXPECT_EQ(commands::ensure_rag_for_current_user(host.host()).error(),
            "RAG DB encryption key unavailable (init_rag must run while logged in)");

  // Now a key is held for carol, so the opening gets as far as the file. SQLCipher does not notice
  // a wrong key when it is set, only when the first page is read, hence the text about the file.
  rag::storage::set_db_key("carol", "not-carols-key");
  EXPECT_EQ(commands::ensure_rag_for_current_user(host.host()).error(),
            "brisvale.db key verification failed (wrong key?): file is not a database");
  EXPECT_FALSE(rag::storage::is_open());

  // The next call tries again: with the right key it opens.
  rag::storage::set_db_key("carol", "carol-key");
  // The new key replaces the wrong one held for carol, and the earlier failure leaves nothing
  // behind that blocks a retry.
  EXPECT_TRUE(commands::ensure_rag_for_current_user(host.host()).has_value());
  commands::reset_rag_state();
}

TEST(RagStoreOpen, OldLayoutGainsItsColumnsAndProvenance) {
  commands::reset_rag_state();
  user_db_test::FakeHost host;
  host.sign_in("dave", "dave-key");
  create_user_db(host.host());
  {
    // Builds the table without meeting_id, entry_type and source_kind. The block closes this
    // connection before the store opens the same file.
    auto db = db::user_db::connection::open_keyed(host.db_path("dave"), "dave-key");
    ASSERT_TRUE(db.has_value()) << db.error();
    ASSERT_TRUE(
        db->exec("CREATE TABLE rag_entries (id TEXT PRIMARY KEY, speaker_id TEXT NOT NULL, "
                 "text TEXT NOT NULL, timestamp INTEGER NOT NULL, embedding BLOB, verified "
                 "INTEGER NOT NULL DEFAULT 0, created_at TEXT DEFAULT CURRENT_TIMESTAMP);"
                 "INSERT INTO rag_entries(id, speaker_id, text, timestamp) VALUES "
                 "('1', 'S1', '  USER: what now', 1), ('2', 'S2', 'the Assistant: says', 2),"
                 "('3', 'S3', 'plain talk here', 3)")
            .has_value());
  }
  const Status opened = commands::ensure_rag_for_current_user(host.host());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // Holds the lock for the rest of the test and queries through it directly; store_int would try
  // to take the lock again.
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  auto& c = *lock.get();
  EXPECT_EQ(
      user_db_test::query_int(c,
                              "SELECT count(*) FROM pragma_table_info('rag_entries') WHERE name IN "
                              "('meeting_id', 'entry_type', 'source_kind')"),
      3);
  // The kind is derived from the text. Row 1 starts with "USER:" after blanks, in any case, so it
  // becomes a verified prompt of the local user. Row 2 has "Assistant:" further in and becomes an
  // assistant generation, keeping S2 and its zero. Row 3 has neither and becomes transcript.
  EXPECT_EQ(user_db_test::query_text(
                c,
                "SELECT group_concat(id || ':' || speaker_id || ':' || verified || ':' || "
                "entry_type || ':' || source_kind, ' ') FROM (SELECT * FROM rag_entries ORDER "
                "BY id)"),
            "1:brisvale-local-user:1:chat:user_prompt 2:S2:0:chat:assistant_generation "
            "3:S3:0:chat:transcript");
  // The index SQLite makes by itself for the text primary key has a name starting with
  // sqlite_autoindex, so it is not among the six.
  EXPECT_EQ(user_db_test::query_int(c,
                                    "SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                    "AND name LIKE 'idx_%' AND tbl_name = 'rag_entries'"),
            6);
}

// Six threads race for the first opening. All of them must succeed, but the initialisation step
// may run only once, so the losers have to wait for the winner's store or find it open.
TEST(RagStoreOpen, ConcurrentFirstCallsOpenOnce) {
  commands::reset_rag_state();
  user_db_test::FakeHost host;
  host.sign_in("erin", "erin-key");
  create_user_db(host.host());
  std::atomic<int> inits{0};
  // The hook captures a local counter by reference, so it must be removed before the test returns.
  // The counter is atomic because the hook runs on whichever thread opens the store.
  rag::seams::set_init_mode_file_tables([&inits](platform::sqlite::Connection&) -> Status {
    ++inits;
    return {};
  });
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (!commands::ensure_rag_for_current_user(host.host()).has_value()) ++failures;
    });
  }
  for (std::thread& t : threads) t.join();
  rag::seams::set_init_mode_file_tables(nullptr);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(inits.load(), 1);
  commands::reset_rag_state();
}

// Replaces the three hooks of the reset with recorders, to fix their order as well as their
// arguments: watchers stop before the snapshots are drained, and the invalidations go out last.
TEST(RagStoreOpen, ResetStopsWatchersAndInvalidatesEverySnapshot) {
  std::vector<std::string> calls;
  rag::seams::set_stop_all_watchers([&] { calls.push_back("stop"); });
  rag::seams::set_drain_snapshots([&] {
    calls.push_back("drain");
    return std::set<std::string>{"mode-1"};
  });
  rag::seams::set_emit_invalidations([&](const std::set<std::string>& modes) {
    for (const std::string& m : modes) calls.push_back("emit " + m);
  });
  commands::reset_rag_state();
  // The hooks refer to the local list, so they are taken out before it goes away.
  rag::seams::set_stop_all_watchers(nullptr);
  rag::seams::set_drain_snapshots(nullptr);
  rag::seams::set_emit_invalidations(nullptr);
  // Draining returned only mode-1; the "*" is added by the reset. A std::set is walked in sorted
  // order and "*" sorts before letters, so this order also holds when both arrive in one set.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "drain", "emit *", "emit mode-1"}));
}

}  // namespace
