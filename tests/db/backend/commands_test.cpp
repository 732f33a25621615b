/*
 * Runs the lookup command's inner function on a private io_context with a client the test passes
 * in, so neither the router nor the process's client takes part. A loopback peer plays the back
 * end and answers each lookup with a fixed user, and the result is compared as JSON text. Failures
 * to build the client are passed in as an error value, with no network at all. The token source is
 * still process-wide, so the test that sets it also clears it.
 */
#include "db/backend/commands.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "core/async_test_support.h"
#include "core/json.h"
#include "core/loopback_peer.h"

namespace {

using db::backend::commands::CloudUserInfo;
using db::backend::commands::get_cloud_user_info_with;
using test_peer::LoopbackPeer;
using test_peer::PeerConnection;

boost::asio::awaitable<std::expected<std::string, backend_auth::AuthError>> signed_in() {
  co_return "tok";
}

// Takes the client as a Result, so a test can hand in a failed build and see its text come back
// unchanged. The coroutine is run to its end here, which lets the context be a local.
Result<std::string> cloud_user_info_json(
    Result<std::shared_ptr<const db::backend::BackendClient>> backend, std::string google_id) {
  boost::asio::io_context context;
  Result<CloudUserInfo> info = core::async::testing::run(
      context, get_cloud_user_info_with(std::move(backend), std::move(google_id)));
  if (!info.has_value()) return error(info.error());
  return core::json::write(*info);
}

TEST(get_cloud_user_info, answers_the_user_with_keys_in_alphabetical_order) {
  struct Case {
    std::string user;
    std::string answer;
  };
  // display_name comes back as name, and a missing avatar_url is written as null instead of being
  // left out. An empty name stays an empty string.
  const Case cases[] = {
      {R"({"id":"u-1","email":"a@b.test","display_name":"Ann","avatar_url":"https://i/a.png",)"
       R"("is_active":true})",
       R"({"user":{"avatar_url":"https://i/a.png","email":"a@b.test","id":"u-1",)"
       R"("is_active":true,"name":"Ann"}})"},
      {R"({"id":"u-2","email":"c@d.test","display_name":"","is_active":false})",
       R"({"user":{"avatar_url":null,"email":"c@d.test","id":"u-2","is_active":false,"name":""}})"},
  };
  db::backend::set_token_source(&signed_in);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Each case gets its own peer, which reads the request before it writes the reply.
    LoopbackPeer peer([&c](PeerConnection& connection) {
      connection.read_request();
      connection.write(test_peer::response(200, "OK", c.user));
    });
    EXPECT_EQ(
        cloud_user_info_json(db::backend::BackendClient::create({.base_url = peer.url("")}), "g"),
        c.answer);
  }
  db::backend::set_token_source(nullptr);
}

TEST(get_cloud_user_info, a_client_that_could_not_be_built_fails_with_its_text) {
  EXPECT_EQ(cloud_user_info_json(error("Failed to build HTTP client: out of memory"), "g"),
            error("Failed to build HTTP client: out of memory"));
}

TEST(get_backend_url, answers_the_client_s_base_url_or_the_client_s_error) {
  auto built = db::backend::BackendClient::create({.base_url = "http://127.0.0.1:8787/api-root"});
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(db::backend::commands::get_backend_url_with(*built), "http://127.0.0.1:8787/api-root");
  EXPECT_EQ(db::backend::commands::get_backend_url_with(
                error("Failed to build HTTP client: out of memory")),
            error("Failed to build HTTP client: out of memory"));
  // The process's client is built once: every call answers the same.
  EXPECT_EQ(db::backend::commands::get_backend_url(), db::backend::commands::get_backend_url());
}

}  // namespace
