// A scripted TCP peer on 127.0.0.1 for HTTP client tests: every accepted
// connection runs the test's script on a thread of its own, which reads the
// request and answers with whatever bytes the case needs (a whole response, half
// of one, nothing at all). Plain blocking sockets; the destructor shuts every
// connection down (which unblocks a script waiting on it) and joins the threads.
//
//   LoopbackPeer peer([](PeerConnection& c) {
//     c.read_request();
//     c.write("HTTP/1.1 204 No Content\r\n\r\n");
//   });
//   client.send({.url = peer.url("/x")});
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_peer {

// Requests as the peer read them, across connections.
class RequestLog {
 public:
  void add(std::string request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    changed_.notify_all();
  }
  bool wait_for(std::size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> requests_;  // guarded by mutex_
};

class PeerConnection {
 public:
  PeerConnection(int fd, RequestLog& log) : fd_(fd), log_(log) {}

  // The socket, for scripts that speak something else over it (TLS).
  int fd() const { return fd_; }

  // One request: the head up to the blank line and a Content-Length body.
  // Nothing when the client closed first.
  std::optional<std::string> read_request() {
    std::size_t head_end = std::string::npos;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    head_end += 4;
    std::size_t body_length = 0;
    const std::string head = lower(buffer_.substr(0, head_end));
    if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      body_length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
    while (buffer_.size() < head_end + body_length) {
      if (!fill()) return std::nullopt;
    }
    std::string request = buffer_.substr(0, head_end + body_length);
    buffer_.erase(0, head_end + body_length);
    log_.add(request);
    return request;
  }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Blocks until the client closes the connection or the peer shuts down.
  void wait_for_close() {
    while (fill()) {
    }
  }

 private:
  static std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return text;
  }
  bool fill() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  RequestLog& log_;
  std::string buffer_;
};

class LoopbackPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;

  explicit LoopbackPeer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("loopback peer: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackPeer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : connections_) t.join();
    ::close(listener_);
  }

  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Connections accepted so far.
  std::size_t accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Every request the scripts read, oldest first.
  std::vector<std::string> requests() const { return log_.all(); }
  // False when fewer than `count` requests arrived within `limit`.
  bool wait_for_requests(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return log_.wait_for(count, limit);
  }
  // Connections whose script has returned (the client closed or the script ended).
  // False when that did not happen within `limit`.
  bool wait_until_finished(std::size_t count,
                           std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return finished_changed_.wait_for(lock, limit, [&] { return finished_ >= count; });
  }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      std::lock_guard lock(mutex_);
      ++accepted_;
      open_.push_back(fd);
      connections_.emplace_back([this, fd] {
        PeerConnection connection(fd, log_);
        script_(connection);
        // Read to the end so the client sees the answer before the close.
        ::shutdown(fd, SHUT_WR);
        connection.wait_for_close();
        std::lock_guard done(mutex_);
        open_.erase(std::find(open_.begin(), open_.end(), fd));
        ::close(fd);
        ++finished_;
        finished_changed_.notify_all();
      });
    }
  }

  Script script_;
  RequestLog log_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable finished_changed_;
  std::vector<std::thread> connections_;  // guarded by mutex_
  std::vector<int> open_;                 // guarded by mutex_
  std::size_t accepted_ = 0;              // guarded by mutex_
  std::size_t finished_ = 0;              // guarded by mutex_
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
inline std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A minimal HTTP/1.1 response with a Content-Length body.
inline std::string response(int status, std::string_view reason, std::string_view body,
                            std::string_view extra_headers = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += extra_headers;
  text += "\r\n";
  text += body;
  return text;
}

}  // namespace test_peer
