// The media tokens over plain HTTP on the loopback interface, for the file
// viewer's audio and video elements: WebKitGTK's media player reads only
// network addresses, not the application's own URI schemes, so the interface
// plays http://127.0.0.1:<port>/<token> instead of the "lumivar-media" address.
// The route answers GET and HEAD with lumivar::media::stream() for the same
// path on the scheme (the same tokens, ranges, types and checks as respond(),
// in HTTP's shape: 200 and the whole file without a Range header, 206 and the
// whole range with one), HEAD without the body. A body is read and written in
// parts of at most 4 MiB, each once the peer has taken the one before, so a
// request never holds more than that in memory whatever the file's size.
//
// Refused before a token is looked at: a request whose Host is not exactly
// this route's "127.0.0.1:<port>" (a page of another site that had its name
// resolve to the loopback interface gets 421), other methods (405), a request
// with a body, and a head over 8 KiB or not complete in `head_deadline`
// (the connection is closed). Connections beyond `connection_limit` are closed
// at once; a connection idle between requests for `head_deadline` is closed.
// An accept that fails is retried after a pause that doubles up to 2 s; the
// route never stops serving by itself.
//
// Threads: start() on any thread; the route serves on the process's async
// runtime and runs the source and the file reads on the blocking pool. stop() may be called
// from any thread: it closes the listening socket (open connections end at
// their next deadline or request). Sockets are close-on-exec.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "lumivar/files/media.h"

namespace lumivar::media {

using StreamSource = std::function<Stream(const platform::desktop::SchemeRequest&)>;

struct RouteOptions {
  // Port 0: a free one.
  std::uint16_t port = 0;
  // Open connections at most (a media element keeps a few).
  std::size_t connection_limit = 16;
  // For a request's head, from the connection's start or the last answer.
  std::chrono::milliseconds head_deadline{15'000};
  // For writing one part of an answer to a peer that reads slowly.
  std::chrono::milliseconds write_deadline{30'000};
  // Answers each request that passed the route's own checks; may block.
  StreamSource source = stream;
};

class Route {
 public:
  // Binds 127.0.0.1 and starts serving. Errors: "cannot listen on 127.0.0.1:
  // {}" with the system's reason.
  static Result<std::shared_ptr<Route>> start(RouteOptions options = {});
  ~Route();
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>": where pages load a token's media from.
  std::string origin() const;
  std::size_t open_connections() const;
  void stop();

  struct State;

 private:
  explicit Route(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace lumivar::media
