// How the async primitives (core/async_*.h) suspend a coroutine and wake it
// from any thread. Private to core.
//
// A ParkedOp is one suspended operation of one coroutine, shared by the
// primitive's wait queue and the coroutine's frame. Its states:
//   idle    published in a primitive's queue; park() has not suspended yet
//   early   wake() came before park() suspended: park() ends at once
//   armed   park() suspended; the op holds the coroutine's continuation
//   done    resumed, withdrawn (cancelled) or dropped at context shutdown
// Moves: wake() takes idle -> early and armed -> done; park() takes
// idle -> armed (or -> done when the context has shut down) and early -> done;
// the caller's cancellation slot takes armed -> done; withdraw() takes idle or
// early -> done; the context's shutdown takes armed -> done without resuming.
// Exactly one of wake() and a withdrawal wins, so a primitive treats a won
// wake() as a hand-over (lock ownership, a value, an accepted send) and a lost
// one as "skip this waiter".
//
// The continuation is always posted to the coroutine's own executor, never run
// inline, so wake() may be called with the primitive's own mutex held. A parked
// coroutine counts as outstanding work of its execution context (as a pending
// timer does): io_context::run() does not return while one is parked.
//
// Context shutdown: when the execution context of a parked coroutine is
// destroyed (Runtime::join, a test's io_context going away), its armed ops are
// dropped and their continuations destroyed, as Asio does with its own pending
// operations; later wake() calls on them lose. A wake() from another thread
// posts, and lets go of every executor copy, under a per-context lock that the
// context's shutdown also takes: it either completes before the shutdown (Asio
// then destroys the posted continuation with the context's other handlers) or
// loses, and never touches a context that is being torn down.
//
// Lock order: primitive mutex -> park registry mutex -> ParkedOp mutex.
//
// Cancellation through the caller's cancellation slot follows Asio's rule: the
// slot is emitted on the coroutine's own strand (every Runtime task runs on
// one; a single-threaded io_context is one implicitly).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <memory>
#include <mutex>

namespace core::async::detail {

struct ParkCore;
struct ParkAccess;

class ParkedOp {
 public:
  ParkedOp();
  ParkedOp(const ParkedOp&) = delete;
  ParkedOp& operator=(const ParkedOp&) = delete;
  virtual ~ParkedOp();

  // Hands the op over: resumes the parked coroutine normally. Returns false
  // (nothing happens) when the op was already woken, withdrawn or dropped; the
  // caller then keeps what it meant to hand over.
  bool wake();

  // Ends an op whose park() threw (cancelled before or while suspended).
  // Returns true when a wake() won anyway: the hand-over happened and the
  // caller must treat the operation as completed.
  bool withdraw();

 private:
  friend struct ParkAccess;
  enum class State { idle, early, armed, done };

  bool finish(boost::system::error_code ec);

  std::mutex mutex_;
  State state_ = State::idle;           // guarded by mutex_
  bool handed_over_ = false;            // guarded by mutex_: a wake() won
  boost::system::error_code early_ec_;  // guarded by mutex_: set in `early`
  std::move_only_function<void(boost::system::error_code)> resume_;  // guarded by mutex_: `armed`
  std::shared_ptr<ParkCore> core_;  // guarded by mutex_: `armed` only
};

// Suspends the calling coroutine until `op` is woken; resumes on the calling
// coroutine's executor. Throws boost::system::system_error(operation_aborted)
// when cancelled through the caller's cancellation slot (or when the awaiting
// coroutine was already cancelled). After a throw the caller
// must call op->withdraw(), and forget the op (remove it from its queue) unless
// withdraw() reports the hand-over. An op is parked at most once.
boost::asio::awaitable<void> park(std::shared_ptr<ParkedOp> op);

}  // namespace core::async::detail
