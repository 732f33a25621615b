// A mutex for coroutines: lock() suspends the awaiting coroutine instead of
// blocking its thread, so a lock may be held across co_await.
//
//   core::async::Mutex mutex;
//   {
//     core::async::Mutex::Guard guard = co_await mutex.lock();
//     co_await write_settings();            // still held
//   }                                       // released here
//   if (auto guard = mutex.try_lock()) { ... }
//
// Order: strictly first come, first served. Waiters acquire in the order in
// which their lock() calls queued; unlock() hands the lock straight to the
// oldest waiter, so neither try_lock() nor a new lock() can overtake a queued
// one.
//
// Threads: every call may come from any thread. lock() resumes on the awaiting
// coroutine's own executor. It can be cancelled through the caller's
// cancellation slot (deadline, cancellation token): it then throws
// operation_aborted and leaves the queue; if the lock was handed over at the
// same moment, lock() completes normally instead, so the lock is never lost.
// Nothing here blocks a thread beyond a short internal critical section.
//
// Ownership: the Mutex must outlive every Guard and every lock() in progress.
// A Guard may be released on any thread. Not recursive: a coroutine that
// awaits lock() while holding the lock waits forever. When a waiter's context
// shuts down after the lock was handed to it but before it resumed, the lock
// passes on to the next waiter (or becomes free) instead of being lost.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

namespace core::async {

class Mutex {
 public:
  // Holds the lock until destroyed, moved from, or unlock()ed.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

    bool owns_lock() const { return mutex_ != nullptr; }
    // Releases early; does nothing when the guard owns nothing.
    void unlock();

   private:
    friend class Mutex;
    explicit Guard(Mutex* mutex) : mutex_(mutex) {}
    Mutex* mutex_ = nullptr;
  };

  Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex();

  // Waits for the lock, behind every earlier waiter.
  boost::asio::awaitable<Guard> lock();

  // The lock when it is free right now, else std::nullopt.
  std::optional<Guard> try_lock();

 private:
  struct Impl;
  struct LockOp;
  void unlock();
  std::unique_ptr<Impl> impl_;
};

}  // namespace core::async
