// The one-time merge of a legacy rag.db, plain (made by the sqlite3 program)
// and keyed with the user's key, each run twice.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "rag/embedding.h"
#include "rag/embedding_codec.h"
#include "rag/seams.h"
#include "rag_store_fixture.h"
#include "support/fast_kdf.h"

namespace {

using namespace rag_test;
namespace fs = std::filesystem;

// A legacy database is built from one SQL script, the store is closed and opened again, and the
// merged rows are checked. The script is run by the sqlite3 program for the plain case and through
// an attached, keyed database for the other. Opening the store is what triggers the merge, so the
// legacy file has to be complete and closed before reopen. blob_literal supplies the one real
// embedding, as a hex literal with two digits per byte.
std::string blob_literal(std::string_view text) {
  const std::vector<std::uint8_t> blob =
      rag::embedding_codec::embedding_to_bytes(rag::embedding::embed_hash(text));
  std::string hex;
  for (const std::uint8_t b : blob) hex += fmt::format("{:02X}", b);
  return "X'" + hex + "'";
}

// Each row takes its own path through the merge. L1 has an embedding; L2 has NULL and L3 an empty
// blob, so neither gets a vector. L2 opens with User: after spaces and becomes a local
// user_prompt, while L3 has ASSISTANT: in capitals mid-text and becomes an assistant_generation.
// This mode_files has no parser_version column, unlike the store's table.
std::string legacy_sql() {
  return fmt::format(
      "CREATE TABLE conversations (id TEXT PRIMARY KEY, speaker_id TEXT NOT NULL, text TEXT NOT "
      "NULL, timestamp INTEGER NOT NULL, embedding BLOB, verified INTEGER NOT NULL DEFAULT 0, "
      "created_at TEXT);"
      "INSERT INTO conversations VALUES ('L1', 'S1', 'legacy talk about budgets', 10, {}, 1, 'x');"
      "INSERT INTO conversations VALUES ('L2', 'S2', '  User: what did we say', 11, NULL, 0, NULL);"
      "INSERT INTO conversations VALUES ('L3', 'S3', 'the ASSISTANT: answered', 12, X'', 0, NULL);"
      "CREATE TABLE mode_files (id TEXT, mode_id TEXT, filename TEXT, mime TEXT, size_bytes "
      "INTEGER, local_path TEXT, char_count INTEGER, status TEXT, error_message TEXT, created_at "
      "INTEGER);"
      "INSERT INTO mode_files VALUES ('f1', 'mode', 'a.txt', 'text/plain', 3, '/x/a.txt', 3, "
      "'parsed', NULL, 5);",
      blob_literal("legacy talk about budgets"));
}

class RagLegacyMergeTest : public RagStoreTest {
 protected:
  void SetUp() override {
    // The hook is set before the base SetUp because that already opens the store, and it is
    // cleared after the base TearDown for the same reason in reverse.
    rag::seams::set_init_mode_file_tables([](platform::sqlite::Connection& c) -> Status {
      return c.exec(
          "CREATE TABLE IF NOT EXISTS mode_files (id TEXT PRIMARY KEY, mode_id TEXT, filename "
          "TEXT, mime TEXT, size_bytes INTEGER, local_path TEXT, char_count INTEGER, status TEXT, "
          "error_message TEXT, created_at INTEGER, parser_version INTEGER DEFAULT 0)");
    });
    RagStoreTest::SetUp();
  }
  void TearDown() override {
    RagStoreTest::TearDown();
    rag::seams::set_init_mode_file_tables(nullptr);
  }

  fs::path legacy_path() const {
    return host_.dir() / "data" / "brisvale" / "profiles" / "alice" / "rag.db";
  }

  void reopen() {
    // An open store would be kept as it is, so it is closed first to make the next call open it
    // anew and look for the legacy file.
    rag::commands::reset_rag_state();
    const Status opened = rag::commands::ensure_rag_for_current_user(host_.host());
    ASSERT_TRUE(opened.has_value()) << opened.error();
  }

  // The same counts must hold after the second run, when the same ids arrive again: three entries,
  // not six. By then the backup from the first run already exists, and the legacy file must still
  // be gone from its place.
  void expect_merged() {
    EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries"), 3);
    EXPECT_EQ(store_int("SELECT count(*) FROM vec_conversations"), 1);
    EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries WHERE id = 'L2' AND speaker_id = "
                        "'brisvale-local-user' AND verified = 1 AND source_kind = 'user_prompt'"),
              1);
    EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries WHERE id = 'L3' AND source_kind = "
                        "'assistant_generation' AND entry_type = 'chat'"),
              1);
    EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 1);
    EXPECT_EQ(store_int("SELECT count(*) FROM fts_conversations WHERE fts_conversations MATCH "
                        "'budgets'"),
              1);
    EXPECT_FALSE(fs::exists(legacy_path()));
    EXPECT_TRUE(fs::exists(legacy_path().parent_path() / "rag.db.merged.bak"));
  }
};

TEST_F(RagLegacyMergeTest, PlainLegacyFileMergesTwice) {
  for (int run = 0; run < 2; ++run) {
    fs::create_directories(legacy_path().parent_path());
    test_support::write_file(legacy_path().parent_path() / "legacy.sql", legacy_sql());
    const std::string command = fmt::format("sqlite3 '{}' < '{}'", legacy_path().string(),
                                            (legacy_path().parent_path() / "legacy.sql").string());
    // The script can create its tables afresh on the second run because expect_merged has checked
    // that rag.db is gone.
    ASSERT_EQ(std::system(command.c_str()), 0);
    reopen();
    expect_merged();
  }
}

// SQLCipher keys the legacy file under its passphrase: every database of the case,
// the user's own opened in SetUp included, is keyed with SQLCipher's own count.
class RagKeyedLegacyMergeTest : public RagLegacyMergeTest {
  // As a member it is built before SetUp and destroyed after TearDown, so it covers every open in
  // between.
  const test_support::RealKdf real_kdf_;
};

TEST_F(RagKeyedLegacyMergeTest, KeyedLegacyFileMergesTwiceAndAWrongKeyKeepsIt) {
  for (int run = 0; run < 2; ++run) {
    fs::create_directories(legacy_path().parent_path());
    auto scratch = platform::sqlite::Connection::open(":memory:");
    ASSERT_TRUE(scratch.has_value());
    ASSERT_TRUE(scratch
                    ->exec(fmt::format("ATTACH DATABASE '{}' AS legacy KEY '{}'",
                                       legacy_path().string(), alice_key))
                    .has_value());
    std::string sql = legacy_sql();
    for (const std::string_view table : {"conversations", "mode_files"}) {
      const std::string from = fmt::format(" {} ", table);
      // Without the prefix the tables would be created in the in-memory database, not in the
      // attached file. The added legacy. is 7 characters long, so the search resumes just past the
      // replacement: 15 characters for conversations with its spaces become 22.
      for (std::size_t at = 0; (at = sql.find(from, at)) != std::string::npos;) {
        sql.replace(at, from.size(), fmt::format(" legacy.{} ", table));
        at += from.size() + 7;
      }
    }
    // Detaching closes the legacy file before reopen reads it.
    const Status made = scratch->exec(sql + "DETACH DATABASE legacy;");
    ASSERT_TRUE(made.has_value()) << made.error();
    reopen();
    expect_merged();
  }
  // A legacy file under another key fails the open and stays in place.
  fs::create_directories(legacy_path().parent_path());
  auto scratch = platform::sqlite::Connection::open(":memory:");
  ASSERT_TRUE(scratch
                  ->exec(fmt::format("ATTACH DATABASE '{}' AS legacy KEY 'other';CREATE TABLE "
                                     "legacy.conversations(id TEXT);DETACH DATABASE legacy;",
                                     legacy_path().string()))
                  .has_value());
  rag::commands::reset_rag_state();
  // SQLCipher can't read the file under the wrong key and reports that it is not a database. The
  // merge error fails the whole open, and the file must not be renamed, since nothing was taken
  // from it.
  const Status failed = rag::commands::ensure_rag_for_current_user(host_.host());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "legacy rag.db merge failed: key legacy rag.db: file is not a database");
  EXPECT_TRUE(fs::exists(legacy_path()));
}

}  // namespace
