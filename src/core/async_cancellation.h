// A cancellation token: one flag that any thread may raise once, observed by
// polling, by awaiting, by callbacks and by child tokens.
//
//   core::async::CancellationToken meeting;                 // a root
//   core::async::CancellationToken upload = meeting.child();
//   auto registration = upload.on_cancel([&] { curl_abort(handle); });
//   co_await upload.cancelled();                            // until cancelled
//   meeting.cancel();               // elsewhere, any thread: cancels `upload` too
//
// States: a token is live until cancel() is called on it or on an ancestor, and
// cancelled from then on; nothing moves it back.
// cancel(): idempotent, callable from any thread, never waits for anything but
// this token's own callbacks. The first call runs the token's callbacks on the
// calling thread, one at a time in the order they were registered, then
// cancels the children the same way; later calls return at once, possibly
// before those callbacks have finished.
// Callbacks: each runs exactly once, or never when its registration is reset
// first. Registered on a token that is already cancelled, it runs at once on
// the registering thread (and on_cancel() returns an empty registration). A
// callback must not throw: a throw terminates the process.
// Resetting or destroying a CancelRegistration deregisters the callback; when
// the callback is running on another thread at that moment, the reset waits for
// it to return, so whatever it captured may be destroyed right after. Hazard:
// that wait deadlocks when the running callback itself waits for the thread
// that resets it.
// Children: child() makes a token that is cancelled with this one (or at once,
// when this one is already cancelled); cancelling a child leaves its parent
// alone. A parent holds its children weakly.
// Awaiting: cancelled() completes on the awaiting coroutine's own executor once
// the token is cancelled (at once when it already is). The wait itself can be
// cancelled through the caller's cancellation slot (it then throws
// operation_aborted). To stop an operation when a token fires, race it against
// cancelled() on the coroutine's strand, e.g. with Asio's awaitable operators.
// Ownership: CancellationToken is a handle; copies share one token, which lives
// while a handle, a registration or a wait in progress refers to it.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>

namespace core::async {

namespace detail {
struct CancelState;
}

// Keeps one on_cancel() callback registered until reset or destroyed.
class [[nodiscard]] CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration();

  // Deregisters the callback (see the header comment for a running one).
  void reset();

 private:
  friend class CancellationToken;
  CancelRegistration(std::shared_ptr<detail::CancelState> state, std::uint64_t id);

  std::shared_ptr<detail::CancelState> state_;
  std::uint64_t id_ = 0;
};

class CancellationToken {
 public:
  // A new root token, not cancelled.
  CancellationToken();

  // A token cancelled whenever this one is.
  CancellationToken child() const;

  void cancel() const;
  bool is_cancelled() const;

  // Completes once the token is cancelled.
  boost::asio::awaitable<void> cancelled() const;

  CancelRegistration on_cancel(std::function<void()> callback) const;

 private:
  explicit CancellationToken(std::shared_ptr<detail::CancelState> state);

  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace core::async
