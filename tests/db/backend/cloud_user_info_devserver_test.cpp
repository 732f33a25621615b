// get_cloud_user_info as the interface calls it: through a router table, on the
// process's back-end client, against the devserver stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "core/runtime.h"
#include "db/backend/backend.h"
#include "db/backend/commands.h"
#include "devserver/devserver.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "process_stand_in.h"
#include "slow_call/record_reader.h"
#include "speaker/microphone/types.h"

namespace {

namespace ipc_command = ipc;

// The one row reads its argument from the payload key googleId and hands it to the command, so the
// tests cover the argument reading as well as the HTTP call.
struct Commands {
  static constexpr auto rows = std::tuple{
      ipc_command::async<"get_cloud_user_info", &db::backend::commands::get_cloud_user_info>(
          ipc_command::key("googleId")),
  };
};

constexpr std::string_view lookup_path = "/api/users/by-google/dev-google-1";

boost::asio::awaitable<std::expected<std::string, backend_auth::AuthError>> dev_token() {
  co_return "dev-access-token";
}

class GetCloudUserInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!speaker::microphone::types::dev_build()) {
      GTEST_SKIP() << "only a development build honours BACKEND_URL";
    }
    server_ = &backend_test::process_stand_in();
    runtime_.start();
    handler_ = ipc::router::make_invoke_handler_for<Commands>(
        {.runtime = &runtime_, .persistence_log = &records_.log()});
  }
  // The token source is process-wide. Clearing it puts the next test back to signed out, which
  // without_a_stored_sign_in_nothing_is_sent relies on.
  void TearDown() override { db::backend::set_token_source(nullptr); }

  // Blocks until the command has answered. The text starts with "json " for a value and "reject "
  // for an error.
  std::string call(std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call("get_cloud_user_info", std::move(payload)), reply));
    return reply->wait();
  }
  std::size_t lookups() const { return server_->requests_for(lookup_path).size(); }

  // Members are destroyed in reverse order, so handler_ goes before the runtime and the log it
  // points to.
  devserver::Server* server_ = nullptr;
  slow_call_test::RecordedLog records_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
  platform::desktop::InvokeHandler handler_;
};

TEST_F(GetCloudUserInfo, returns_the_back_ends_user) {
  db::backend::set_token_source(&dev_token);
  EXPECT_EQ(call(R"({"googleId":"dev-google-1"})"),
            R"(json {"user":{"avatar_url":null,"email":"dev@brisvale.test","id":"dev-user-1",)"
            R"("is_active":true,"name":"Dev User"}})");
  const auto seen = server_->requests_for(lookup_path);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().method, "GET");
  EXPECT_EQ(seen.back().header("authorization"), "Bearer dev-access-token");
}

TEST_F(GetCloudUserInfo, a_failing_back_end_gives_the_status_text) {
  db::backend::set_token_source(&dev_token);
  // The scripted 500 answers the first call only; the second asks for another id, whose path has
  // nothing queued. The error body does not reach the caller.
  server_->queue("GET", std::string(lookup_path),
                 {.status = 500, .body = R"({"error":"database down"})"});
  EXPECT_EQ(call(R"({"googleId":"dev-google-1"})"), "reject API error: 500 Internal Server Error");
  EXPECT_EQ(call(R"({"googleId":"nobody-knows-this-id"})"), "reject API error: 404 Not Found");
}

TEST_F(GetCloudUserInfo, without_a_stored_sign_in_nothing_is_sent) {
  const std::size_t before = lookups();
  EXPECT_EQ(call(R"({"googleId":"dev-google-1"})"), "reject [AUTH_401] not logged in");
  EXPECT_EQ(lookups(), before);
}

TEST_F(GetCloudUserInfo, the_argument_is_read_under_its_camel_case_key) {
  db::backend::set_token_source(&dev_token);
  // A token is set, so an unchanged count shows that the bad argument stopped the request, not a
  // missing sign-in.
  const std::size_t before = lookups();
  EXPECT_EQ(call(R"({"google_id":"dev-google-1"})"),
            "reject command get_cloud_user_info missing required key googleId");
  EXPECT_EQ(call(R"({"googleId":7})"),
            "reject invalid args `googleId` for command `get_cloud_user_info`: invalid type: "
            "integer `7`, expected a string");
  EXPECT_EQ(lookups(), before);
}

}  // namespace
