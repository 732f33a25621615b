// A bounded channel for coroutines: many senders, many receivers, a fixed
// number of buffered values.
//
//   core::async::Channel<Chunk> chunks(16);          // copies share one channel
//   // producer
//   if (co_await chunks.send(std::move(chunk)) == core::async::SendStatus::closed) co_return;
//   // consumer
//   while (std::optional<Chunk> c = co_await chunks.receive()) handle(*c);
//   // whoever owns the stream
//   chunks.close();
//
// Flow: send() waits while the buffer holds `capacity` values; try_send()
// answers `full` instead. Capacity 0 makes every send a hand-over to a waiting
// receiver. receive() waits while the buffer is empty.
// Order: values come out in the order they were accepted. Waiting senders are
// accepted, and waiting receivers served, first come first served.
// Close: close() is idempotent. Afterwards send()/try_send() answer `closed` and
// drop the value; senders that were waiting answer `closed` (their values are
// dropped); receivers first drain what is buffered, then get std::nullopt.
//
// Threads: every call may come from any thread; none blocks a thread. send() and
// receive() resume on the awaiting coroutine's own executor and can be
// cancelled through the caller's cancellation slot (deadline, token): they then
// throw operation_aborted, and a cancelled send() has not sent. When a value is
// handed over at the moment of cancellation the call completes normally
// instead, so no value is lost in between.
// Ownership: Channel is a handle; copies share the same channel, which lives
// while a handle or an operation in progress refers to it. A value handed to a
// receiver whose context shuts down before the receiver resumes is dropped with
// it.
#pragma once
#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/detail/async_parked.h"

namespace core::async {

enum class SendStatus {
  sent,    // the channel accepted the value
  full,    // try_send() only: no room and no waiting receiver; the value is untouched
  closed,  // the channel is closed; the value was dropped (try_send(): untouched)
};

namespace detail {

template <class T>
struct ChannelReceiveOp final : ParkedOp {
  std::optional<T> value;  // guarded by the channel's mutex; empty = closed
};

template <class T>
struct ChannelSendOp final : ParkedOp {
  std::optional<T> value;                  // guarded by the channel's mutex
  SendStatus status = SendStatus::closed;  // guarded by the channel's mutex
};

// Invariants (under `mutex`): live receivers wait only while `buffer` is
// empty; live senders wait only while `buffer` is full and no receiver waits.
// The queues may also hold ops whose waiters were cancelled; those are skipped.
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  const std::size_t capacity;
  std::mutex mutex;
  std::deque<T> buffer;                                        // guarded by mutex
  bool closed = false;                                         // guarded by mutex
  std::deque<std::shared_ptr<ChannelReceiveOp<T>>> receivers;  // guarded by mutex
  std::deque<std::shared_ptr<ChannelSendOp<T>>> senders;       // guarded by mutex

  // Places `value` with the oldest live receiver, or in the buffer when there
  // is room. Moves from `value` only when it returns true.
  bool offer_locked(T& value) {
    while (!receivers.empty()) {
      const auto op = std::move(receivers.front());
      receivers.pop_front();
      op->value.emplace(std::move(value));
      if (op->wake()) return true;
      value = std::move(*op->value);
      op->value.reset();
    }
    if (buffer.size() < capacity) {
      buffer.push_back(std::move(value));
      return true;
    }
    return false;
  }

  // Takes the value of the oldest live waiting sender and lets it go.
  std::optional<T> take_from_sender_locked() {
    while (!senders.empty()) {
      const auto op = std::move(senders.front());
      senders.pop_front();
      if (op->wake()) {
        op->status = SendStatus::sent;
        std::optional<T> taken = std::move(op->value);
        op->value.reset();
        return taken;
      }
    }
    return std::nullopt;
  }

  std::optional<T> receive_now_locked() {
    if (!buffer.empty()) {
      std::optional<T> taken(std::move(buffer.front()));
      buffer.pop_front();
      // Room now: the oldest waiting sender moves in behind.
      if (std::optional<T> next = take_from_sender_locked()) buffer.push_back(std::move(*next));
      return taken;
    }
    return take_from_sender_locked();
  }
};

template <class T>
boost::asio::awaitable<SendStatus> channel_send(std::shared_ptr<ChannelState<T>> state, T value) {
  auto op = std::make_shared<ChannelSendOp<T>>();
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) co_return SendStatus::closed;
    if (state->offer_locked(value)) co_return SendStatus::sent;
    op->value.emplace(std::move(value));
    state->senders.push_back(op);
  }
  try {
    co_await park(op);
  } catch (...) {
    if (!op->withdraw()) {
      std::lock_guard lock(state->mutex);
      std::erase(state->senders, op);
      throw;
    }
  }
  std::lock_guard lock(state->mutex);
  co_return op->status;
}

template <class T>
boost::asio::awaitable<std::optional<T>> channel_receive(std::shared_ptr<ChannelState<T>> state) {
  auto op = std::make_shared<ChannelReceiveOp<T>>();
  {
    std::lock_guard lock(state->mutex);
    if (std::optional<T> now = state->receive_now_locked()) co_return now;
    if (state->closed) co_return std::nullopt;
    state->receivers.push_back(op);
  }
  try {
    co_await park(op);
  } catch (...) {
    if (!op->withdraw()) {
      std::lock_guard lock(state->mutex);
      std::erase(state->receivers, op);
      throw;
    }
  }
  std::lock_guard lock(state->mutex);
  std::optional<T> taken = std::move(op->value);
  op->value.reset();
  co_return taken;
}

}  // namespace detail

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity)
      : state_(std::make_shared<detail::ChannelState<T>>(capacity)) {}

  // `sent` once the value is buffered or handed to a receiver (waits while
  // full), `closed` when the channel is or becomes closed first.
  boost::asio::awaitable<SendStatus> send(T value) const {
    return detail::channel_send(state_, std::move(value));
  }

  // Never waits. Moves from `value` only when it answers `sent`.
  SendStatus try_send(T&& value) const {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return SendStatus::closed;
    return state_->offer_locked(value) ? SendStatus::sent : SendStatus::full;
  }

  // The oldest value; waits while none is buffered. std::nullopt once the
  // channel is closed and drained.
  boost::asio::awaitable<std::optional<T>> receive() const {
    return detail::channel_receive(state_);
  }

  void close() const {
    std::deque<std::shared_ptr<detail::ChannelReceiveOp<T>>> receivers;
    std::deque<std::shared_ptr<detail::ChannelSendOp<T>>> senders;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return;
      state_->closed = true;
      receivers.swap(state_->receivers);
      senders.swap(state_->senders);
      for (const auto& op : receivers) op->wake();  // value stays empty: closed
      for (const auto& op : senders) op->wake();    // status stays `closed`
    }
    // The ops, and the values of refused senders, are released here, outside
    // the lock.
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

  std::size_t capacity() const { return state_->capacity; }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

}  // namespace core::async
