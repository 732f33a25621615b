/*
 * Implements the fakes that stand in for the window layer, so a test can send a call and inspect
 * what came back. A reply turns its answer into a tagged text, stores it, notes its tag in the
 * shared order if there is one, and wakes the waiting test. World and the channel likewise record
 * text for later reading. Gates pair a sender and a receiver under a name, which lets a test
 * decide when a suspended command goes on. Recorded data is guarded by a mutex in each object and
 * handed out as copies.
 */
#include "router_fixture.h"

#include <fmt/format.h>

#include <utility>

namespace router_test {

void AnswerOrder::add(std::string tag) {
  std::lock_guard lock(mutex_);
  tags_.push_back(std::move(tag));
}

std::vector<std::string> AnswerOrder::tags() const {
  std::lock_guard lock(mutex_);
  return tags_;
}

FakeReply::FakeReply(std::string tag, AnswerOrder* order) : tag_(std::move(tag)), order_(order) {}

void FakeReply::add(std::string answer) {
  {
    // The lock ends with this block, before the order's own mutex is taken, so the two are not
    // held together.
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  if (order_ != nullptr) order_->add(tag_);
  answered_.notify_all();
}

void FakeReply::json(std::string json_text) { add("json " + json_text); }

void FakeReply::bytes(std::vector<std::uint8_t> body) {
  std::string hex;
  // At most eight bytes are spelled out, while the size covers the whole body: {1, 2, 3} is
  // recorded as "bytes 3: 010203".
  for (std::size_t i = 0; i < body.size() && i < 8; ++i) hex += fmt::format("{:02x}", body[i]);
  {
    // The body is stored before add() publishes the answer, so a test that returns from wait()
    // finds it in body().
    std::lock_guard lock(mutex_);
    body_ = body;
  }
  add(fmt::format("bytes {}: {}", body.size(), hex));
}

void FakeReply::reject(std::string text) { add("reject " + text); }

std::vector<std::string> FakeReply::answers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

std::string FakeReply::wait() const {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so an answer that came before wait() is returned at
  // once. A false result means the time ran out with no answer.
  if (!answered_.wait_for(lock, must_finish_within, [this] { return !answers_.empty(); })) {
    return "(no answer)";
  }
  return answers_.front();
}

std::vector<std::uint8_t> FakeReply::body() const {
  std::lock_guard lock(mutex_);
  return body_;
}

platform::desktop::Invocation call(std::string command, std::string payload, std::string window,
                                   std::string webview) {
  platform::desktop::Invocation invocation;
  invocation.command = std::move(command);
  invocation.payload = std::move(payload);
  invocation.window_label = std::move(window);
  invocation.webview_label = std::move(webview);
  return invocation;
}

platform::desktop::Invocation bytes_call(std::string command, std::vector<std::uint8_t> payload) {
  platform::desktop::Invocation invocation = call(std::move(command));
  // call() has put its default text "{}" here; the assignment replaces it with the raw bytes.
  invocation.payload = std::move(payload);
  return invocation;
}

bool FakeChannel::send_json(std::string json_text) {
  std::lock_guard lock(mutex_);
  sent_.push_back("json " + json_text);
  return true;
}

bool FakeChannel::send_bytes(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  sent_.push_back(fmt::format("bytes {}", bytes.size()));
  return true;
}

std::vector<std::string> FakeChannel::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void World::touch(std::string what) {
  std::lock_guard lock(mutex_);
  touched_.push_back(std::move(what));
}

std::vector<std::string> World::touched() const {
  std::lock_guard lock(mutex_);
  return touched_;
}

Gates::Gate& Gates::gate(const std::string& name) {
  // Whichever of take() and open() comes first for a name creates the pair, and the other then
  // finds the same one.
  auto [it, inserted] = gates_.try_emplace(name);
  if (inserted) {
    auto [sender, receiver] = core::async::make_oneshot<bool>();
    it->second.sender.emplace(std::move(sender));
    it->second.receiver.emplace(std::move(receiver));
  }
  return it->second;
}

core::async::OneshotReceiver<bool> Gates::take(const std::string& name) {
  std::lock_guard lock(mutex_);
  Gate& g = gate(name);
  // The receiver is moved out of the gate, so a name can be taken once in each Gates object.
  core::async::OneshotReceiver<bool> receiver = std::move(*g.receiver);
  return receiver;
}

void Gates::open(const std::string& name) {
  std::lock_guard lock(mutex_);
  Gate& g = gate(name);
  if (g.sender) g.sender->send(true);
}

}  // namespace router_test
