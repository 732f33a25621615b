// What a chat test drives: the devserver stand-in with a signed-in user's
// stored record (stand_in.h), the AI requests pointed at it, a recording fake
// desktop whose events can be awaited (and acted on as they are emitted), the
// chat registry, and the application's own IPC router.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/chat/registry.h"
#include "auth/support/stand_in.h"
#include "support/fake_desktop.h"
#include "runtime/command_table.h"
#include "ipc/router_fixture.h"
#include "slow_call/record_reader.h"

namespace chat_test {

struct Heard {
  std::string name;
  std::string payload;
};

class World {
 public:
  World();
  ~World();

  // Calls a command through the router and waits for its answer
  // ("json ..." or "reject ...").
  std::string call(std::string command, std::string payload);
  // Starts a call; the reply answers later.
  std::shared_ptr<router_test::FakeReply> start(std::string command, std::string payload);

  std::vector<Heard> events() const;
  // Waits (up to 30 s) until `count` events were heard.
  bool wait_for_events(std::size_t count) const;
  // Runs on the emitting thread for each event, before emit() returns.
  void on_event(std::function<void(const Heard&)> hook);

  // The text the chunk events carry, joined.
  std::string chunk_text() const;

  stand_in::StandIn env;
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop;
  std::shared_ptr<api::chat::ChatStreamCancellationRegistry> registry;

 private:
  slow_call_test::RecordedLog records_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-router"}};
  platform::desktop::InvokeHandler handler_;
  mutable std::mutex mutex_;
  mutable std::condition_variable heard_;
  std::vector<Heard> events_;               // guarded by mutex_
  std::function<void(const Heard&)> hook_;  // guarded by mutex_
};

// Waits (up to 30 s) until `done()` holds.
bool eventually(const std::function<bool()>& done);

}  // namespace chat_test
