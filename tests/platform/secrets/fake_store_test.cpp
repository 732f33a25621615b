/*
 * Pins down how the in-memory secret store behaves, so that tests built on it can rely on its
 * answers. Failures can be planned by call number or by operation name, for one call or for all
 * that follow, and the planned error must come back unchanged. Without a planned failure the store
 * must answer like a real one and keep a record of the calls made.
 */
#include "support/fake_store.h"

#include <gtest/gtest.h>

namespace {

using platform::secrets::Error;
using platform::secrets::fake::Call;
using platform::secrets::fake::FailMode;
using platform::secrets::fake::FakeStore;

const Error locked{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"};

TEST(fake_store, fails_the_chosen_call_once_or_from_then_on) {
  struct Case {
    FailMode mode;
    std::vector<bool> failed;  // calls 1 to 4
  };
  const Case cases[] = {
      {FailMode::once, {false, true, false, false}},
      {FailMode::from_then_on, {false, true, true, true}},
  };
  for (const Case& c : cases) {
    FakeStore store;
    store.put("s", "a", "1");
    // The second get() has to be the one that fails, so the put() that seeds the entry must not
    // count as a call.
    store.fail_call(2, locked, c.mode);
    std::vector<bool> failed;
    for (int i = 0; i < 4; ++i) {
      const auto got = store.get("s", "a");
      failed.push_back(!got.has_value());
      if (!got.has_value()) {
        EXPECT_EQ(got.error(), locked);
      }
    }
    EXPECT_EQ(failed, c.failed);
  }
}

TEST(fake_store, answers_like_a_secret_service_and_records_calls) {
  FakeStore store;
  EXPECT_EQ(
      store.get("s", "a"),
      std::unexpected(Error{Error::Kind::not_found, "No matching entry found in secure storage"}));
  ASSERT_TRUE(store.set("s", "a", "v").has_value());
  EXPECT_EQ(store.get("s", "a"), "v");
  EXPECT_TRUE(store.remove("s", "a").has_value());
  EXPECT_EQ(store.remove("s", "a").error().kind, Error::Kind::not_found);
  // Calls that found nothing are recorded too, such as the first get and the second remove. A
  // record holds the operation and its two names, not the value passed to set().
  const std::vector<Call> expected = {{"get", "s", "a"},
                                      {"set", "s", "a"},
                                      {"get", "s", "a"},
                                      {"remove", "s", "a"},
                                      {"remove", "s", "a"}};
  EXPECT_EQ(store.calls(), expected);
  EXPECT_EQ(store.count("remove"), 2U);
}

}  // namespace

namespace {

TEST(fake_store, fails_the_next_call_of_one_operation) {
  using platform::secrets::Error;
  using platform::secrets::fake::FailMode;
  using platform::secrets::fake::FakeStore;
  const Error refused{Error::Kind::failure, "Platform secure storage failure: refused"};
  for (const FailMode mode : {FailMode::once, FailMode::from_then_on}) {
    FakeStore store;
    store.fail_operation("set", refused, mode);
    // The store is empty, so not_found is its normal answer and shows that a failure planned for
    // "set" leaves other operations alone.
    EXPECT_EQ(store.get("s", "a").error().kind, Error::Kind::not_found);
    EXPECT_EQ(store.set("s", "a", "1"), std::unexpected(refused));
    // Still not_found: the refused set() must not have stored its value.
    EXPECT_EQ(store.remove("s", "a").error().kind, Error::Kind::not_found);
    // With `once` the failure is used up and this set() succeeds; with `from_then_on` it fails
    // again until stop_failing() is called.
    EXPECT_EQ(store.set("s", "a", "2").has_value(), mode == FailMode::once);
    store.stop_failing();
    EXPECT_TRUE(store.set("s", "a", "3").has_value());
  }
}

}  // namespace
