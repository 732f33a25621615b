// Many database commands at once for a user whose database key is not stored:
// every open blocks its blocking-pool thread on the back-end key fetch (a real
// fetch from the devserver stand-in), and none may wait for a job queued behind
// the others.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "auth/support/stand_in.h"
#include "auth/token/storage.h"
#include "backend_auth/db_key.h"
#include "core/blocking_pool.h"
#include "core/runtime.h"
#include "db/user_db/connection.h"
#include "db/user_db/user_db_fixture.h"

namespace {

namespace connection = db::user_db::connection;

boost::asio::awaitable<Result<std::string>> fetch_from_stand_in(std::string /*uid*/,
                                                                db::user_db::host::KeyFetch mode) {
  backend_auth::AuthResult<std::string> key;
  if (mode == db::user_db::host::KeyFetch::backend_only) {
    key = co_await backend_auth::fetch_db_key();
  } else {
    key = co_await backend_auth::get_db_key();
  }
  if (!key.has_value()) co_return error(key.error().display());
  co_return std::move(*key);
}

boost::asio::awaitable<Result<bool>> one_command(
    std::shared_ptr<const db::user_db::host::Host> host) {
  auto open = [host]() -> Result<bool> {
    Result<connection::OpenDb> db = connection::prepare_and_open(*host);
    if (!db.has_value()) return error(db.error());
    return true;
  };
  co_return co_await core::async::run_blocking(std::move(open));
}

TEST(db_key_fetch, thirty_two_commands_with_no_stored_key_all_open) {
  stand_in::StandIn env;
  env.store(env.signed_in());
  ASSERT_EQ(auth::token::storage::load_db_key(stand_in::user_id), std::nullopt);

  user_db_test::FakeHost fake;
  fake.sign_in(std::string(stand_in::user_id), "");
  db::user_db::host::Host host = fake.host();
  host.stored_key = [](std::string_view uid) { return auth::token::storage::load_db_key(uid); };
  host.fetch_key = &fetch_from_stand_in;
  host.may_wait_for_runtime = [] { return db::user_db::host::on_blocking_worker(); };
  host.runtime = &env.runtime();
  const auto shared = std::make_shared<const db::user_db::host::Host>(host);

  const std::size_t commands = 32;
  ASSERT_GE(commands, 2 * core::async::blocking_pool().thread_count());
  std::vector<core::async::JoinHandle<Result<bool>>> running;
  for (std::size_t i = 0; i < commands; ++i)
    running.push_back(env.runtime().spawn(one_command(shared)));

  // A stall would never end: give up loudly instead of hanging the suite.
  std::atomic<bool> finished{false};
  std::thread watchdog([&finished] {
    for (int i = 0; i < 1200 && !finished.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!finished.load()) {
      std::fputs("database commands stalled on the key fetch\n", stderr);
      std::abort();
    }
  });
  for (auto& command : running) {
    Result<Result<bool>> done = command.wait();
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(done->has_value()) << done->error();
  }
  finished = true;
  watchdog.join();
  // The fetched key was kept for the next open.
  EXPECT_EQ(auth::token::storage::load_db_key(stand_in::user_id),
            env.server().db_key(stand_in::user_id));
}

}  // namespace
