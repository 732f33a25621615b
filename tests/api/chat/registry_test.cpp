/*
 * Checks how chat request ids are validated, claimed and cancelled. A start hands out a permit
 * that holds the id until it is destroyed, and a cancel either flags the running permit or, when
 * none is running, is remembered and refuses a later start. Tests of that memory use a manual
 * clock, so expiry is exact and needs no sleeping. The last test waits for a cancel on a real
 * runtime.
 */
#include "api/chat/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/runtime.h"

namespace {

using api::chat::ChatStreamCancellationRegistry;

constexpr std::string_view id_a = "123e4567-e89b-12d3-a456-426614174000";
constexpr std::string_view id_b = "00000000-0000-0000-0000-000000000000";

// Pads n to the twelve digits of the last group, so 7 ends in "000000000007"; the buffer holds 36
// characters and the terminator. n must not be negative, and 0 yields the same id as id_b.
std::string numbered_id(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
  return text;
}

TEST(chat_request_id, strict_textual_uuid_form) {
  struct Case {
    std::string id;
    bool ok;
  };
  const Case cases[] = {
      {std::string(id_a), true},
      {std::string(id_b), true},
      {"123E4567-E89B-12D3-A456-426614174000", true},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
      {"123e4567-e89b-12d3-a456-42661417400", false},    // 35
      {"123e4567-e89b-12d3-a456-4266141740000", false},  // 37
      {"123e4567e-89b-12d3-a456-426614174000", false},   // hyphen moved
      {"{23e4567-e89b-12d3-a456-426614174000}", false},
      {"123e4567-e89b-12d3-a456-42661417400g", false},
      {"123e4567+e89b-12d3-a456-426614174000", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Status got = api::chat::validate_chat_stream_request_id(c.id);
    EXPECT_EQ(got.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(got.error(), "Invalid chat request id");
    }
    // A new registry per case keeps the remembered cancels apart. The permit from start() is a
    // temporary that dies within its statement, so the cancel after it meets no running request
    // and must still accept a valid id.
    auto registry = ChatStreamCancellationRegistry::create();
    EXPECT_EQ(registry->start(c.id).has_value(), c.ok);
    EXPECT_EQ(registry->cancel(c.id).has_value(), c.ok);
  }
}

TEST(chat_registry, start_cancel_and_release) {
  core::clock::ManualClock clock;
  auto registry = ChatStreamCancellationRegistry::create(clock);
  {
    auto permit = registry->start(id_a);
    ASSERT_TRUE(permit.has_value());
    EXPECT_FALSE(permit->is_cancelled());
    // A second start under a running id leaves the running one alone.
    EXPECT_EQ(registry->start(id_a).error(), "Chat request is already active");
    EXPECT_FALSE(permit->is_cancelled());
    EXPECT_TRUE(registry->cancel(id_a).has_value());
    EXPECT_TRUE(permit->is_cancelled());
    // Cancelling a running request sets its flag and leaves nothing behind to refuse the next
    // start.
    EXPECT_EQ(registry->early_cancels(), 0u);
  }
  EXPECT_EQ(registry->active(), 0u);
  // Released: the id may start again at once.
  EXPECT_TRUE(registry->start(id_a).has_value());
  // A cancel after the stream ended records the id.
  EXPECT_TRUE(registry->cancel(id_a).has_value());
  // One remembered cancel refuses one start and is used up by it, so the start after this
  // succeeds.
  EXPECT_EQ(registry->start(id_a).error(), "Chat request cancelled");
  EXPECT_TRUE(registry->start(id_a).has_value());
}

TEST(chat_registry, early_cancels_are_counted_timed_and_bounded) {
  core::clock::ManualClock clock;
  auto registry = ChatStreamCancellationRegistry::create(clock);
  // Two early cancels refuse two starts; the third runs.
  ASSERT_TRUE(registry->cancel(id_a).has_value());
  ASSERT_TRUE(registry->cancel(id_a).has_value());
  EXPECT_EQ(registry->start(id_a).error(), "Chat request cancelled");
  EXPECT_EQ(registry->start(id_a).error(), "Chat request cancelled");
  EXPECT_TRUE(registry->start(id_a).has_value());

  // 120 s is still remembered, 121 s is not.
  ASSERT_TRUE(registry->cancel(id_a).has_value());
  ASSERT_TRUE(registry->cancel(id_b).has_value());
  clock.advance(std::chrono::seconds(120));
  // Both cancels were recorded at the same moment. This start uses up the one for id_a at exactly
  // 120 s, and id_b is left to show the expiry one second later.
  EXPECT_EQ(registry->start(id_a).error(), "Chat request cancelled");
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(registry->start(id_b).has_value());

  // 65 cancels: the first is forgotten, the other 64 still refuse.
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(registry->cancel(numbered_id(i)).has_value());
  // The manual clock stands still during the loop, so the missing entry was dropped by the bound
  // of 64 and not by age.
  EXPECT_EQ(registry->early_cancels(), 64u);
  EXPECT_TRUE(registry->start(numbered_id(0)).has_value());
  for (int i = 1; i < 65; ++i) {
    EXPECT_EQ(registry->start(numbered_id(i)).error(), "Chat request cancelled") << i;
  }
}

TEST(chat_registry, a_cancel_from_another_thread_wakes_a_pending_wait) {
  auto registry = ChatStreamCancellationRegistry::create();
  core::async::Runtime runtime({.threads = 1, .thread_name_prefix = "test-chat"});
  runtime.start();
  auto permit = registry->start(id_a);
  ASSERT_TRUE(permit.has_value());
  auto waiting = runtime.spawn(api::chat::wait_for_chat_cancellation(permit->watcher()));
  // Nothing orders this cancel against the start of the wait, so the wait must end whether the
  // flag is set before or after it begins.
  std::thread canceller([&] { EXPECT_TRUE(registry->cancel(id_a).has_value()); });
  canceller.join();
  EXPECT_TRUE(waiting.wait().has_value());

  // Releasing the permit also ends a wait.
  auto second = registry->start(id_b);
  ASSERT_TRUE(second.has_value());
  auto flag = second->watcher();
  auto released = runtime.spawn(api::chat::wait_for_chat_cancellation(flag));
  { auto gone = std::move(*second); }
  EXPECT_TRUE(released.wait().has_value());
  EXPECT_FALSE(flag->cancelled.load());
  runtime.stop();
  runtime.join();
}

}  // namespace
