/*
 * Lets eight threads write fifty records each through one shared recorder and checks that none is
 * lost, torn or mixed with another.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diag/diag.h"
#include "record_fixture.h"

namespace {

TEST(diag_concurrency, records_from_many_threads_stay_whole) {
  diag_test::TestRecorder t;
  t.recorder().set_enabled(true);
  constexpr int threads = 8;
  constexpr int per_thread = 50;
  const std::string payload(600, 'p');
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < per_thread; ++i)
        t.recorder().log_kv(
            "worker", {{"id", std::to_string(w) + ":" + std::to_string(i)}, {"payload", payload}});
    });
  // Joining first ensures that every write has finished before the file is read.
  for (auto& worker : workers) worker.join();

  const auto records = t.records();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(threads * per_thread));
  std::set<std::string> ids;
  for (const auto& record : records) {
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["payload"], payload);
    ids.insert(record["id"].get<std::string>());
  }
  // Ids have the form thread:index, such as "3:17", so 400 distinct ones among 400 records rule
  // out both a duplicate and a loss.
  EXPECT_EQ(ids.size(), records.size());
}

}  // namespace
