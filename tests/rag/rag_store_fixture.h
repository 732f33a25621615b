// A retrieval store on a fake host: a temporary profile, a signed-in user with a
// stored key, the user's database made by the database core, and the store
// opened on it, without a sentence model (the hash fallback) or, in
// RagModelStoreTest, with the fake one of fake_sentence_model.h. The store is
// process-wide, so each test starts and ends with it reset. Helpers read the
// three retrieval tables back for agreement checks.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db/user_db/connection.h"
#include "db/user_db/user_db_fixture.h"
#include "fake_sentence_model.h"
#include "platform/sqlite/sqlite.h"
#include "rag/lifecycle.h"
#include "rag/storage.h"

namespace rag_test {

inline constexpr const char* alice_key = "alice-database-key";
inline constexpr const char* bob_key = "bob-database-key";

// Opens the user's database the way the application does first (the core
// creates and migrates the file).
inline void create_user_db(const db::user_db::host::Host& host) {
  auto opened = db::user_db::connection::prepare_and_open(host);
  ASSERT_TRUE(opened.has_value()) << opened.error();
}

// Rowids of a statement's single integer column.
inline std::set<std::int64_t> rowids(std::string_view sql) {
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  std::set<std::int64_t> out;
  if (lock.get() == nullptr) return out;
  auto query = lock.get()->prepare(sql);
  EXPECT_TRUE(query.has_value()) << query.error();
  if (!query.has_value()) return out;
  EXPECT_TRUE(query
                  ->for_each_row([&](const platform::sqlite::Statement& row) -> Status {
                    out.insert(row.column_int64(0));
                    return {};
                  })
                  .has_value());
  return out;
}

inline std::int64_t store_int(std::string_view sql) {
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  if (lock.get() == nullptr) return -1;
  return user_db_test::query_int(*lock.get(), std::string(sql));
}

// The entry rows, their vectors and the full-text index hold the same rowids;
// `word` found through FTS5 MATCH is found by LIKE too.
inline void expect_tables_agree(std::string_view word = "") {
  const std::set<std::int64_t> entries = rowids("SELECT rowid FROM rag_entries");
  EXPECT_EQ(rowids("SELECT rowid FROM vec_conversations"), entries);
  EXPECT_EQ(store_int("SELECT count(*) FROM fts_conversations"),
            static_cast<std::int64_t>(entries.size()));
  if (!word.empty()) {
    EXPECT_EQ(rowids(std::string("SELECT rowid FROM fts_conversations WHERE fts_conversations "
                                 "MATCH '\"") +
                     std::string(word) + "\"'"),
              rowids(std::string("SELECT rowid FROM rag_entries WHERE (' ' || lower(text) || ' ') "
                                 "LIKE '% ") +
                     std::string(word) + " %'"));
  }
}

class RagStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rag::commands::reset_rag_state();
    host_.sign_in("alice", alice_key);
    create_user_db(host_.host());
    const Status opened = rag::commands::ensure_rag_for_current_user(host_.host());
    ASSERT_TRUE(opened.has_value()) << opened.error();
  }
  void TearDown() override { rag::commands::reset_rag_state(); }

  user_db_test::FakeHost host_;
};

class RagModelStoreTest : public RagStoreTest {
 protected:
  FakeModelEmbedder model_;
};

}  // namespace rag_test
