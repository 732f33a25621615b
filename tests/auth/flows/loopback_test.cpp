/*
 * Checks that a loopback listener comes up on the wanted port, or on another when that one is
 * taken, and that the bound socket then serves a sign-in callback. Most port numbers are found at
 * run time by binding port 0 and reading back the result. In the last test the listener moves into
 * a waiting thread while curl plays the browser, so the port is held from the bind until the
 * answer.
 */
#include "auth/flows/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <string>
#include <vector>

#include "auth/flows/website_redirect.h"
#include "auth/server.h"
#include "auth/support/log_capture.h"
#include "core/env.h"
#include "core/unique_fd.h"
#include "support/files.h"

namespace {

using auth::flows::oauth::bind_loopback_port;

// A listening socket is enough for success: the kernel completes the handshake from the backlog,
// so nobody has to call accept.
bool accepts_connections(std::uint16_t port) {
  core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A port that was free a moment ago.
std::uint16_t free_port() {
  // Port 0 lets the kernel choose. The probe ends with this function, which gives the number back
  // for the caller to bind; a failed probe is recorded and yields 0.
  Result<auth::server::Listener> probe = auth::server::bind_loopback(0);
  EXPECT_TRUE(probe.has_value());
  return probe.has_value() ? probe->port : 0;
}

TEST(bind_loopback_port, preferred_port_when_free_and_kept_bound) {
  const std::uint16_t wanted = free_port();
  const std::size_t from = log_test::mark();
  Result<auth::server::Listener> listener = bind_loopback_port(wanted);
  ASSERT_TRUE(listener.has_value()) << listener.error();
  EXPECT_EQ(listener->port, wanted);
  EXPECT_EQ(log_test::messages_since(from, "[auth]"), std::vector<std::string>{});
  // Bound and listening: nobody else can take the port before the wait.
  EXPECT_TRUE(accepts_connections(wanted));
  // The first listener is still alive here, so a second bind to its port must fail.
  EXPECT_EQ(auth::server::bind_loopback(wanted), error("Address already in use"));
}

TEST(bind_loopback_port, taken_port_falls_back_to_a_free_one) {
  // The holder has to live to the end of the test, or the port would stop being taken.
  Result<auth::server::Listener> holder = auth::server::bind_loopback(0);
  ASSERT_TRUE(holder.has_value());
  const std::size_t from = log_test::mark();
  Result<auth::server::Listener> listener = bind_loopback_port(holder->port);
  ASSERT_TRUE(listener.has_value()) << listener.error();
  EXPECT_NE(listener->port, holder->port);
  EXPECT_NE(listener->port, 0);
  EXPECT_TRUE(accepts_connections(listener->port));
  EXPECT_EQ(log_test::messages_since(from, "[auth]"),
            std::vector<std::string>{"[auth] DEFAULT_PORT " + std::to_string(holder->port) +
                                     " unavailable (Address already in use), falling back to "
                                     "ephemeral port"});
}

TEST(bind_loopback_port, default_port_or_a_free_one) {
  EXPECT_EQ(auth::flows::oauth::DEFAULT_PORT, 7878);
  // Other programs may hold 7878 here; either way a listening port comes back.
  Result<auth::server::Listener> listener = bind_loopback_port();
  ASSERT_TRUE(listener.has_value()) << listener.error();
  EXPECT_NE(listener->port, 0);
  EXPECT_TRUE(accepts_connections(listener->port));
}

TEST(bind_loopback_port, bound_listener_serves_the_callback) {
  Result<auth::server::Listener> listener = bind_loopback_port(free_port());
  ASSERT_TRUE(listener.has_value()) << listener.error();
  const std::uint16_t port = listener->port;
  const core::env::FakeEnv env{{"WEBSITE_URL", "http://localhost:3000/"}};
  const std::string landing = auth::flows::oauth::get_post_auth_website_redirect_url(env);
  std::stop_source stop;
  // The listener is moved into the thread, which is why the port was copied first. `landing` and
  // `stop` are captured by reference; the future is declared after them, so its blocking
  // destructor runs before they go.
  auto code = std::async(std::launch::async, [&, l = std::move(*listener)]() mutable {
    return auth::server::wait_for_code(std::move(l), landing, "st8", {.stop = stop.get_token()});
  });
  // The socket already listens, so curl may connect before the wait starts. The code `4%2F0Ab`
  // must come back decoded as `4/0Ab`.
  const std::string answer = test_support::command_output(
      "curl -si --max-time 20 'http://127.0.0.1:" + std::to_string(port) +
      "/?code=4%2F0Ab&state=st8'");
  stop.request_stop();  // only matters when the callback failed
  EXPECT_EQ(answer,
            "HTTP/1.1 302 Found\r\nLocation: "
            "http://localhost:3000/open-app?open=brisvale%3A%2F%2Fauth-complete&source=oauth\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(code.get(), "4/0Ab");
}

}  // namespace
