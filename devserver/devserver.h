// devserver: a stand-in for the maker's back-end service, on loopback HTTP/1.1,
// so the application and its tests run with no network. It serves the back end's
// routes under /api/ from an in-memory account store (users, issued tokens, a
// database key per user), and lets each test script answers and read back what
// it was sent.
//
//   auto server = devserver::Server::start({});          // free port, default seed
//   (*server)->queue("GET", "/api/auth/db-key", {.status = 503});
//   ... point the client at (*server)->base_url() ...
//   auto seen = (*server)->requests_for("/api/auth/db-key");
//
// Threads: one server owns one I/O thread ("devserver-io") on which connections
// are served and routes answer. Every public call may be made from any thread;
// the scripts, the request log and the account store are guarded by one mutex
// inside the server. No call blocks except start() (until the socket listens)
// and stop()/the destructor (until the I/O thread has ended).
//
// Ownership: the caller owns the Server. A Clock passed in Options must outlive
// it. Each Server is independent, so tests may run many in parallel.
//
// Failure: start() answers an error text when the seed is invalid or the port
// cannot be bound. Malformed or oversized requests are answered 400/413/431 and
// the connection is closed; a connection that has not sent a whole request by
// its read deadline is closed without an answer.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "devserver/stt_stand_in.h"

namespace core::clock {
class Clock;
}

namespace devserver {

// Header fields in the order they were sent or are to be sent.
using Headers = std::vector<std::pair<std::string, std::string>>;

// One piece of a streamed answer: written after `delay`, exactly as given (a
// piece may end anywhere: inside a line, a "data: " prefix or a multi-byte
// character).
struct Piece {
  std::string bytes;
  std::chrono::milliseconds delay{0};
};

// How a streamed answer ends after its last piece.
enum class StreamEnd {
  close,  // the server closes the connection: the body's normal end
  reset,  // the connection is reset (TCP RST): the body breaks off
  stall,  // nothing more is sent and the connection stays open until the client leaves
};

// A scripted answer for one request. `delay` is waited (without blocking other
// connections) before the answer is written. When `headers` has no
// Content-Type, "application/json" is sent.
//
// A streamed answer (`stream` not empty, or an end other than close) sends the
// head at once, with "Connection: close" and no length unless `headers` declares
// one (sent as given, true or not), then the pieces one by one instead of
// `body`, then ends as `stream_end` says.
struct Scripted {
  int status = 200;
  Headers headers;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::vector<Piece> stream;
  StreamEnd stream_end = StreamEnd::close;

  bool is_streamed() const { return !stream.empty() || stream_end != StreamEnd::close; }
};

// One request as the server received it.
struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path with query, as sent: "/api/x?a=1"
  std::string path;    // target without the query: "/api/x"
  Headers headers;
  std::string body;

  // The first value of the header `name` (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  // The value of query parameter `name`, percent-decoded; nothing when absent.
  std::optional<std::string> query(std::string_view name) const;
};

// An account of the store.
struct User {
  std::string id;
  std::string email;
  std::string display_name;
  std::optional<std::string> avatar_url;
  bool is_active = true;
  std::string google_id;
  // The database key handed out for this user. Empty: 32 random bytes, base64,
  // made when the user is added and stable for the life of the server.
  std::string db_key;
};

// Tokens to be known to the server from the start (seed) or just issued.
struct IssuedTokens {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
  // Unix seconds by the server's clock.
  std::int64_t access_expires_at = 0;
  std::int64_t refresh_expires_at = 0;
};

// What the account store holds at start.
struct Seed {
  std::vector<User> users;
  // Tokens given as lifetimes from the server's start; see from_json.
  struct Token {
    std::string user_id;
    std::string access_token;
    std::string refresh_token;
    std::int64_t access_expires_in = 3600;
    std::int64_t refresh_expires_in = 30 * 24 * 3600;
  };
  std::vector<Token> tokens;

  // One active development user ("dev-user-1", dev@brisvale.test, Google id
  // "dev-google-1") with the access token "dev-access-token" and the refresh
  // token "dev-refresh-token".
  static Seed development();

  // Reads a seed file:
  //   {"users": [{"id": "u1", "email": "...", "display_name": "...",
  //               "avatar_url": null, "is_active": true, "google_id": "g1",
  //               "db_key": "optional"}],
  //    "tokens": [{"user_id": "u1", "access_token": "...", "refresh_token": "...",
  //                "access_expires_in": 3600, "refresh_expires_in": 2592000}]}
  // Both lists are optional; a token must name a user of the seed.
  static Result<Seed> from_json(std::string_view text);
};

struct Options {
  // 0: a free port chosen by the system. The server binds 127.0.0.1 only.
  std::uint16_t port = 0;
  // Nothing: Seed::development(). An empty Seed: no accounts at all.
  std::optional<Seed> seed;
  // Time for token expiry; nullptr: the system clock.
  const core::clock::Clock* clock = nullptr;
  // Requests whose body is larger are answered 413. The default takes the
  // largest body a client sends: a relayed Meeting Pi agent step, whose JSON
  // may be 32 MiB.
  std::size_t max_body_bytes = 32 * 1024 * 1024;
  // Requests whose request line and headers are larger are answered 431.
  std::size_t max_header_bytes = 16 * 1024;
  // A connection must deliver each whole request within this time of starting
  // to read it, or it is closed.
  std::chrono::milliseconds read_deadline{10'000};
  // Lifetimes of the tokens that sign-in and refresh issue.
  std::chrono::seconds access_token_lifetime{3600};
  std::chrono::seconds refresh_token_lifetime{30 * 24 * 3600};
};

class Server {
 public:
  static Result<std::unique_ptr<Server>> start(Options options);
  ~Server();  // stop()s
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  // Closes the listener and every connection and joins the I/O thread.
  // Idempotent.
  void stop();

  // Queues an answer for the next request with this method and path (no
  // query). Queued answers for a route are used first, oldest first, each
  // once; after them the built-in behaviour answers again. Works for paths
  // with no built-in route too (otherwise answered 404).
  void queue(std::string method, std::string path, Scripted answer);

  // Every request received whole so far, oldest first, whatever it was
  // answered (requests refused for their size or cut off are not kept).
  std::vector<Request> requests() const;
  // Those whose path (without query) equals `path`.
  std::vector<Request> requests_for(std::string_view path) const;

  // Account store, for tests that need state beyond the seed. Adds the user,
  // or replaces the one with the same id.
  Status add_user(User user);
  // Issues fresh tokens for a known user, valid for the given lifetimes.
  Result<IssuedTokens> issue_tokens(std::string_view user_id,
                                    std::chrono::seconds access_lifetime = std::chrono::hours{1},
                                    std::chrono::seconds refresh_lifetime = std::chrono::hours{24 *
                                                                                               30});
  // The database key the server hands out for a user.
  Result<std::string> db_key(std::string_view user_id) const;
  // The user, or nothing (also after the account was deleted).
  std::optional<User> user(std::string_view user_id) const;

  // The speech-to-text stand-in behind /api/ai/stt/stream: its script and what
  // its connections received (devserver/stt_stand_in.h).
  SttStandIn& stt();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
