/*
 * Serves requests from one bounded queue with a fixed set of threads. handle() moves a request and
 * its responder into the queue under the mutex and wakes one worker. The worker takes the oldest
 * job, builds the response with the mutex released and answers through that job's own responder.
 * The destructor sets the stop flag and empties the queue in one locked step, so a queued job is
 * either answered there or already held by a worker.
 */
#include "runtime/media_scheme.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_name.h"
#include "logging/logging.h"

namespace runtime::media_scheme {
namespace {

constexpr std::string_view log_tag = "[media]";

platform::desktop::SchemeResponse status_only(int status) {
  platform::desktop::SchemeResponse response;
  response.status = status;
  response.mime_type = "text/plain";
  return response;
}

struct Job {
  platform::desktop::SchemeRequest request;
  std::shared_ptr<platform::desktop::SchemeResponder> responder;
};

}  // namespace

struct Pool::Impl {
  Responder responder;
  std::size_t queue_limit = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;  // guarded by mutex
  bool stopping = false;  // guarded by mutex
  // Filled by the constructor and left unchanged until the destructor joins, so worker_count()
  // reads it without the mutex.
  std::vector<std::thread> workers;

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        // An empty queue here means stopping is set, since the wait ends for no other reason.
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      platform::desktop::SchemeResponse response;
      // An exception leaving a thread's function would end the process, so whatever the responder
      // throws becomes a 500 answer.
      try {
        response = responder(job.request);
      } catch (const std::exception& e) {
        logging::write("{} responder failed: {}", log_tag, e.what());
        response = status_only(500);
      } catch (...) {
        logging::write("{} responder failed", log_tag);
        response = status_only(500);
      }
      job.responder->respond(std::move(response));
    }
  }
};

Pool::Pool(Responder responder, PoolOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->responder = std::move(responder);
  impl_->queue_limit = options.queue_limit;
  for (std::size_t i = 0; i < options.workers; ++i) {
    try {
      // A failed spawn leaves a gap in the names only: if number 1 of 4 fails, the workers are 0,
      // 2 and 3. The thread holds a plain pointer to Impl, which stays valid because the
      // destructor joins before Impl goes.
      impl_->workers.push_back(core::thread_name::spawn("lumivar-media-" + std::to_string(i),
                                                        [impl = impl_.get()] { impl->work(); }));
    } catch (const std::system_error& e) {
      logging::write("[thread-lifecycle] spawn_failed role=lumivar-media error={}", e.what());
    }
  }
}

Pool::~Pool() {
  std::deque<Job> left;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Taking the jobs out here lets them be answered after the lock is released.
    left.swap(impl_->queue);
  }
  impl_->wake.notify_all();
  for (Job& job : left) job.responder->respond(status_only(503));
  for (std::thread& worker : impl_->workers) worker.join();
}

void Pool::handle(platform::desktop::SchemeRequest request,
                  std::shared_ptr<platform::desktop::SchemeResponder> responder) {
  {
    std::lock_guard lock(impl_->mutex);
    // Only waiting jobs count, not running ones: with a limit of 64, a request that finds 63
    // waiting is queued and one that finds 64 is refused.
    if (!impl_->stopping && !impl_->workers.empty() && impl_->queue.size() < impl_->queue_limit) {
      impl_->queue.push_back(Job{std::move(request), std::move(responder)});
      impl_->wake.notify_one();
      return;
    }
  }
  // Reached only when nothing was moved into the queue, so responder still holds its object.
  responder->respond(status_only(503));
}

std::size_t Pool::worker_count() const { return impl_->workers.size(); }

platform::desktop::SchemeHandler make_handler(Responder responder, PoolOptions options) {
  // Pool cannot be copied, so copies of the handler share one; the last copy to go stops it.
  auto pool = std::make_shared<Pool>(std::move(responder), options);
  return [pool](platform::desktop::SchemeRequest request,
                std::shared_ptr<platform::desktop::SchemeResponder> answer) {
    pool->handle(std::move(request), std::move(answer));
  };
}

}  // namespace runtime::media_scheme
