/*
 * Runs chat commands through the application's router for tests and records the desktop events
 * they emit. The constructor points the backend requests at the local devserver and hands the
 * handler the same desktop and registry that tests can inspect; the destructor resets the
 * environment. A command enters through start() or call(), and its events land in one list guarded
 * by a mutex, because they arrive on the emitting thread.
 */
#include "chat_world.h"

#include <gtest/gtest.h>

#include <thread>

#include "api/client/backend_access.h"
#include "core/json.h"

namespace chat_test {

// The condition is tested before the deadline, so done() runs at least once and a late success
// still counts.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

World::World()
    : desktop(platform::desktop::fake::create({})),
      registry(api::chat::ChatStreamCancellationRegistry::create()) {
  api::client::backend_access::set_environment(
      {.base_url = [url = env.server().base_url()]() -> Result<std::string> { return url; }});
  desktop->listen_all([this](const platform::desktop::Event& event) {
    Heard heard{event.name, event.payload_json};
    std::function<void(const Heard&)> hook;
    {
      std::lock_guard lock(mutex_);
      events_.push_back(heard);
      // The hook is copied under the lock and run after it is released, so a hook may call
      // events() or start a command without deadlocking on mutex_.
      hook = hook_;
    }
    heard_.notify_all();
    if (hook) hook(heard);
  });
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(std::shared_ptr<platform::desktop::Desktop>(desktop));
  states->manage(registry);
  runtime_.start();
  handler_ = runtime::command_table::make_invoke_handler(
      {.states = states, .runtime = &runtime_, .persistence_log = &records_.log()});
}

World::~World() {
  // Workers are joined first because mutex_, events_ and hook_ are declared after runtime_ and
  // would otherwise be destroyed while it still runs.
  runtime_.stop();
  runtime_.join();
  api::client::backend_access::set_environment({});
}

std::shared_ptr<router_test::FakeReply> World::start(std::string command, std::string payload) {
  auto reply = std::make_shared<router_test::FakeReply>();
  EXPECT_TRUE(handler_(router_test::call(std::move(command), std::move(payload)), reply));
  return reply;
}

std::string World::call(std::string command, std::string payload) {
  return start(std::move(command), std::move(payload))->wait();
}

std::vector<Heard> World::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool World::wait_for_events(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return heard_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
}

void World::on_event(std::function<void(const Heard&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::string World::chunk_text() const {
  std::string text;
  for (const Heard& e : events()) {
    if (e.name != "chat_stream_chunk") continue;
    const auto doc = core::json::parse(e.payload);
    if (!doc.has_value()) continue;
    if (const auto chunk = doc->root().find("chunk")) text += chunk->as_string();
  }
  return text;
}

}  // namespace chat_test
