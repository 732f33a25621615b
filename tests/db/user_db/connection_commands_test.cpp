/*
 * Runs three connection commands against a fake host, first with nobody signed in and then with a
 * user. The fixture starts a one-thread runtime, and each command is waited for before the next
 * check.
 */
#include "db/user_db/connection_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/runtime.h"
#include "user_db_fixture.h"

namespace {

namespace commands = db::user_db::connection_commands;

class connection_commands : public ::testing::Test {
 protected:
  void SetUp() override { runtime_.start(); }

  // The shared_ptr has an empty owner, so it points at the host without keeping it alive; fake_
  // must outlast every command.
  std::shared_ptr<const db::user_db::host::Host> host() {
    return {std::shared_ptr<const db::user_db::host::Host>(), &fake_.host()};
  }
  // Blocks the test thread until the coroutine has finished, so the runtime has to be started
  // first.
  template <class T>
  auto run(boost::asio::awaitable<T> task) {
    return runtime_.spawn(std::move(task)).wait();
  }

  user_db_test::FakeHost fake_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 1}};
};

TEST_F(connection_commands, answer_for_the_signed_in_user_and_refuse_without_one) {
  // Nobody signed in: every command answers the sign-in check's text.
  EXPECT_EQ(run(commands::ensure_user_brisvale_db_with(host())).error(), "Unauthorized");
  EXPECT_FALSE(run(commands::db_check_writable_with(host())).has_value());
  EXPECT_FALSE(run(commands::warm_user_read_conn_with(host())).has_value());

  fake_.sign_in("user-1", std::string(64, 'a'));
  // The user id becomes the folder name in the database path.
  EXPECT_EQ(run(commands::ensure_user_brisvale_db_with(host())),
            Result<std::string>("sqlite:profiles/user-1/brisvale.db"));
  EXPECT_TRUE(run(commands::db_check_writable_with(host())).has_value());
  EXPECT_TRUE(run(commands::warm_user_read_conn_with(host())).has_value());
}

}  // namespace
