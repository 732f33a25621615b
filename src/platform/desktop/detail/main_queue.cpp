/*
 * Runs tasks from many threads on one thread. post() queues under the mutex and wakes the loop
 * once per idle spell; run_some() drains in slices and clears armed_ when it finds the queue
 * empty. post_and_wait() learns its outcome from the destruction of the posted task, so discard()
 * also frees a waiter.
 */
#include "platform/desktop/detail/main_queue.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/desktop/desktop.h"

namespace platform::desktop::detail {

// The constructing thread counts as the main thread for good, so the queue must be built there.
MainQueue::MainQueue(std::function<void()> wake)
    : main_thread_(std::this_thread::get_id()), wake_(std::move(wake)) {}

bool MainQueue::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    // Three posts before a pass runs give one wake: the first sets armed_, the others find it set.
    if (!armed_) {
      armed_ = true;
      wake = true;
    }
  }
  changed_.notify_all();
  if (wake && wake_) wake_();
  return true;
}

bool MainQueue::run_on_main(std::function<void()> task) {
  if (on_main_thread()) {
    // Runs ahead of anything still queued, and even after close().
    task();
    return true;
  }
  return post(std::move(task));
}

namespace {

// Signals its waiter when the last copy of the posted task is destroyed: after
// running it (ran = true) or unrun because the loop ended.
struct Completion {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool ran = false;
};

struct CompletionGuard {
  explicit CompletionGuard(std::shared_ptr<Completion> c) : completion(std::move(c)) {}
  CompletionGuard(const CompletionGuard&) = delete;
  CompletionGuard& operator=(const CompletionGuard&) = delete;
  std::shared_ptr<Completion> completion;
  bool ran = false;
  ~CompletionGuard() {
    {
      std::lock_guard lock(completion->mutex);
      completion->finished = true;
      completion->ran = ran;
    }
    completion->done.notify_all();
  }
};

}  // namespace

Status MainQueue::post_and_wait(std::function<void()> task) {
  auto completion = std::make_shared<Completion>();
  {
    // The block drops this thread's own hold on the guard before the wait; were it kept, the guard
    // would never be destroyed and the wait never end. A shared_ptr is used because std::function
    // needs a copyable callable.
    auto guard = std::make_shared<CompletionGuard>(completion);
    const bool posted = post([guard, task = std::move(task)]() mutable {
      task();
      guard->ran = true;
    });
    if (!posted) return error(std::string(loop_ended_text));
  }
  std::unique_lock lock(completion->mutex);
  completion->done.wait(lock, [&] { return completion->finished; });
  if (!completion->ran) return error(std::string(loop_ended_text));
  return {};
}

bool MainQueue::run_some(std::size_t limit) {
  for (std::size_t done = 0; done < limit; ++done) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        armed_ = false;
        return false;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked, so the task may post. With three tasks and a limit of two, two run, true is
    // returned and armed_ stays set: the caller must arrange the next pass, since posts will not
    // wake the loop.
    task();
  }
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) {
    armed_ = false;
    return false;
  }
  return true;
}

void MainQueue::wait_for_work(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return !tasks_.empty() || closed_; });
}

void MainQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool MainQueue::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void MainQueue::discard() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
    armed_ = false;
  }
  // Destroyed outside the lock: their destructors may post (and be refused).
}

}  // namespace platform::desktop::detail
