/*
 * Lines go from push() through a shared queue to one detached thread, which writes each to the
 * pipe and reports the outcome to the line's sender. The mutex guards the queue and the closed and
 * broken flags; it is released before a write and before a sender is told. Once either flag is
 * set, push() fails new lines at once.
 */
#include "meeting_pi/detail/line_writer.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "core/thread_name.h"

namespace meeting_pi::detail {
namespace {

constexpr const char* broken_pipe_text = "Could not communicate with Meeting Pi";

void finish(LineWriter::Line& line, Status outcome) {
  if (line.done) line.done->send(std::move(outcome));
}

}  // namespace

// The thread's lambda shares ownership, so the writer outlives its callers. An idle thread waits
// until close() is called; dropping the pointer does not end it.
std::shared_ptr<LineWriter> LineWriter::start(core::UniqueFd pipe) {
  std::shared_ptr<LineWriter> writer(new LineWriter(std::move(pipe)));
  std::thread([writer] { writer->run(); }).detach();
  return writer;
}

void LineWriter::push(Line line) {
  std::unique_lock lock(mutex_);
  if (closed_ || broken_) {
    const bool was_closed = closed_;
    lock.unlock();
    finish(line, error(was_closed ? "Meeting Pi worker is unavailable" : broken_pipe_text));
    return;
  }
  queue_.push_back(std::move(line));
  wake_.notify_one();
}

void LineWriter::close() {
  std::deque<Line> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Taking the queue under the lock means a line is finished either here or by run(), not by
    // both.
    dropped.swap(queue_);
    wake_.notify_one();
  }
  for (Line& line : dropped) finish(line, error("Meeting Pi worker is unavailable"));
}

Status LineWriter::write_all(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(pipe_.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return error(broken_pipe_text);
    written += static_cast<std::size_t>(n);
  }
  return {};
}

void LineWriter::run() {
  core::thread_name::set_current("meeting-pi-in");
  // A worker that has gone makes write() fail with EPIPE instead of ending
  // the process: SIGPIPE from write() goes to the writing thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (;;) {
    Line line;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      // The wait is over and nothing is queued, so close() was called.
      if (queue_.empty()) break;
      line = std::move(queue_.front());
      queue_.pop_front();
    }
    if (line.abandoned && line.abandoned->load()) {
      finish(line, error("Meeting Pi worker timed out"));
      continue;
    }
    Status outcome = write_all(line.bytes);
    if (!outcome) {
      std::deque<Line> dropped;
      {
        std::lock_guard lock(mutex_);
        broken_ = true;
        dropped.swap(queue_);
      }
      finish(line, outcome);
      for (Line& rest : dropped) finish(rest, error(broken_pipe_text));
      // The thread stays after a failed write and holds the pipe until close() wakes it.
      continue;
    }
    finish(line, std::move(outcome));
  }
  pipe_.reset();
}

}  // namespace meeting_pi::detail
