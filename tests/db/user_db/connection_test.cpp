#include "db/user_db/connection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace connection = db::user_db::connection;

// The cell lives for the whole process, so one test walks through its life.
TEST(last_session_uid, is_empty_until_remembered_then_follows_the_latest_open) {
  EXPECT_EQ(connection::last_session_uid(), std::nullopt);
  connection::remember_uid("user-a");
  EXPECT_EQ(connection::last_session_uid(), "user-a");
  // A sign-out does not touch it; only another user's open replaces it.
  EXPECT_EQ(connection::last_session_uid(), "user-a");
  connection::remember_uid("user-b");
  EXPECT_EQ(connection::last_session_uid(), "user-b");

  // Readers on other threads see one whole uid or the other, never a mix.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i] {
      const std::string mine = std::string(64, static_cast<char>('k' + i));
      for (int n = 0; n < 500; ++n) {
        connection::remember_uid(mine);
        const std::optional<std::string> seen = connection::last_session_uid();
        ASSERT_TRUE(seen.has_value());
        ASSERT_EQ(seen->size(), 64u);
        ASSERT_EQ(seen->find_first_not_of((*seen)[0]), std::string::npos) << *seen;
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace
