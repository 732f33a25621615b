// The "lumivar-media" URI scheme, through which interface pages stream local
// media files. The desktop layer hands each request to the handler on the main
// thread; the handler queues it for a small pool of worker threads, which run the
// responder (the file browser's lumivar::media::respond, serving the files of
// issued tokens by byte range) and answer through the layer's responder. A slow
// file read or a long byte range therefore never holds the main loop, and
// requests run in parallel up to the pool's size. The pool is bounded: when
// `queue_limit` requests already wait, a new one is answered at once with 503,
// so a page cannot make the process start threads or queue work without limit.
// Every request is answered exactly once, also when the responder throws (500)
// or the pool has stopped (503).
//
// Threads: handle() on any thread (the layer calls it on the main thread); the
// responder on the worker threads ("lumivar-media-0", ...), several at once.
// Destroying the pool stops it: queued requests are answered 503, running ones
// finish, and the workers are joined (never destroy it from a worker).
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

#include "lumivar/files/media.h"
#include "platform/desktop/desktop.h"

namespace runtime::media_scheme {

// The scheme's name.
inline constexpr const char* scheme_name = "lumivar-media";

// Builds the complete response to one request; may block.
using Responder = std::function<platform::desktop::SchemeResponse(
    const platform::desktop::SchemeRequest& request)>;

struct PoolOptions {
  // Requests served at the same time.
  std::size_t workers = 4;
  // Requests that may wait for a worker; more are answered 503.
  std::size_t queue_limit = 64;
};

class Pool {
 public:
  // Starts the workers. A worker that cannot be started is left out; with none,
  // every request is answered 503.
  Pool(Responder responder, PoolOptions options = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues the request (or answers 503 when the queue is full); returns at once.
  void handle(platform::desktop::SchemeRequest request,
              std::shared_ptr<platform::desktop::SchemeResponder> responder);

  std::size_t worker_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The handler to register for the scheme, owning a pool that uses `responder`.
platform::desktop::SchemeHandler make_handler(Responder responder = lumivar::media::respond,
                                              PoolOptions options = {});

}  // namespace runtime::media_scheme
