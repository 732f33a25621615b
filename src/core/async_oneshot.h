// Oneshot: one value from one sender to one receiver, across threads.
//
//   auto [tx, rx] = core::async::make_oneshot<int>();
//   worker_thread_hands_over(std::move(tx));       // later: tx.send(42)
//   std::optional<int> v = co_await rx.receive();  // 42, or nullopt
//
// The sender may live on any thread; send() never blocks. A sender destroyed
// without sending closes the oneshot: the receiver gets std::nullopt. A send
// after the receiver is gone is harmless (the value is dropped, send() answers
// false). receive() resumes on the awaiting coroutine's own executor; it can be
// cancelled through the caller's cancellation slot (it then throws
// operation_aborted and a value sent later stays for the next receive()).
// wait() blocks the calling thread instead: never call it on a thread that the
// sender needs in order to send (such as the only thread of the sender's
// io_context).
//
// One receive at a time: receive() and wait() must not overlap. After the value
// was taken, both answer std::nullopt.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/detail/async_parked.h"

namespace core::async {

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;

namespace detail {

template <class T>
struct OneshotState {
  std::mutex mutex;
  std::condition_variable ready;     // signalled when value is set or the sender ends
  std::optional<T> value;            // guarded by mutex
  bool sender_done = false;          // guarded by mutex: sent, or sender destroyed
  bool receiver_gone = false;        // guarded by mutex
  std::shared_ptr<ParkedOp> waiter;  // guarded by mutex: the receive() in progress

  // Ends the sending side. Returns whether `v` was stored for the receiver.
  bool finish_sending(std::optional<T> v) {
    std::lock_guard lock(mutex);
    if (sender_done) return false;
    sender_done = true;
    const bool stored = v.has_value() && (!receiver_gone || waiter != nullptr);
    if (stored) value = std::move(v);
    if (waiter != nullptr) waiter->wake();
    ready.notify_all();
    return stored;
  }
};

template <class T>
boost::asio::awaitable<std::optional<T>> receive_oneshot(std::shared_ptr<OneshotState<T>> state) {
  auto take = [&state]() -> std::optional<T> {
    std::optional<T> taken = std::move(state->value);
    state->value.reset();
    return taken;
  };
  auto op = std::make_shared<ParkedOp>();
  {
    std::lock_guard lock(state->mutex);
    if (state->value.has_value() || state->sender_done) co_return take();
    assert(state->waiter == nullptr && "overlapping receives on one oneshot");
    state->waiter = op;
  }
  try {
    co_await park(op);
  } catch (...) {
    if (!op->withdraw()) {
      std::lock_guard lock(state->mutex);
      if (state->waiter == op) state->waiter.reset();
      throw;
    }
  }
  std::lock_guard lock(state->mutex);
  if (state->waiter == op) state->waiter.reset();
  co_return take();
}

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  OneshotSender& operator=(const OneshotSender&) = delete;
  ~OneshotSender() { close(); }

  // Delivers `value` and wakes the receiver. Returns false, dropping the value,
  // when a value was already sent or the receiver is gone.
  bool send(T value) {
    return state_ != nullptr && state_->finish_sending(std::optional<T>(std::move(value)));
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  void close() {
    if (state_ != nullptr) state_->finish_sending(std::nullopt);
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      leave();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneshotReceiver(const OneshotReceiver&) = delete;
  OneshotReceiver& operator=(const OneshotReceiver&) = delete;
  ~OneshotReceiver() { leave(); }

  // The value, or std::nullopt when the sender ended without sending. The
  // returned awaitable shares the oneshot, so it may outlive this receiver.
  boost::asio::awaitable<std::optional<T>> receive() { return detail::receive_oneshot(state_); }

  // Blocks the calling thread until the value arrives or the sender ends.
  std::optional<T> wait() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [this] { return state_->value.has_value() || state_->sender_done; });
    std::optional<T> taken = std::move(state_->value);
    state_->value.reset();
    return taken;
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  void leave() {
    if (state_ == nullptr) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    // A receive() still in progress keeps its claim on the value.
    if (state_->waiter == nullptr) state_->value.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

// A connected sender and receiver.
template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  static_assert(!std::is_void_v<T> && !std::is_reference_v<T>, "oneshot carries a value");
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace core::async
