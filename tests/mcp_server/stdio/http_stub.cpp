/*
 * Plays an HTTP server on a Unix socket with scripted answers. An accepting thread gives each
 * connection its own thread, which reads one request, records it, sends what the script returns
 * and closes. The mutex guards the recorded requests and the list of threads but is not held while
 * the script runs, so a script may be called from several threads at once. Destruction stops the
 * accepting first and then waits for connections still being served.
 */
#include "http_stub.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>

namespace stdio_test {
namespace {

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// Reads one request: its head, then Content-Length bytes of body. False when the
// peer closed before a whole head arrived.
bool read_request(int fd, SeenRequest& out) {
  std::string data;
  char chunk[65'536];
  std::size_t head_end = std::string::npos;
  std::size_t wanted = 0;
  while (true) {
    if (head_end == std::string::npos) {
      // Searched in all data so far, so a blank line split between two reads is still found.
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::string head = data.substr(0, head_end);
        std::size_t start = head.find("\r\n");
        out.line = head.substr(0, start);
        while (start != std::string::npos) {
          start += 2;
          const std::size_t end = head.find("\r\n", start);
          // On the last header end is npos, and substr cuts the oversized count to what is left.
          const std::string header_line = head.substr(start, end - start);
          const std::size_t colon = header_line.find(':');
          out.headers.emplace_back(lower(header_line.substr(0, colon)),
                                   trimmed(std::string_view(header_line).substr(colon + 1)));
          start = end;
        }
        const std::string* length = out.header("content-length");
        // Total bytes to wait for: a head of 50 bytes with a Content-Length of 10 gives 50 + 4 +
        // 10 = 64. Without that header the body counts as empty.
        wanted = head_end + 4 + (length != nullptr ? std::stoul(*length) : 0);
      }
    }
    if (head_end != std::string::npos && data.size() >= wanted) break;
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return head_end != std::string::npos && data.size() >= wanted;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  out.body = data.substr(head_end + 4);
  out.raw = std::move(data);
  return true;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a client that has gone yields an error here instead of a SIGPIPE that
    // would end the test program.
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

// Names were stored in lower case, so `name` must be lower case too. The first match wins, and the
// pointer refers into this request's headers.
const std::string* SeenRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

HttpStub::HttpStub(const std::filesystem::path& socket_path, Script script)
    : script_(std::move(script)) {
  std::filesystem::create_directories(socket_path.parent_path());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  EXPECT_LT(path.size(), sizeof(address.sun_path));
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // Listening begins before the thread starts, so a client can connect as soon as the constructor
  // returns.
  EXPECT_EQ(::listen(listen_fd_, 64), 0);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpStub::~HttpStub() {
  // Set before the shutdown, which wakes the blocked accept4 with an error and lets the accepting
  // thread return.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    const std::lock_guard lock(mutex_);
    // Taken out under the lock but joined outside it, because serve needs the same mutex to
    // finish.
    threads.swap(connection_threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

void HttpStub::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ++connections_;
    const std::lock_guard lock(mutex_);
    connection_threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpStub::serve(int fd) {
  SeenRequest request;
  if (read_request(fd, request)) {
    {
      const std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a test that has received its answer finds the
      // request in seen().
      seen_.push_back(request);
    }
    write_all(fd, script_(request));
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

std::vector<SeenRequest> HttpStub::seen() const {
  const std::lock_guard lock(mutex_);
  return seen_;
}

std::string answer(int status, const std::vector<std::string>& header_lines,
                   std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n";
  for (const std::string& line : header_lines) out += line + "\r\n";
  // The length is computed here from `body`, after the caller's headers, which come without line
  // ends; a body of "hi" gives 2.
  out += "content-length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace stdio_test
