// A raw TCP client of a server on 127.0.0.1, for tests that write requests byte for
// byte (malformed, slow or oversized heads) and read what comes back as it arrives.
// Blocking; one thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace test_support {

class LoopbackClient {
 public:
  explicit LoopbackClient(std::uint16_t port);
  bool connected() const { return connected_; }
  // False once the server has closed or reset the connection.
  bool send(std::string_view bytes);
  void finish_sending();
  // True when the server has closed its side (or reset), without waiting.
  bool closed_by_server();
  // Everything the server sends until it closes (a reset ends it too); gives up
  // after 20 s of silence, which a test treats as a failure.
  std::string read_all();
  // What arrives until the server closes (then `closed` is set), `wait` passes
  // without a byte, or `until` has arrived.
  std::string receive(std::chrono::milliseconds wait, std::string_view until = {});
  bool closed = false;

 private:
  core::UniqueFd fd_;
  bool connected_ = false;
};

}  // namespace test_support
