// The start-up command init_rag against the devserver stand-in: the signed-in
// user's database key comes from the back end (or its stored copy) and opens
// that user's store; a second call keeps the open store; without a sign-in the
// command fails with the key's error and opens nothing. Signing out through the
// application's teardown (as the setup hook wires it) closes the store and
// forgets the key. init_rag waits for the start-up gate, releases it when
// forced, and marks its start and end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/flows/account.h"
#include "auth/session/session_world.h"
#include "auth/support/stand_in.h"
#include "auth/token/storage.h"
#include "backend_auth/db_key.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "rag/commands/commands.h"
#include "rag/lifecycle.h"
#include "rag/repository.h"
#include "rag/seams.h"
#include "rag/storage.h"
#include "runtime/setup_hook.h"
#include "runtime/startup_gate.h"
#include "support/files.h"

namespace {

class InitRag : public ::testing::Test {
 protected:
  void SetUp() override {
    // A profile of its own: each test's stand-in hands out its own key.
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    rag::commands::reset_rag_state();
    // No key of an earlier test's stand-in stays cached.
    db::user_db::connection::invalidate_user_read_conn();
    signed_in_ = true;
    db::user_db::host::set_signed_in_source([this]() -> Result<std::string> {
      if (!signed_in_) return error("Unauthorized");
      return std::string(stand_in::user_id);
    });
    db::user_db::host::set_stored_key_source(
        [](std::string_view uid) { return auth::token::storage::load_db_key(uid); });
  }
  void TearDown() override {
    rag::seams::set_release_heavy_gate(nullptr);
    rag::seams::set_wait_heavy_gate(nullptr);
    rag::seams::set_mark_milestone(nullptr);
    rag::commands::reset_rag_state();
    db::user_db::connection::invalidate_user_read_conn();
  }

  test_support::TempDir dir_{"bv-init-rag"};
  bool signed_in_ = true;
};

TEST_F(InitRag, OpensTheSignedInUsersStoreWithTheBackEndsKey) {
  stand_in::StandIn env;
  env.store(env.signed_in());
  // The user's database exists, keyed with the back end's key, as after sign-in.
  const auto key = env.run(backend_auth::get_db_key());
  ASSERT_TRUE(key.has_value() && key->has_value());
  auto created = db::user_db::connection::prepare_and_open();
  ASSERT_TRUE(created.has_value()) << created.error();

  const auto first = env.run(rag::commands::init_rag(true));
  // The task's result and the command's answer are one Result.
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, "RAG system ready for current user");
  EXPECT_TRUE(rag::commands::rag_ready_for(stand_in::user_id));
  EXPECT_EQ(rag::storage::held_key_for(stand_in::user_id), **key);
  ASSERT_TRUE(rag::repository::store_conversation(
                  {.speaker_id = "S1", .text = "the launch moves to May", .meeting_id = "m"})
                  .has_value());

  // Again: the open store stays (no drop, so no new generation).
  const std::uint64_t generation = rag::storage::generation();
  const auto second = env.run(rag::commands::init_rag(false));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(rag::storage::generation(), generation);
  auto history = rag::repository::get_meeting_history("m", 10, std::nullopt);
  ASSERT_TRUE(history.has_value()) << history.error();
  EXPECT_EQ(history->size(), 1U);
}

TEST_F(InitRag, SignOutThroughTheApplicationsTeardownClosesTheStore) {
  session_test::World world;
  world.env.store(world.env.signed_in());
  const auto key = world.env.run(backend_auth::get_db_key());
  ASSERT_TRUE(key.has_value() && key->has_value());
  ASSERT_TRUE(db::user_db::connection::prepare_and_open().has_value());
  const auto opened = world.env.run(rag::commands::init_rag(true));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_TRUE(rag::storage::is_open());
  const std::uint64_t generation = rag::storage::generation();

  // The setup hook registers the retrieval's step of the sign-out teardown.
  ASSERT_TRUE(runtime::setup_hook::run({}).has_value());
  const auto signed_out =
      world.env.run(auth::flows::account::sign_out(world.desktop, world.manager, world.context()));
  ASSERT_TRUE(signed_out.has_value()) << signed_out.error();
  auth::flows::account::wait_for_logout_notices();
  EXPECT_FALSE(rag::storage::is_open());
  EXPECT_EQ(rag::storage::generation(), generation + 1);
  EXPECT_EQ(rag::storage::held_key_for(stand_in::user_id), std::nullopt);
}

TEST_F(InitRag, WithoutASignInNothingOpens) {
  stand_in::StandIn env;  // no stored sign-in record
  signed_in_ = false;
  const auto result = env.run(rag::commands::init_rag(true));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("RAG DB key unavailable: ")) << result.error();
  EXPECT_FALSE(rag::storage::is_open());
}

// The gate as start-up installs it, closed until something releases it, and
// the milestones each marked with whether the gate was open by then.
struct GateWorld {
  using Trigger = runtime::startup_gate::Trigger;
  runtime::startup_gate::HeavyWorkGate gate;
  std::mutex mutex;
  std::vector<std::string> events;  // guarded by mutex
  std::promise<void> waiting;

  GateWorld() {
    rag::seams::set_release_heavy_gate([this] {
      record("release");
      gate.release(Trigger::rag_needed);
    });
    rag::seams::set_wait_heavy_gate([this]() -> boost::asio::awaitable<void> {
      record("wait");
      waiting.set_value();
      co_await gate.wait();
    });
    rag::seams::set_mark_milestone(
        [this](const std::string& phase) { record(gate.released() ? phase : phase + " early"); });
  }
  void record(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
};

TEST_F(InitRag, WaitsForTheHeavyWorkGateAndMarksItsMilestones) {
  stand_in::StandIn env;
  env.store(env.signed_in());
  ASSERT_TRUE(env.run(backend_auth::get_db_key()).has_value());
  ASSERT_TRUE(db::user_db::connection::prepare_and_open().has_value());

  {
    // Not forced: nothing happens while the gate is closed.
    GateWorld world;
    auto running = env.runtime().spawn(rag::commands::init_rag(false));
    world.waiting.get_future().wait();
    EXPECT_EQ(world.seen(), (std::vector<std::string>{"wait"}));
    EXPECT_FALSE(rag::storage::is_open());
    world.gate.release(GateWorld::Trigger::meeting_detected);
    const auto done = running.wait();
    ASSERT_TRUE(done.has_value()) << done.error();
    // The store check releases the gate again with rag_needed (which the gate,
    // already open, ignores).
    EXPECT_EQ(world.seen(),
              (std::vector<std::string>{"wait", "init_rag_start", "release", "init_rag_end"}));
    EXPECT_EQ(world.gate.trigger(), GateWorld::Trigger::meeting_detected);
  }
  rag::commands::reset_rag_state();
  {
    // Forced: the command opens the gate itself before it waits.
    GateWorld world;
    const auto done = env.run(rag::commands::init_rag(true));
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(world.seen(), (std::vector<std::string>{"release", "wait", "init_rag_start",
                                                      "release", "init_rag_end"}));
    EXPECT_EQ(world.gate.trigger(), GateWorld::Trigger::rag_needed);
  }
  {
    // A failed start marks its end too.
    GateWorld world;
    signed_in_ = false;
    EXPECT_FALSE(env.run(rag::commands::init_rag(true)).has_value());
    const std::vector<std::string> seen = world.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "init_rag_end");
  }
}

}  // namespace
