// Direct stores from many threads at once share commits; every caller still
// gets its own result: its own rowid, its own refusal (a stale generation, a
// row the database refuses), and the tables and the vector mirror agree after.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "rag/embedding.h"
#include "rag/storage.h"
#include "rag/vec_storage.h"
#include "rag_store_fixture.h"

namespace {

using namespace rag_test;
namespace vec = rag::vec_storage;

std::vector<float> group_commit_vector(int n) {
  std::vector<float> v(384, 0.0F);
  v[static_cast<std::size_t>(n) % 384] = 1.0F;
  v[(static_cast<std::size_t>(n) / 384 + 7) % 384] += 0.5F;
  return v;
}

class GroupCommitTest : public RagModelStoreTest {
 protected:
  std::string id_at(std::int64_t rowid) {
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    auto query = lock.get()->prepare("SELECT id FROM rag_entries WHERE rowid = ?1");
    EXPECT_TRUE(query.has_value());
    EXPECT_TRUE(query->bind_int64(1, rowid).has_value());
    const auto step = query->step();
    return step.has_value() && *step == platform::sqlite::Step::row ? query->column_text(0) : "";
  }
};

TEST_F(GroupCommitTest, ConcurrentStoresEachGetTheirOwnOutcome) {
  {
    // Rows with this text are refused by the database inside whatever group
    // they land in.
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    ASSERT_TRUE(lock.get()
                    ->exec("CREATE TEMP TRIGGER refuse_marked BEFORE INSERT ON rag_entries WHEN "
                           "new.text = 'refuse me' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .has_value());
  }
  // The vector mirror is loaded first, so the groups must keep it current.
  ASSERT_TRUE(
      vec::search_vec_global_filtered(group_commit_vector(0), 5, {}, {}, std::nullopt).has_value());

  enum class Expect { stored, stale, refused };
  struct Outcome {
    Expect expect;
    Result<std::int64_t> result;
  };
  constexpr int threads = 8;
  constexpr int per_thread = 30;
  std::mutex outcomes_mutex;
  std::map<std::string, Outcome> outcomes;
  const std::uint64_t generation = rag::storage::generation();
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < per_thread; ++i) {
          const int n = t * per_thread + i;
          const Expect expect = n % 11 == 3   ? Expect::stale
                                : n % 13 == 5 ? Expect::refused
                                              : Expect::stored;
          const vec::ChunkRow row{.id = fmt::format("entry-{}", n),
                                  .speaker_id = fmt::format("s{}", t),
                                  .text = expect == Expect::refused
                                              ? std::string("refuse me")
                                              : fmt::format("turn {} about budgets", n),
                                  .timestamp = n,
                                  .verified = true,
                                  .meeting_id = std::string("m"),
                                  .entry_type = "chat",
                                  .source_kind = "transcript"};
          Result<std::int64_t> result = vec::insert_chunk(
              row, group_commit_vector(n), expect == Expect::stale ? generation + 1 : generation);
          std::lock_guard lock(outcomes_mutex);
          outcomes.emplace(row.id, Outcome{expect, std::move(result)});
        }
      });
    }
  }

  std::set<std::int64_t> rowids;
  for (const auto& [id, outcome] : outcomes) {
    switch (outcome.expect) {
      case Expect::stored:
        ASSERT_TRUE(outcome.result.has_value()) << id << ": " << outcome.result.error();
        EXPECT_TRUE(rowids.insert(*outcome.result).second) << id;
        EXPECT_EQ(id_at(*outcome.result), id);
        break;
      case Expect::stale:
        ASSERT_FALSE(outcome.result.has_value()) << id;
        EXPECT_EQ(outcome.result.error(), "stale store generation");
        break;
      case Expect::refused:
        ASSERT_FALSE(outcome.result.has_value()) << id;
        EXPECT_NE(outcome.result.error().find("refused"), std::string::npos)
            << outcome.result.error();
        break;
    }
  }
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries"),
            static_cast<std::int64_t>(rowids.size()));
  expect_tables_agree("budgets");
  // Each stored vector is found again as its own nearest neighbour.
  for (const int n : {0, 17, 100, 239}) {
    const auto& outcome = outcomes.at(fmt::format("entry-{}", n));
    if (outcome.expect != Expect::stored) continue;
    const auto hits =
        vec::search_vec_global_filtered(group_commit_vector(n), 1, {}, {}, std::nullopt);
    ASSERT_TRUE(hits.has_value()) << hits.error();
    ASSERT_EQ(hits->size(), 1U);
    EXPECT_EQ(hits->front().entry.id, fmt::format("entry-{}", n));
  }
}

// While the connection is busy, more stores pile up than one commit takes: the
// groups that follow take them in turns, and a store that leads a group
// without its own row in it still waits for the group that writes it.
TEST_F(GroupCommitTest, MoreStoresWaitingThanOneCommitTakesAreAllWritten) {
  constexpr int stores = 150;
  std::atomic<int> started = 0;
  std::vector<Result<std::int64_t>> results(stores, Result<std::int64_t>(-1));
  {
    std::optional<rag::storage::ConnectionLock> busy(rag::storage::lock_connection());
    std::vector<std::jthread> workers;
    for (int n = 0; n < stores; ++n) {
      workers.emplace_back([&, n] {
        const vec::ChunkRow row{.id = fmt::format("queued-{}", n),
                                .speaker_id = "s",
                                .text = fmt::format("queued turn {} about budgets", n),
                                .timestamp = n,
                                .verified = true,
                                .meeting_id = std::string("m"),
                                .entry_type = "chat",
                                .source_kind = "transcript"};
        ++started;
        results[static_cast<std::size_t>(n)] = vec::insert_chunk(row, group_commit_vector(n));
      });
    }
    while (started.load() < stores) std::this_thread::yield();
    // Every store is queued behind the first group, which waits for the
    // connection held here.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    busy.reset();
  }
  std::set<std::int64_t> written;
  for (int n = 0; n < stores; ++n) {
    const Result<std::int64_t>& result = results[static_cast<std::size_t>(n)];
    ASSERT_TRUE(result.has_value()) << n << ": " << result.error();
    EXPECT_TRUE(written.insert(*result).second) << n;
    EXPECT_EQ(id_at(*result), fmt::format("queued-{}", n));
  }
  EXPECT_EQ(store_int("SELECT count(*) FROM rag_entries"), stores);
  expect_tables_agree("budgets");
}

TEST_F(GroupCommitTest, StoresAfterTheStoreClosedAreRefused) {
  rag::commands::reset_rag_state();
  const auto result = vec::insert_chunk({.id = "late", .text = "late"}, group_commit_vector(1));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "SQLite not initialized");
}

}  // namespace
