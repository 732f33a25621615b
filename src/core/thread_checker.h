// A debug-build check that an object is used on its home thread. An object that
// may only be touched from one thread (the GTK main loop's objects, the window
// layer's main-thread state) keeps a ThreadChecker and states the rule where it
// is relied on:
//
//   class Panel {
//     void raise() {
//       BV_CHECK_THREAD(home_);
//       ...
//     }
//     [[no_unique_address]] core::ThreadChecker home_;
//   };
//
// The home thread is the one that constructed the checker, or, after detach(),
// the next thread that asks. In a debug build a call from any other thread ends
// the process with the checker's message; in a release build (NDEBUG) the class
// is empty, every answer is true and BV_CHECK_THREAD compiles to nothing.
//
// Threads: called_on_home_thread() and detach() may be called from any thread.
#pragma once
#include <thread>

#ifndef NDEBUG
#include <atomic>
#include <cstdio>
#include <cstdlib>
#endif

namespace core {

#ifndef NDEBUG

class ThreadChecker {
 public:
  // Bound to the calling thread.
  ThreadChecker() : home_(std::this_thread::get_id()) {}
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // Whether the calling thread is the home thread; a detached checker takes the
  // calling thread as its home and answers true.
  bool called_on_home_thread() const {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    if (home_.compare_exchange_strong(expected, self)) return true;
    return expected == self;
  }

  // Forgets the home thread: the next thread that asks becomes it (an object
  // built on one thread and handed to the thread it lives on).
  void detach() { home_.store(std::thread::id{}); }

 private:
  mutable std::atomic<std::thread::id> home_;
};

// Ends the process with `where` when the check failed (debug builds only).
inline void thread_check_failed(const char* where) {
  std::fprintf(stderr, "%s: called off its home thread\n", where);
  std::abort();
}

#define BV_CHECK_THREAD(checker)                                                   \
  do {                                                                             \
    if (!(checker).called_on_home_thread()) ::core::thread_check_failed(__func__); \
  } while (false)

#else

class ThreadChecker {
 public:
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;
  bool called_on_home_thread() const { return true; }
  void detach() {}
};

#define BV_CHECK_THREAD(checker) \
  do {                           \
  } while (false)

#endif

}  // namespace core
