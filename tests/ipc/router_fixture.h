// Fakes of the window layer's side of a call (replies that record their
// answers, invocations built from a name and a payload) and the shared states
// the test commands use, so a router test states only what it checks.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async_oneshot.h"
#include "core/clock.h"
#include "ipc/command.h"
#include "platform/desktop/ipc.h"

namespace router_test {

// Generous bound for waits on answers that must arrive.
inline constexpr std::chrono::seconds must_finish_within{30};

// The order in which replies were answered, across calls.
class AnswerOrder {
 public:
  void add(std::string tag);
  std::vector<std::string> tags() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> tags_;  // guarded by mutex_
};

// One call's reply: records every answer ("json <text>", "bytes <n>: <hex>",
// "reject <text>") and wakes whoever waits for it.
class FakeReply final : public platform::desktop::Reply {
 public:
  explicit FakeReply(std::string tag = {}, AnswerOrder* order = nullptr);
  void json(std::string json_text) override;
  void bytes(std::vector<std::uint8_t> body) override;
  void reject(std::string text) override;

  std::vector<std::string> answers() const;
  // The first answer, waiting for it up to must_finish_within ("(no answer)").
  std::string wait() const;
  // The raw body of a bytes answer.
  std::vector<std::uint8_t> body() const;

 private:
  void add(std::string answer);
  const std::string tag_;
  AnswerOrder* const order_;
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  std::vector<std::string> answers_;  // guarded by mutex_
  std::vector<std::uint8_t> body_;    // guarded by mutex_
};

// A call from the assist bar unless labels are given.
platform::desktop::Invocation call(std::string command, std::string payload = "{}",
                                   std::string window = "main", std::string webview = "main");
platform::desktop::Invocation bytes_call(std::string command, std::vector<std::uint8_t> payload);

// The first answer of `invocation` routed through the rows `Rows` (an
// ipc::Dispatcher), as the page would get it; fails the test when no row
// takes the command.
template <class Rows>
std::string routed_answer(platform::desktop::Invocation invocation,
                          const ipc::CallContext& context) {
  auto reply = std::make_shared<FakeReply>();
  EXPECT_TRUE(Rows::route(std::move(invocation), reply, context));
  return reply->wait();
}

// A channel toward a page that records what was sent.
class FakeChannel final : public platform::desktop::Channel {
 public:
  explicit FakeChannel(std::uint64_t id) : id_(id) {}
  std::uint64_t id() const override { return id_; }
  bool send_json(std::string json_text) override;
  bool send_bytes(std::vector<std::uint8_t> bytes) override;
  std::vector<std::string> sent() const;

 private:
  const std::uint64_t id_;
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;  // guarded by mutex_
};

// What the test commands did, and the clock they spend time on.
struct World {
  core::clock::ManualClock clock;
  void touch(std::string what);
  std::vector<std::string> touched() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> touched_;  // guarded by mutex_
};

// Named gates that asynchronous test commands wait on until the test opens them.
class Gates {
 public:
  core::async::OneshotReceiver<bool> take(const std::string& name);
  void open(const std::string& name);

 private:
  struct Gate {
    std::optional<core::async::OneshotSender<bool>> sender;
    std::optional<core::async::OneshotReceiver<bool>> receiver;
  };
  Gate& gate(const std::string& name);  // caller holds mutex_
  std::mutex mutex_;
  std::map<std::string, Gate> gates_;  // guarded by mutex_
};

// A shared state nobody registers.
struct Unregistered {};

}  // namespace router_test
