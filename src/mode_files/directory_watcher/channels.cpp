/*
 * Passes notifications from sending threads to one waiting receiver through a locked queue, and
 * keeps a separate stop flag that is polled, not waited on.
 */
#include "mode_files/directory_watcher/channels.h"

namespace mode_files::directory_watcher {

void EventChannel::send(platform::fswatch::Notification notification) {
  {
    std::lock_guard lock(mutex_);
    // A notification sent after close() is dropped, so none can follow `disconnected`.
    if (closed_) return;
    queue_.push_back(std::move(notification));
  }
  ready_.notify_one();
}

void EventChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_one();
}

EventChannel::Received EventChannel::receive_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before sleeping too, so a send() or close() that came earlier is not
  // missed.
  ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
  if (!queue_.empty()) {
    Received out{Received::notification, std::move(queue_.front())};
    queue_.pop_front();
    return out;
  }
  return Received{closed_ ? Received::disconnected : Received::timeout, std::nullopt};
}

void MonitorControl::request_stop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
}

bool MonitorControl::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

}  // namespace mode_files::directory_watcher
