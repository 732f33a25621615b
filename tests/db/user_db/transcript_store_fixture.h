// A migrated plain database in a temporary folder for the meeting-records store
// tests, with a manual clock and small readers of the stored rows.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "db/user_db/conversations/transcript_append.h"
#include "db/user_db/encryption.h"
#include "platform/sqlite/sqlite.h"
#include "support/files.h"

namespace transcript_store_test {

// One row of conversation_transcript_entries.
struct EntryRow {
  std::int64_t ordinal = 0;
  // NULL in the table becomes nullopt here, so a test can tell a missing id from an empty one.
  std::optional<std::string> entry_id;
  std::int64_t timestamp = 0;
  std::string text;
  std::optional<std::string> speaker_tag;
  std::int64_t is_resume_divider = 0;
  std::optional<std::string> legacy_fingerprint;
  std::string entry_json;
};

inline std::optional<std::string> opt_text(const platform::sqlite::Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_text(column);
}

class StoreDb {
 public:
  StoreDb() {
    auto opened = platform::sqlite::Connection::open(dir_.file("brisvale.db"));
    if (!opened.has_value()) throw std::runtime_error(opened.error());
    db_.emplace(std::move(*opened));
    // Durability is not under test here; skipping fsync keeps the tables fast.
    auto unsynced = db_->exec("PRAGMA synchronous = OFF");
    if (!unsynced.has_value()) throw std::runtime_error(unsynced.error());
    auto migrated = db::user_db::encryption::run_migrations(*db_);
    if (!migrated.has_value()) throw std::runtime_error(migrated.error());
  }

  platform::sqlite::Connection& db() { return *db_; }
  core::clock::ManualClock& clock() { return clock_; }
  const test_support::TempDir& dir() const { return dir_; }

  // ASSERT_TRUE needs a void function and leaves this one only, so after a failed statement the
  // calling test carries on with the failure recorded.
  void exec(const std::string& sql) {
    auto done = db_->exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  // Reads the first column of the first row, so it suits any query that yields one integer. A
  // statement that does not prepare gives -1, which no row count can equal.
  std::int64_t count(const std::string& sql) {
    auto query = db_->prepare(sql);
    EXPECT_TRUE(query.has_value()) << query.error();
    if (!query.has_value()) return -1;
    auto step = query->step();
    EXPECT_TRUE(step.has_value());
    return query->column_int64(0);
  }

  std::vector<EntryRow> entries(const std::string& card_id) {
    std::vector<EntryRow> rows;
    auto query = db_->prepare(
        "SELECT ordinal, entry_id, timestamp, text, speaker_tag, is_resume_divider, "
        "legacy_fingerprint, entry_json FROM conversation_transcript_entries "
        "WHERE conversation_id = ?1 ORDER BY ordinal");
    EXPECT_TRUE(query.has_value());
    EXPECT_TRUE(query->bind_text(1, card_id).has_value());
    auto done = query->for_each_row([&](const platform::sqlite::Statement& row) -> Status {
      // Column numbers follow the SELECT list from 0, so ordinal is 0 and entry_json is 7.
      // Changing the order there means changing it here and in EntryRow, whose fields are filled
      // by position.
      rows.push_back(EntryRow{row.column_int64(0), opt_text(row, 1), row.column_int64(2),
                              row.column_text(3), opt_text(row, 4), row.column_int64(5),
                              opt_text(row, 6), row.column_text(7)});
      // An empty Status is success and lets the iteration go on to the next row.
      return {};
    });
    EXPECT_TRUE(done.has_value());
    return rows;
  }

  Result<db::user_db::conversations::TranscriptAppendResult> append(
      const db::user_db::conversations::ConversationTranscriptProgress& progress) {
    return db::user_db::conversations::append_transcript_progress(*db_, progress, clock_);
  }

 private:
  // Declared before db_ because members are destroyed in reverse order: the connection closes
  // first, and then the folder holding its file goes.
  test_support::TempDir dir_{"bv-transcripts"};
  std::optional<platform::sqlite::Connection> db_;
  core::clock::ManualClock clock_;
};

// A batch for card "c1" titled "Standup" with `entries`.
inline db::user_db::conversations::ConversationTranscriptProgress batch(
    std::vector<nlohmann::json> entries, std::string id = "c1", std::string title = "Standup") {
  // The times are fixed, with the update after the creation (1000 and 2000), so a test that needs
  // others changes them on the returned batch.
  db::user_db::conversations::ConversationTranscriptProgress p;
  p.conversation_id = std::move(id);
  p.title = std::move(title);
  p.created_at = 1'000;
  p.updated_at = 2'000;
  p.transcript_entries = std::move(entries);
  return p;
}

inline nlohmann::json entry(std::string text, std::int64_t timestamp,
                            std::optional<std::string> id = std::nullopt) {
  // The id key is left out when none is given, not written as null: entry("hi", 5) yields an
  // object with just text "hi" and timestamp 5.
  nlohmann::json e = {{"text", std::move(text)}, {"timestamp", timestamp}};
  if (id) e["id"] = *id;
  return e;
}

}  // namespace transcript_store_test
