#include "core/async_mutex.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <deque>
#include <mutex>
#include <utility>

#include "core/detail/async_parked.h"

namespace core::async {

// One queued lock() call. When unlock() hands the lock over, the op is
// `granted`; the waiting coroutine `claims` it when it resumes. If the waiter's
// frame is destroyed in between (its context shut down before the resumption
// ran), the last reference to the op goes with it and the destructor passes
// the lock on, so a lost hand-over never leaves the mutex locked.
struct Mutex::LockOp final : detail::ParkedOp {
  explicit LockOp(Mutex* m) : owner(m) {}
  ~LockOp() override {
    if (granted.load(std::memory_order_acquire) && !claimed) owner->unlock();
  }

  Mutex* const owner;
  std::atomic<bool> granted = false;  // set by unlock() after its wake() won
  bool claimed = false;               // the waiting coroutine's own field
};

struct Mutex::Impl {
  std::mutex mutex;
  // True from a lock until the unlock that finds no live waiter; while a
  // hand-over is in flight it stays true, which keeps try_lock() and new
  // lock() calls from overtaking.
  bool locked = false;                          // guarded by mutex
  std::deque<std::shared_ptr<LockOp>> waiters;  // guarded by mutex; oldest first
};

Mutex::Guard::Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}

Mutex::Guard& Mutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

Mutex::Guard::~Guard() { unlock(); }

void Mutex::Guard::unlock() {
  if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
}

Mutex::Mutex() : impl_(std::make_unique<Impl>()) {}

Mutex::~Mutex() {
  std::lock_guard lock(impl_->mutex);
  assert(!impl_->locked && "Mutex destroyed while locked");
}

boost::asio::awaitable<Mutex::Guard> Mutex::lock() {
  auto op = std::make_shared<LockOp>(this);
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->locked) {
      impl_->locked = true;
      co_return Guard(this);
    }
    impl_->waiters.push_back(op);
  }
  try {
    co_await detail::park(op);
  } catch (...) {
    if (!op->withdraw()) {
      std::lock_guard lock(impl_->mutex);
      std::erase(impl_->waiters, op);
      throw;
    }
  }
  op->claimed = true;
  co_return Guard(this);
}

std::optional<Mutex::Guard> Mutex::try_lock() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->locked) return std::nullopt;
  impl_->locked = true;
  return Guard(this);
}

void Mutex::unlock() {
  // Ops are released after the lock: the last reference to a granted op whose
  // frame is already gone passes the lock on again (see LockOp).
  std::deque<std::shared_ptr<LockOp>> released;
  std::lock_guard lock(impl_->mutex);
  assert(impl_->locked);
  while (!impl_->waiters.empty()) {
    released.push_back(std::move(impl_->waiters.front()));
    impl_->waiters.pop_front();
    LockOp& next = *released.back();
    // A won wake() transfers ownership; a lost one was a cancelled or dropped
    // waiter.
    if (next.wake()) {
      next.granted.store(true, std::memory_order_release);
      return;
    }
  }
  impl_->locked = false;
}

}  // namespace core::async
