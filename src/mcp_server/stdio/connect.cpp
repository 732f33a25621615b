/*
 * Opens a Unix-socket connection to the application, launching it when nobody listens there.
 * connect_or_start tries unix_connect once; if the application is absent, claim_launch decides
 * whether this caller launches it, and launcher and non-launcher alike then poll unix_connect.
 * Callers sharing a LaunchRecord thus share one launch within the debounce, while each polls
 * against a deadline of its own.
 */
#include "mcp_server/stdio/connect.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/socket_fd.h"

namespace mcp_server::stdio {
namespace {

namespace asio = boost::asio;
// Makes an awaited operation hand back its error code as a value instead of throwing it.
constexpr auto as_outcome = asio::as_tuple(asio::use_awaitable);

// Only these two kinds lead to a launch or to further polling; any other error ends
// connect_or_start at once.
bool is_absent(const IoError& error) {
  return error.kind == IoError::Kind::not_found || error.kind == IoError::Kind::connection_refused;
}

// Records a launch when none is recorded or the last one is more than the
// debounce ago; answers whether this caller is to launch.
bool claim_launch(LaunchRecord& record, const core::clock::Clock& clock) {
  const std::lock_guard lock(record.mutex);
  const core::clock::MonoTime now = clock.monotonic_now();
  // The boundary counts as too soon: after a launch at 100 s, a caller at exactly 145 s is refused
  // and one just past it launches.
  if (record.last.has_value() && now - *record.last <= launch_debounce) return false;
  record.last = now;
  return true;
}

}  // namespace

asio::awaitable<Connected> unix_connect(const std::string& path) {
  const auto executor = co_await asio::this_coro::executor;
  // sun_path holds the path and its terminating zero.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    co_return std::unexpected(io_err("path must be shorter than " +
                                     std::to_string(sizeof(sockaddr_un::sun_path)) + " bytes"));
  }
  // Close-on-exec from the start: the application this bridge may start must
  // not inherit the connections of other messages.
  std::expected<core::UniqueFd, std::error_code> opened = core::socket_fd::open_stream(AF_UNIX);
  if (!opened.has_value()) {
    co_return std::unexpected(from_system(
        boost::system::error_code(opened.error().value(), boost::system::system_category())));
  }
  Socket socket(executor);
  const asio::local::stream_protocol::endpoint endpoint(path);
  boost::system::error_code assigned;
  // The descriptor has one owner at a time: `opened` keeps it if assign fails, and gives it up
  // only after the socket has taken it.
  socket.assign(endpoint.protocol(), opened->get(), assigned);
  if (assigned) co_return std::unexpected(from_system(assigned));
  (void)opened->release();
  auto [failure] = co_await socket.async_connect(endpoint, as_outcome);
  if (failure) co_return std::unexpected(from_system(failure));
  co_return std::move(socket);
}

asio::awaitable<Connected> connect_or_start(const std::string& path, LaunchRecord& last_launch,
                                            const ConnectOptions& options,
                                            Diagnostics& diagnostics) {
  Connected first = co_await unix_connect(path);
  if (first.has_value() || !is_absent(first.error())) co_return first;

  if (claim_launch(last_launch, *options.clock)) {
    diagnostics.line(starting_line);
    Started started = options.start_app();
    if (!started.has_value()) co_return std::unexpected(std::move(started).error());
  }
  // Read after start_app has returned, so time spent launching does not shorten the polling.
  const core::clock::MonoTime deadline = options.clock->monotonic_now() + options.poll_limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    timer.expires_after(options.poll_interval);
    (void)co_await timer.async_wait(as_outcome);
    Connected next = co_await unix_connect(path);
    if (next.has_value() || !is_absent(next.error())) co_return next;
    // Checked after the attempt, so even a zero poll_limit gets one try after the wait, and a
    // timeout returns that last attempt's error.
    if (options.clock->monotonic_now() >= deadline) co_return next;
  }
}

}  // namespace mcp_server::stdio
