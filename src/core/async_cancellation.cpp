#include "core/async_cancellation.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/detail/async_parked.h"

namespace core::async {

namespace detail {

struct CancelState {
  std::mutex mutex;
  std::condition_variable callback_returned;  // with mutex: running_id went back to 0
  bool cancelled = false;                     // guarded by mutex
  std::uint64_t next_id = 1;                  // guarded by mutex
  // Registered callbacks by id; ids grow, so the map is in registration order.
  std::map<std::uint64_t, std::function<void()>> callbacks;  // guarded by mutex
  std::vector<std::weak_ptr<CancelState>> children;          // guarded by mutex
  std::size_t prune_children_at = 16;                        // guarded by mutex
  std::vector<std::shared_ptr<ParkedOp>> waiters;            // guarded by mutex
  std::uint64_t running_id = 0;    // guarded by mutex: the callback cancel() is running
  std::thread::id running_thread;  // guarded by mutex: where it runs
};

namespace {

void run_callback(std::function<void()>& callback) noexcept { callback(); }

void cancel_state(const std::shared_ptr<CancelState>& state) {
  std::vector<std::weak_ptr<CancelState>> children;
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled) return;
    state->cancelled = true;
    children.swap(state->children);
    for (const auto& waiter : state->waiters) waiter->wake();
    state->waiters.clear();
  }
  for (;;) {
    std::function<void()> callback;
    {
      std::lock_guard lock(state->mutex);
      if (state->callbacks.empty()) break;
      const auto first = state->callbacks.begin();
      state->running_id = first->first;
      state->running_thread = std::this_thread::get_id();
      callback = std::move(first->second);
      state->callbacks.erase(first);
    }
    run_callback(callback);
    callback = nullptr;
    {
      std::lock_guard lock(state->mutex);
      state->running_id = 0;
    }
    state->callback_returned.notify_all();
  }
  for (const auto& weak : children) {
    if (const auto child = weak.lock()) cancel_state(child);
  }
}

boost::asio::awaitable<void> wait_cancelled(std::shared_ptr<CancelState> state) {
  auto op = std::make_shared<ParkedOp>();
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled) co_return;
    state->waiters.push_back(op);
  }
  try {
    co_await park(op);
  } catch (...) {
    if (!op->withdraw()) {
      std::lock_guard lock(state->mutex);
      std::erase(state->waiters, op);
      throw;
    }
  }
}

}  // namespace
}  // namespace detail

CancelRegistration::CancelRegistration(std::shared_ptr<detail::CancelState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancelRegistration::~CancelRegistration() { reset(); }

void CancelRegistration::reset() {
  if (state_ == nullptr) return;
  const std::shared_ptr<detail::CancelState> state = std::move(state_);
  const std::uint64_t id = std::exchange(id_, 0);
  std::function<void()> removed;  // destroyed after the lock
  std::unique_lock lock(state->mutex);
  if (const auto it = state->callbacks.find(id); it != state->callbacks.end()) {
    removed = std::move(it->second);
    state->callbacks.erase(it);
    return;
  }
  // Already ran, or running now. A callback that resets its own registration
  // runs on this thread and must not wait for itself.
  if (state->running_id == id && state->running_thread != std::this_thread::get_id()) {
    state->callback_returned.wait(lock, [&] { return state->running_id != id; });
  }
}

CancellationToken::CancellationToken() : state_(std::make_shared<detail::CancelState>()) {}

CancellationToken::CancellationToken(std::shared_ptr<detail::CancelState> state)
    : state_(std::move(state)) {}

CancellationToken CancellationToken::child() const {
  auto child = std::make_shared<detail::CancelState>();
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) {
    child->cancelled = true;
  } else {
    auto& children = state_->children;
    // Children that are gone are pruned whenever the list has doubled since
    // the last pruning, which keeps a long-lived parent small at O(1)
    // amortised cost per child.
    if (children.size() >= state_->prune_children_at) {
      std::erase_if(children,
                    [](const std::weak_ptr<detail::CancelState>& weak) { return weak.expired(); });
      state_->prune_children_at = std::max<std::size_t>(16, children.size() * 2);
    }
    children.push_back(child);
  }
  return CancellationToken(std::move(child));
}

void CancellationToken::cancel() const { detail::cancel_state(state_); }

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

boost::asio::awaitable<void> CancellationToken::cancelled() const {
  return detail::wait_cancelled(state_);
}

CancelRegistration CancellationToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      const std::uint64_t id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(callback));
      return CancelRegistration(state_, id);
    }
  }
  detail::run_callback(callback);
  return CancelRegistration();
}

}  // namespace core::async
