/*
 * Makes a blocking accept that can be interrupted: an asynchronous accept is started, and its
 * io_context is run on the calling thread in short slices with the stop token and the clock
 * checked in between. adopt() comes first, as it creates the acceptor next() works on. next() can
 * be called again after a connection, but once it reports an end the acceptor is closed.
 */
#include "auth/detail/loopback_accept.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <chrono>
#include <optional>
#include <utility>

#include "logging/logging.h"

namespace auth::server::detail {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

// The longest real wait between two looks at the clock and the stop request.
constexpr milliseconds slice{50};

}  // namespace

// A failed accept writes nothing here. The limit is cut to whole seconds, so 90500 ms is logged as
// 90s.
void log_end(std::string_view label, const AcceptEnd& end, std::chrono::milliseconds limit) {
  if (end.kind == AcceptEnd::Kind::stopped) {
    logging::write("[auth::server] {}: stopped", label);
  } else if (end.kind == AcceptEnd::Kind::deadline) {
    logging::write("[auth::server] {}: timed out after {}s", label,
                   std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  }
}

// The io_context lives on the heap because the acceptor keeps a reference to it: its address must
// hold when a LoopbackAcceptor is moved, as adopt() does on return.
LoopbackAcceptor::LoopbackAcceptor(const core::clock::Clock& clock, core::clock::MonoTime deadline,
                                   std::stop_token stop)
    : io_(std::make_unique<asio::io_context>(1)),
      clock_(&clock),
      deadline_(deadline),
      stop_(std::move(stop)) {}

std::expected<LoopbackAcceptor, std::string> LoopbackAcceptor::adopt(
    Listener listener, const core::clock::Clock& clock, core::clock::MonoTime deadline,
    std::stop_token stop) {
  LoopbackAcceptor acceptor(clock, deadline, std::move(stop));
  acceptor.acceptor_ = std::make_unique<tcp::acceptor>(*acceptor.io_);
  boost::system::error_code ec;
  acceptor.acceptor_->assign(tcp::v4(), listener.fd.get(), ec);
  // On failure the descriptor still belongs to `listener`, which is why release() comes only after
  // this check.
  if (ec) return std::unexpected(ec.message());
  (void)listener.fd.release();  // the acceptor owns it now
  return acceptor;
}

void LoopbackAcceptor::close() {
  if (acceptor_ == nullptr) return;
  boost::system::error_code ignored;
  acceptor_->close(ignored);
}

std::expected<Accepted, AcceptEnd> LoopbackAcceptor::next() {
  std::optional<boost::system::error_code> done;
  tcp::socket socket(*io_);
  tcp::endpoint peer;
  acceptor_->async_accept(socket, peer, [&done](boost::system::error_code ec) { done = ec; });
  std::optional<AcceptEnd> end;
  for (;;) {
    // Checked before the deadline, so a wait that is both stopped and overdue ends as stopped.
    if (stop_.stop_requested()) {
      end = AcceptEnd{AcceptEnd::Kind::stopped, {}};
      break;
    }
    const core::clock::MonoTime now = clock_->monotonic_now();
    if (now >= deadline_) {
      end = AcceptEnd{AcceptEnd::Kind::deadline, {}};
      break;
    }
    // Rounded up, so that a last 0.3 ms waits 1 ms instead of spinning on 0. With 120 ms left the
    // slice limits the run to 50.
    const milliseconds left = std::chrono::ceil<milliseconds>(deadline_ - now);
    // An io_context that ran out of work stays stopped, and run_for() would then return at once
    // without this.
    io_->restart();
    io_->run_for(std::clamp(left, milliseconds{0}, slice));
    if (!done.has_value()) continue;
    const boost::system::error_code ec = *done;
    if (!ec) {
      // Not handed to programs started while the connection is open.
      (void)::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      Accepted accepted{core::UniqueFd(socket.release()),
                        fmt::format("{}:{}", peer.address().to_string(), peer.port())};
      return accepted;
    }
    // A peer that left before it was taken: accept the next one.
    if (ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
        ec == asio::error::would_block || ec == asio::error::try_again) {
      // An accept completes only once, so `done` is cleared and a new one started on the still
      // unused socket.
      done.reset();
      acceptor_->async_accept(socket, peer, [&done](boost::system::error_code e) { done = e; });
      continue;
    }
    end = AcceptEnd{AcceptEnd::Kind::failed, ec.message()};
    break;
  }
  // The pending accept refers to this frame: let it finish before leaving.
  close();
  // Closing cancels the accept, but its handler, which writes to `done`, still has to run. run()
  // returns when no work is left, at once if the accept had already failed.
  io_->restart();
  io_->run();
  return std::unexpected(std::move(*end));
}

}  // namespace auth::server::detail
