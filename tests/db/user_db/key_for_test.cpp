// Where an open gets the user's database key: the session cache, the stored
// copy (three asks) or the back end, and the texts of each failure.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "user_db_fixture.h"

namespace {

namespace connection = db::user_db::connection;
namespace host = db::user_db::host;
using namespace user_db_test;
using namespace std::chrono_literals;

TEST(key_for, resolves_from_keychain_or_backend_and_reports_each_failure) {
  // One row is one resolution for u1 on a fresh host: what the keychain and the back end hold,
  // then the expected key or error, the number of fetches and the time spent.
  struct Case {
    const char* name;
    std::optional<std::string> stored;           // the keychain's copy for u1
    int keychain_misses;                         // asks answered with nothing first
    bool may_wait;                               // on a thread that may wait for the runtime
    std::optional<Result<std::string>> backend;  // the back end's answer for u1
    bool backend_throws;
    Result<std::string> key;  // what key_for gives
    // Compared only when a key is found; failing rows still have to fill it in.
    connection::KeySource source;
    std::size_t fetches;
    std::chrono::milliseconds waited;
  };
  // The waits lie between the asks: a hit at the third ask and three empty asks both take 240ms,
  // so nothing is waited after the last one. The row that may not wait also spends 240ms, so that
  // rule stops only the fetch from the back end and not the repeated asks.
  const Case cases[] = {
      {"keychain at once", "k-stored", 0, true, std::nullopt, false, "k-stored",
       connection::KeySource::keychain, 0, 0ms},
      {"keychain at the third ask", "k-stored", 2, true, std::nullopt, false, "k-stored",
       connection::KeySource::keychain, 0, 240ms},
      {"backend after three empty asks", std::nullopt, 0, true, "k-backend", false, "k-backend",
       connection::KeySource::backend, 1, 240ms},
      {"empty stored copy counts as none", "", 0, true, "k-backend", false, "k-backend",
       connection::KeySource::backend, 1, 240ms},
      {"not allowed to wait", std::nullopt, 0, false, "k-backend", false,
       error("Local DB encryption key unavailable (sign in to provision it)"),
       connection::KeySource::backend, 0, 240ms},
      {"backend gives an empty key", std::nullopt, 0, true, "", false,
       error("Local DB encryption key unavailable (sign in to provision it)"),
       connection::KeySource::backend, 1, 240ms},
      {"backend unreachable", std::nullopt, 0, true, error("Network: connection refused"), false,
       error("Local DB encryption key unavailable (backend re-fetch failed: Network: connection "
             "refused)"),
       connection::KeySource::backend, 1, 240ms},
      {"nobody signed in at the back end", std::nullopt, 0, true, std::nullopt, false,
       error("Local DB encryption key unavailable (backend re-fetch failed: Not logged in)"),
       connection::KeySource::backend, 1, 240ms},
      {"fetch task fails", std::nullopt, 0, true, std::nullopt, true,
       error("Local DB encryption key unavailable (key-fetch channel closed: task failed: fetch "
             "exploded)"),
       connection::KeySource::backend, 1, 240ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    // Without a stored copy nobody is signed in, which key_for allows because it is given the user
    // id.
    if (c.stored) fake.sign_in("u1", *c.stored);
    fake.keychain().misses_left = c.keychain_misses;
    fake.set_may_wait(c.may_wait);
    // A missing answer is not the same as an empty one: the first ends in "Not logged in", the
    // second in the "sign in to provision it" text.
    if (c.backend) fake.backend().answers.emplace("u1", *c.backend);
    fake.backend().throws = c.backend_throws;

    const auto start = fake.clock().monotonic_now();
    const auto got = connection::key_for(fake.host(), "u1");
    // Time is read from the fake's own clock, so it can be compared exactly.
    EXPECT_EQ(fake.clock().monotonic_now() - start, c.waited);
    // Checked before the second key_for call below, which may fetch again.
    EXPECT_EQ(fake.backend().fetches(), c.fetches);
    // Fatal on a mismatch, because both branches below read the same side of `got` and `c.key`.
    ASSERT_EQ(got.has_value(), c.key.has_value()) << (got ? got->key : got.error());
    if (got.has_value()) {
      EXPECT_EQ(got->key, *c.key);
      EXPECT_EQ(got->source, c.source);
    } else {
      EXPECT_EQ(got.error(), c.key.error());
      // A failed resolution caches nothing: the next one asks the keychain again.
      const int asks = fake.keychain().ask_count();
      (void)connection::key_for(fake.host(), "u1");
      // In every failing row the keychain has no usable copy, so a new resolution goes through all
      // three asks again.
      EXPECT_EQ(fake.keychain().ask_count(), asks + 3);
    }
  }
}

TEST(key_for, keeps_one_user_in_the_session_cache) {
  FakeHost fake;
  fake.sign_in("user-a", "key-a");
  fake.sign_in("user-b", "key-b");

  auto first = connection::key_for(fake.host(), "user-a");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->source, connection::KeySource::keychain);
  auto again = connection::key_for(fake.host(), "user-a");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->key, "key-a");
  EXPECT_EQ(again->source, connection::KeySource::session);
  // Two resolutions but one ask: the second was answered from the session cache without the
  // keychain.
  EXPECT_EQ(fake.keychain().ask_count(), 1);

  // Another user replaces the entry: user A goes back to the keychain.
  auto other = connection::key_for(fake.host(), "user-b");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->key, "key-b");
  EXPECT_EQ(other->source, connection::KeySource::keychain);
  auto back = connection::key_for(fake.host(), "user-a");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->source, connection::KeySource::keychain);

  // Sign-out empties the cache.
  connection::invalidate_user_read_conn();
  // The entry for user A had just been cached again, so without the invalidation this would come
  // from the session.
  auto after = connection::key_for(fake.host(), "user-a");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->source, connection::KeySource::keychain);
}

TEST(key_for, asks_the_fetcher_with_the_user_id) {
  FakeHost fake;
  fake.backend().answers.emplace("user-a", "key-for-a");
  fake.backend().answers.emplace("user-b", "key-for-b");
  // Nobody is signed in, so the keychain has nothing and the fetch decides. With answers for two
  // users present, only the id passed along can pick the right one.
  auto b = connection::key_for(fake.host(), "user-b");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->key, "key-for-b");
  // Comparing the whole list also shows that there was exactly one fetch.
  EXPECT_EQ(fake.backend().modes, std::vector<host::KeyFetch>{host::KeyFetch::stored_first});
}

TEST(process_host, answers_not_signed_in_until_the_sign_in_module_registers) {
  const auto process = host::process_host();
  const Result<std::string> uid = process->signed_in_uid();
  ASSERT_FALSE(uid.has_value());
  EXPECT_EQ(uid.error(), "Unauthorized");
  EXPECT_EQ(process->stored_key("u1"), std::nullopt);

  // Off a blocking worker the default host never waits for the back end.
  core::clock::ManualClock clock;
  // Works on a copy, so that the clock and runtime set below do not change the host held in
  // `process`.
  host::Host copy = *process;
  copy.clock = &clock;
  const auto key = connection::key_for(copy, "u1");
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), "Local DB encryption key unavailable (sign in to provision it)");

  // On a thread that may wait, the default fetcher answers "Not logged in".
  core::async::Runtime runtime(core::async::RuntimeOptions{.threads = 1});
  // Started before key_for is called, since the fetch runs on this runtime while the calling
  // thread waits for its answer.
  runtime.start();
  copy.runtime = &runtime;
  // True here because the test's own thread is not one of the runtime's workers, so waiting does
  // not hold up the fetch.
  copy.may_wait_for_runtime = [] { return true; };
  const auto fetched = connection::key_for(copy, "u1");
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error(),
            "Local DB encryption key unavailable (backend re-fetch failed: Not logged in)");

  // A host whose functions were left empty acts on the same defaults.
  host::Host bare;
  // Only the clock is set; each function left empty has to fall back to its default instead of
  // being called.
  bare.clock = &clock;
  EXPECT_EQ(host::signed_in_uid(bare), Result<std::string>(error("Unauthorized")));
  const auto bare_key = connection::key_for(bare, "u1");
  ASSERT_FALSE(bare_key.has_value());
  EXPECT_EQ(bare_key.error(), "Local DB encryption key unavailable (sign in to provision it)");

  // A registered source reaches the hosts taken afterwards.
  host::set_signed_in_source([]() -> Result<std::string> { return std::string("registered"); });
  // EXPECT and not ASSERT, so that the reset below runs even when this fails.
  EXPECT_EQ(host::process_host()->signed_in_uid(), "registered");
  // A host taken earlier keeps the source it was made with.
  EXPECT_FALSE(process->signed_in_uid().has_value());
  // The source is shared by the whole process; null brings back the "not signed in" default for
  // the tests that follow.
  host::set_signed_in_source(nullptr);
  EXPECT_FALSE(host::process_host()->signed_in_uid().has_value());
}

}  // namespace
