// The threaded main loop and the context of the PulseAudio back end, with the
// bounded round trip every query uses.
#pragma once
#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/result.h"

namespace platform::audio::detail {

// Holds the main loop's lock for a scope. Never taken on the loop's own thread.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Completion of one operation: filled on the loop thread, awaited by the caller.
class Completion {
 public:
  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
  }
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return done_; });
  }
  bool done() {
    std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

class PulseLoop {
 public:
  PulseLoop(std::string client_name, std::chrono::milliseconds limit);
  ~PulseLoop();
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  std::chrono::milliseconds limit() const { return limit_; }

  // Runs one operation: `start(context)` (under the loop lock) begins it and
  // returns the operation; the callbacks call `completion.finish()` when done.
  // Waits at most the round-trip limit, cancelling the operation on expiry.
  template <class Start>
  Status run(Completion& completion, Start&& start) {
    pa_operation* operation = nullptr;
    {
      LoopLock lock(loop_);
      auto context = connected_context();
      if (!context) return error(context.error());
      operation = start(*context);
      if (operation == nullptr) return error(context_error(*context));
    }
    const bool finished = completion.wait_for(limit_);
    LoopLock lock(loop_);
    if (!finished && !completion.done()) {
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
      return error(timeout_text());
    }
    pa_operation_unref(operation);
    return {};
  }

  // A ready context, connecting (again) first when there is none or it failed.
  // Call with the loop lock held; it is released while waiting for the server.
  Result<pa_context*> connected_context();

  // The context's last error as text.
  static std::string context_error(pa_context* context);
  std::string timeout_text() const;

  // Wakes waiters on stream and context state changes (loop thread).
  void signal_state();
  // Waits (loop lock held) until `ready()` or the limit passes; false on expiry.
  template <class Ready>
  bool wait_state(Ready&& ready) {
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      unlocked_wait(deadline);
    }
    return true;
  }

 private:
  void unlocked_wait(std::chrono::steady_clock::time_point deadline);
  void drop_context();

  std::string client_name_;
  std::chrono::milliseconds limit_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;  // guarded by the loop lock
  std::mutex state_mutex_;
  std::condition_variable state_cv_;
  std::uint64_t state_changes_ = 0;  // guarded by state_mutex_
};

}  // namespace platform::audio::detail
