#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace test_support {

LoopbackClient::LoopbackClient(std::uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ =
      ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool LoopbackClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // test program.
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void LoopbackClient::finish_sending() { ::shutdown(fd_.get(), SHUT_WR); }

bool LoopbackClient::closed_by_server() {
  pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte = 0;
  // A waiting byte gives 1 and stays queued for the next read, so a close behind unread data shows
  // only once that data is read.
  const ssize_t got = ::recv(fd_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got <= 0;
}

std::string LoopbackClient::read_all() {
  std::string received;
  for (;;) {
    pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    // The 20 s start again after each chunk.
    if (::poll(&p, 1, 20'000) <= 0) {
      ADD_FAILURE() << "the server kept the connection open";
      return received;
    }
    char chunk[4096];
    const ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (got <= 0) return received;
    received.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string LoopbackClient::receive(std::chrono::milliseconds wait, std::string_view until) {
  std::string got;
  for (;;) {
    pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return got;
    char chunk[4096];
    const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed = true;
      return got;
    }
    got.append(chunk, static_cast<std::size_t>(n));
    // Searching all of `got` finds an `until` split across two chunks; bytes that came after it
    // are returned too.
    if (!until.empty() && got.find(until) != std::string::npos) return got;
  }
}

}  // namespace test_support
