// The two commands as the interface calls them, through a router table, on the
// process's own back-end client (BACKEND_URL at the devserver stand-in) wired by
// the start-up hook. One test: the process's client reads BACKEND_URL once.
#include "auth/session/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "auth/session/install.h"
#include "auth/state/app_state.h"
#include "auth/state/commands.h"
#include "backend_auth/db_key.h"
#include "core/runtime.h"
#include "db/backend/backend.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "session_world.h"
#include "slow_call/record_reader.h"
#include "speaker/microphone/types.h"

namespace {

namespace ipc_command = ipc;

struct Commands {
  static constexpr auto rows = std::tuple{
      ipc_command::sync<"get_app_state", &auth::state::commands::get_app_state>(
          ipc_command::injected),
      ipc_command::async<"get_current_user", &auth::session::commands::get_current_user>(
          ipc_command::injected, ipc_command::injected),
  };
};

std::string call(const platform::desktop::InvokeHandler& handler, std::string command) {
  auto reply = std::make_shared<router_test::FakeReply>();
  EXPECT_TRUE(handler(router_test::call(std::move(command), "{}"), reply));
  return reply->wait();
}

TEST(session_commands, answer_through_the_router_on_the_wired_back_end) {
  if (!speaker::microphone::types::dev_build()) {
    GTEST_SKIP() << "only a development build honours BACKEND_URL";
  }
  session_test::World world;
  ::setenv("BACKEND_URL", world.env.server().base_url().c_str(), 1);
  auth::session::install();
  ASSERT_TRUE(db::backend::backend().has_value());
  ASSERT_EQ((*db::backend::backend())->base_url(), world.env.server().base_url());

  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(std::shared_ptr<platform::desktop::Desktop>(world.desktop));
  slow_call_test::RecordedLog records;
  core::async::Runtime runtime({.threads = 2, .thread_name_prefix = "test-router"});
  runtime.start();
  const auto handler = ipc::router::make_invoke_handler_for<Commands>(
      {.states = states, .runtime = &runtime, .persistence_log = &records.log()});

  EXPECT_EQ(call(handler, "get_app_state"),
            "reject state() called before manage() for auth::state::AppStateManager");
  states->manage(world.manager);
  EXPECT_EQ(call(handler, "get_app_state"),
            R"(json {"state":"Loading","message":null,"last_verified_at":null})");
  EXPECT_EQ(call(handler, "get_current_user"), "json null");

  world.env.store(world.env.signed_in());
  EXPECT_EQ(call(handler, "get_current_user"),
            R"(json {"id":"dev-user-1","google_id":"","email":"dev@brisvale.test",)"
            R"("name":"Dev User","avatar_url":""})");
  const std::string state = call(handler, "get_app_state");
  EXPECT_TRUE(state.starts_with(R"(json {"state":"Online","message":null,"last_verified_at":)"))
      << state;

  // The wiring: bearer tokens and the key fetch go to the process's client.
  const Result<std::string> bearer = world.env.run(
      static_cast<const db::backend::BackendClient&>(**db::backend::backend()).access_token());
  EXPECT_EQ(bearer, *world.env.stored()->backend_access_token);
  const auto key = world.env.run(backend_auth::get_db_key());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, *world.env.server().db_key(stand_in::user_id));
  runtime.stop();
  runtime.join();
  // The fresh session started its background check and poll on the process's
  // runtime; end them as the application does at shutdown, before the statics
  // they use (the back-end client, the stand-in's server) are destroyed.
  core::async::runtime().stop();
  core::async::runtime().join();
}

}  // namespace
