// The main loop's task queue, shared by both back ends: tasks posted from any
// thread run on the main thread in the order they were posted.
//
// States: open (posts accepted) -> closed (posts refused; what was queued may
// still run) -> discarded (queued tasks dropped unrun). A task dropped unrun is
// destroyed, which is how waiters and replies learn that the loop has ended.
// All members are thread-safe; run_some() belongs to the main thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/result.h"

namespace platform::desktop::detail {

class MainQueue {
 public:
  // `wake` runs on the posting thread, outside the lock, whenever a post finds
  // the queue idle (nothing queued and no run_some() pass pending); the back end
  // then schedules one run_some() pass on its loop.
  explicit MainQueue(std::function<void()> wake);

  std::thread::id main_thread() const { return main_thread_; }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // False (and `task` destroyed) once closed.
  bool post(std::function<void()> task);
  // Inline on the main thread, else post().
  bool run_on_main(std::function<void()> task);
  // From a thread other than the main thread: posts and blocks until the task
  // has run, or fails with the loop-ended text when it was dropped.
  Status post_and_wait(std::function<void()> task);

  // Runs up to `limit` tasks in order. Answers whether tasks remain; when none
  // do, the queue is idle again and the next post wakes the loop.
  bool run_some(std::size_t limit);
  // Blocks until a task is queued, the queue is closed or `deadline` passes.
  void wait_for_work(std::chrono::steady_clock::time_point deadline);

  void close();
  bool is_closed() const;
  void discard();

 private:
  const std::thread::id main_thread_;
  const std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;          // signalled on post and close
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool armed_ = false;                       // a pass is scheduled; guarded by mutex_
  bool closed_ = false;                      // guarded by mutex_
};

}  // namespace platform::desktop::detail
