// The one writer of a worker's standard input: lines are queued by any thread
// and written whole, in queue order, by a thread of the writer's own, so the
// output reader and the commands never block on a worker that stops reading.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/async_oneshot.h"
#include "core/result.h"
#include "core/unique_fd.h"

namespace meeting_pi::detail {

class LineWriter : public std::enable_shared_from_this<LineWriter> {
 public:
  struct Line {
    std::string bytes;
    // Set by a waiter that gave up: the line is skipped when not yet started.
    std::shared_ptr<std::atomic<bool>> abandoned;
    // Told the outcome of the write, when someone waits for it.
    std::optional<core::async::OneshotSender<Status>> done;
  };

  // Starts the writer thread; it owns the pipe until it ends.
  static std::shared_ptr<LineWriter> start(core::UniqueFd pipe);

  // Queues a line; after close() the line fails at once.
  void push(Line line);
  // Fails every queued line with "Meeting Pi worker is unavailable" and lets
  // the thread end after the line it is writing, closing the pipe.
  void close();

 private:
  explicit LineWriter(core::UniqueFd pipe) : pipe_(std::move(pipe)) {}
  void run();
  Status write_all(const std::string& bytes);

  core::UniqueFd pipe_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Line> queue_;
  bool closed_ = false;
  bool broken_ = false;
};

}  // namespace meeting_pi::detail
