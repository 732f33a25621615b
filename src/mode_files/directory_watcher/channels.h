// The two in-process channels of a folder watcher, each with the watcher thread
// as its only receiver: the event channel (every notification of the event
// source, unbounded, in order) and the control channel (the stop request). Any
// thread may send.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/fswatch/fswatch.h"

namespace mode_files::directory_watcher {

class EventChannel {
 public:
  void send(platform::fswatch::Notification notification);
  // Ends the stream: the receiver gets what is queued, then `disconnected`.
  void close();

  struct Received {
    enum Kind { notification, timeout, disconnected } kind = timeout;
    std::optional<platform::fswatch::Notification> value;
  };
  Received receive_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<platform::fswatch::Notification> queue_;  // guarded by mutex_
  bool closed_ = false;                                // guarded by mutex_
};

// The control channel's one message, the stop request.
class MonitorControl {
 public:
  void request_stop();
  bool stop_requested() const;

 private:
  mutable std::mutex mutex_;
  bool stop_ = false;  // guarded by mutex_
};

}  // namespace mode_files::directory_watcher
