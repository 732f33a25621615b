// The accepting half of the loopback servers (auth/server.h, auth/browser_callback.h):
// the bound listener adopted by an Asio acceptor, waited on in slices of at most
// 50 ms, after each of which the wait's deadline (on its clock) and its stop
// request are checked again.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/server.h"
#include "core/clock.h"
#include "core/unique_fd.h"

namespace auth::server::detail {

// An accepted connection and its peer as "address:port".
struct Accepted {
  core::UniqueFd fd;
  std::string peer;
};

// Why no connection came.
struct AcceptEnd {
  enum class Kind : std::uint8_t { stopped, deadline, failed } kind = Kind::stopped;
  std::string text;  // failed: the system's error text
};

// Logs a wait that ended by a stop or at its deadline: "[auth::server] {label}:
// stopped" or "[auth::server] {label}: timed out after {limit}s".
void log_end(std::string_view label, const AcceptEnd& end, std::chrono::milliseconds limit);

class LoopbackAcceptor {
 public:
  // Fails with the system's error text when the listener cannot be adopted.
  static std::expected<LoopbackAcceptor, std::string> adopt(Listener listener,
                                                            const core::clock::Clock& clock,
                                                            core::clock::MonoTime deadline,
                                                            std::stop_token stop);
  LoopbackAcceptor(LoopbackAcceptor&&) = default;

  // The next connection, or why the wait ends. Closes the listener on every end.
  std::expected<Accepted, AcceptEnd> next();
  void close();

 private:
  LoopbackAcceptor(const core::clock::Clock& clock, core::clock::MonoTime deadline,
                   std::stop_token stop);

  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  const core::clock::Clock* clock_;
  core::clock::MonoTime deadline_;
  std::stop_token stop_;
};

}  // namespace auth::server::detail
