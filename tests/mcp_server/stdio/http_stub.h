// A scripted HTTP/1.1 peer on a unix socket, standing in for the application's
// MCP endpoint where a test needs answers the real server does not give (event
// streams, odd headers, huge bodies, chosen statuses). Each connection is read
// up to the end of its request (Content-Length), handed to the script, answered
// with the script's raw bytes and closed. Connections are served on threads of
// their own, so concurrent posts are seen concurrently.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stdio_test {

struct SeenRequest {
  std::string raw;   // every byte received, head and body
  std::string line;  // the request line
  // Header names in lower case, as sent; values without surrounding spaces.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of `name` (lower case), when sent.
  const std::string* header(std::string_view name) const;
};

class HttpStub {
 public:
  // The raw answer to one request.
  using Script = std::function<std::string(const SeenRequest&)>;

  // Listens at `socket_path` (its folder is created).
  HttpStub(const std::filesystem::path& socket_path, Script script);
  ~HttpStub();
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  // Every request seen so far, in the order they were complete.
  std::vector<SeenRequest> seen() const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  Script script_;
  int listen_fd_ = -1;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;                // guarded by mutex_
  std::vector<std::thread> connection_threads_;  // guarded by mutex_
  std::thread acceptor_;
};

// A raw answer with the given status, extra header lines ("name: value") and
// body, with its Content-Length.
std::string answer(int status, const std::vector<std::string>& header_lines, std::string_view body);

}  // namespace stdio_test
