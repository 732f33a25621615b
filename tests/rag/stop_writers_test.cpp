// A meeting's stop writes to the user's database from three places at once: the
// summary on the card, the meeting-context journal's archive and the live ingest
// worker's last flush into the retrieval store. Every chunk of the meeting must
// be in the store after the stop, however those writes interleave.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "db/backend/meeting_indexer.h"
#include "db/user_db/connection.h"
#include "db/user_db/conversations/transcript_append.h"
#include "db/user_db/summaries.h"
#include "rag_store_fixture.h"

namespace {

using namespace rag_test;
namespace indexer = db::backend::meeting_indexer;

constexpr const char* card_id = "sysaudio_conv_1700000000000_stopcard1";

// The journal archive's write: the meeting's snapshot upserted beside its card.
constexpr const char* archive_sql =
    "INSERT INTO meeting_pi_context(conversation_id, snapshot) "
    "SELECT id, ?2 FROM conversations WHERE id = ?1 "
    "ON CONFLICT(conversation_id) DO UPDATE SET snapshot = excluded.snapshot";

class StopWritersTest : public RagStoreTest {
 protected:
  void SetUp() override {
    RagStoreTest::SetUp();
    auto db = db::user_db::connection::prepare_and_open(host_.host());
    ASSERT_TRUE(db.has_value()) << db.error();
    db::user_db::conversations::ConversationTranscriptProgress card;
    card.conversation_id = card_id;
    card.title = "Meeting - 2023-11-14 22:13";
    card.transcript_entries.push_back(
        {{"id", "line-1"}, {"text", "[Mic] hello there"}, {"timestamp", 1700000000001}});
    auto appended = db::user_db::conversations::append_transcript_progress(db->connection, card);
    ASSERT_TRUE(appended.has_value()) << appended.error();
  }

  // The summary as the summary window saves it: one update of the card.
  Status save_summary(int round) {
    return db::user_db::summaries::save(host_.host(), card_id, std::nullopt,
                                        fmt::format("Summary of round {}.", round));
  }

  // The journal's archive: a snapshot about the size of a short meeting's.
  Status save_archive(int round) {
    const std::vector<std::uint8_t> snapshot(256 * 1024, static_cast<std::uint8_t>(round));
    BV_ASSIGN_OR_RETURN(auto db, db::user_db::connection::prepare_and_open(host_.host()));
    BV_ASSIGN_OR_RETURN(auto upsert, db.connection.prepare(archive_sql));
    BV_TRY(upsert.bind_text(1, card_id));
    BV_TRY(upsert.bind_blob(2, std::span<const std::uint8_t>(snapshot)));
    BV_TRY(upsert.step());
    return {};
  }
};

std::vector<std::string> stored_texts(const std::string& meeting) {
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  std::vector<std::string> out;
  auto query = lock.get()->prepare("SELECT text FROM rag_entries WHERE meeting_id = ?1");
  EXPECT_TRUE(query.has_value());
  EXPECT_TRUE(query->bind_text(1, meeting).has_value());
  EXPECT_TRUE(query
                  ->for_each_row([&](const platform::sqlite::Statement& row) -> Status {
                    out.push_back(row.column_text(0));
                    return {};
                  })
                  .has_value());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(StopWritersTest, EveryChunkIsStoredWhileTheSummaryAndTheArchiveWrite) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const std::string meeting = fmt::format("stop-meeting-{}", round);
    core::async::runtime().spawn(indexer::start_for_meeting(meeting)).wait();
    // Two speakers in turn: each change of speaker cuts a chunk, and the last one
    // is flushed by the stop.
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
      const std::string text = fmt::format("round {} turn {} about the release plan", round, i);
      expected.push_back(text);
      ASSERT_TRUE(indexer::try_submit({.speaker_id = i % 2 == 0 ? "S1" : "S2",
                                       .text = text,
                                       .timestamp = 1700000000 + i,
                                       .verified = false,
                                       .entry_type = "chat",
                                       .source_kind = "transcript"},
                                      meeting));
    }
    // The three writes of the stop start together.
    Status summary;
    Status archive;
    std::latch start(3);
    {
      std::jthread summary_thread([&] {
        start.arrive_and_wait();
        summary = save_summary(round);
      });
      std::jthread archive_thread([&] {
        start.arrive_and_wait();
        archive = save_archive(round);
      });
      start.arrive_and_wait();
      core::async::runtime().spawn(indexer::stop()).wait();
    }
    EXPECT_TRUE(summary.has_value()) << summary.error();
    EXPECT_TRUE(archive.has_value()) << archive.error();
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(stored_texts(meeting), expected);
  }
  expect_tables_agree("release");
}

}  // namespace
