// Chunks the live ingest worker could not store are kept in the user's profile
// folder and stored by a later start: only into that user's open store, each
// file removed once stored, files that hold no chunk removed, the rest left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rag/indexer.h"
#include "rag/lifecycle.h"
#include "rag_store_fixture.h"
#include "support/files.h"

namespace {

using namespace rag_test;
namespace fs = std::filesystem;
namespace indexer = rag::indexer;

// Chunks are written to a user's own folder with keep_chunk and later moved into the open store
// with store_kept_chunks, whose outcome counts what was stored, dropped and left. The cases check
// each count against both the files that remain and the rows in the database. Which user's files
// are taken depends on whose store is open, so the order is sign in, open the store, then store
// the kept chunks. The fixture starts with Alice's store open.
indexer::Chunk chunk(std::string text) {
  return {.text = std::move(text),
          .speaker_id = "unknown-speaker",
          .timestamp = 1700000123,
          .verified = true,
          .entry_type = "chat",
          .source_kind = "transcript"};
}

// Extensions are enough here because the cases care about which kinds of file remain. They are
// sorted since directory order is unspecified, and a missing folder gives an empty list, not an
// exception.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    out.push_back(it->path().extension().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class KeptChunksTest : public RagStoreTest {
 protected:
  fs::path kept_dir(const std::string& uid) const {
    return host_.profiles() / uid / std::string(indexer::kept_dir_name);
  }
};

TEST_F(KeptChunksTest, AKeptChunkIsStoredByTheNextStartOfItsUser) {
  ASSERT_TRUE(
      indexer::keep_chunk(host_.host(), "alice", chunk("the last words of the meeting"), "m-kept")
          .has_value());
  EXPECT_EQ(user_db_test::mode_of(kept_dir("alice")), 0700U);
  ASSERT_EQ(files_in(kept_dir("alice")), std::vector<std::string>{".json"});
  for (const auto& entry : fs::directory_iterator(kept_dir("alice"))) {
    EXPECT_EQ(user_db_test::mode_of(entry.path()), 0600U);
  }
  // What no start can store goes; what is being written stays.
  test_support::write_file(kept_dir("alice") / "junk.json", "{\"text\": 5}");
  // A .tmp file is passed over entirely: it is neither dropped nor counted as left, while
  // junk.json is valid JSON whose text is a number, so it is dropped.
  test_support::write_file(kept_dir("alice") / "half.json.tmp", "{");

  const indexer::KeptOutcome outcome = indexer::store_kept_chunks(host_.host());
  EXPECT_EQ(outcome.stored, 1U);
  EXPECT_EQ(outcome.dropped, 1U);
  EXPECT_EQ(outcome.left, 0U);
  EXPECT_EQ(files_in(kept_dir("alice")), std::vector<std::string>{".tmp"});
  // Timestamp, verified flag and source kind are checked as well as the text, because they too
  // must survive the trip through the file.
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries WHERE meeting_id = 'm-kept' AND text = "
                      "'the last words of the meeting' AND verified = 1 AND timestamp = "
                      "1700000123 AND source_kind = 'transcript'"),
            1);
  expect_tables_agree("meeting");
}

TEST_F(KeptChunksTest, ChunksWaitWhileTheStoreIsNotTheirUsers) {
  ASSERT_TRUE(
      indexer::keep_chunk(host_.host(), "alice", chunk("kept while the store is closed"), "m-1")
          .has_value());

  // The store closed (sign-out's teardown): nothing is touched.
  rag::commands::reset_rag_state();
  EXPECT_EQ(indexer::store_kept_chunks(host_.host()).stored, 0U);
  EXPECT_EQ(files_in(kept_dir("alice")).size(), 1U);

  // Another user's store: Alice's chunk is not Bob's.
  host_.sign_in("bob", bob_key);
  // Alice's store was closed above, so the call to ensure_rag_for_current_user opens one for Bob,
  // whose database has to exist by then.
  create_user_db(host_.host());
  ASSERT_TRUE(rag::commands::ensure_rag_for_current_user(host_.host()).has_value());
  EXPECT_EQ(indexer::store_kept_chunks(host_.host()).stored, 0U);
  EXPECT_EQ(files_in(kept_dir("alice")).size(), 1U);
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries"), 0);

  // Alice again.
  rag::commands::reset_rag_state();
  host_.sign_in("alice", alice_key);
  ASSERT_TRUE(rag::commands::ensure_rag_for_current_user(host_.host()).has_value());
  EXPECT_EQ(indexer::store_kept_chunks(host_.host()).stored, 1U);
  EXPECT_TRUE(files_in(kept_dir("alice")).empty());
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries WHERE meeting_id = 'm-1'"), 1);
}

TEST_F(KeptChunksTest, AStoreThatRefusesLeavesEveryChunkKept) {
  for (const char* text : {"first kept chunk words", "second kept chunk words"}) {
    ASSERT_TRUE(indexer::keep_chunk(host_.host(), "alice", chunk(text), "m-2").has_value());
  }
  {
    // The inner block gives the connection back before store_kept_chunks needs it. A TEMP trigger
    // belongs to this one connection, so it refuses inserts only while the store stays open on it.
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    ASSERT_TRUE(lock.get()
                    ->exec("CREATE TEMP TRIGGER refuse_all BEFORE INSERT ON rag_entries BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END")
                    .has_value());
  }
  const indexer::KeptOutcome outcome = indexer::store_kept_chunks(host_.host());
  EXPECT_EQ(outcome.stored, 0U);
  // A refused row is no reason to drop its chunk: both files count as left and can be tried again.
  EXPECT_EQ(outcome.left, 2U);
  EXPECT_EQ(files_in(kept_dir("alice")).size(), 2U);
}

TEST(KeptChunks, KeepingNeedsAUserProfile) {
  user_db_test::FakeHost host;
  // The user id becomes a folder name under profiles, and this one would lead out of it, so
  // keep_chunk must return an error.
  EXPECT_FALSE(indexer::keep_chunk(host.host(), "../escape", chunk("words"), "m").has_value());
}

}  // namespace
