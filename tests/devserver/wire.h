// A small HTTP/1.1 client on plain POSIX sockets for the devserver tests: whole
// requests, byte-level writes for malformed or slow clients, and reads bounded
// by a time limit so a fault never hangs a test. Blocking; any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "devserver/devserver.h"

namespace devserver_test {

// Generous: only reached when the server under test is broken.
inline constexpr std::chrono::seconds io_limit{15};

struct Reply {
  int status = 0;
  devserver::Headers headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

// An open connection to 127.0.0.1:port, closed when the object goes.
class Connection {
 public:
  static Result<Connection> open(std::uint16_t port);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  Status write(std::string_view bytes);
  // Everything until the server closes the connection.
  Result<std::string> read_until_closed(std::chrono::milliseconds limit = io_limit);
  // One whole response (read by its Content-Length), leaving the connection open.
  Result<Reply> read_reply(std::chrono::milliseconds limit = io_limit);

 private:
  explicit Connection(int fd) : fd_(fd) {}
  Result<std::size_t> read_some(char* out, std::size_t size, std::chrono::milliseconds limit);
  int fd_;
  std::string pending_;  // bytes read beyond the last reply
};

// Sends one request with "Connection: close" and reads its reply.
Result<Reply> send(std::uint16_t port, std::string_view method, std::string_view target,
                   const devserver::Headers& headers = {}, std::string_view body = {});

// The request text `send` writes.
std::string request_text(std::string_view method, std::string_view target,
                         const devserver::Headers& headers, std::string_view body, bool keep_alive);

// Parses a response from its first byte; nothing when it is incomplete or bad.
std::optional<Reply> parse_reply(std::string_view bytes, std::size_t* consumed = nullptr);

}  // namespace devserver_test
