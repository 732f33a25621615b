/*
 * Builds the surroundings of a session test and records what its desktop hears. A listener on the
 * fake desktop stores events under a mutex and signals a condition variable, so the test thread
 * can wait for what background tasks emit. The context gives those tasks a function that looks the
 * client up under the same mutex, which lets a test switch back ends while they run. The runtime
 * is stopped and joined first on destruction, because its tasks may still use these members.
 */
#include "session_world.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/json.h"

namespace session_test {

// Tests the condition before the deadline, so one that already holds returns at once. `done` is
// called with no lock held and must guard whatever it reads from other threads.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

std::string state_of(const std::string& payload) {
  const Result<auth::state::AppStatus> status =
      core::json::read_text<auth::state::AppStatus>(payload);
  if (!status.has_value()) return "unreadable: " + payload;
  std::string name = core::json::write(status->state);
  // The state is written as a JSON string, so the quotes are cut off: "Online" has 8 characters
  // with them, and substr(1, 6) leaves Online.
  name = name.substr(1, name.size() - 2);
  return status->message ? name + ": " + *status->message : name;
}

World::World()
    : timer(std::make_shared<timer_test::FakeTimer>(&env.clock())),
      desktop(platform::desktop::fake::create({})),
      manager(std::make_shared<auth::state::AppStateManager>(&env.clock())),
      client(env.client()),
      back_end_(client) {
  desktop->listen_all([this](const platform::desktop::Event& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(Heard{event.name, event.payload_json});
    }
    heard_.notify_all();
  });
}

World::~World() {
  // The background tasks go with the runtime before the desktop they emit to.
  env.runtime().stop();
  env.runtime().join();
  if (silent_socket_ >= 0) ::close(silent_socket_);
}

void World::use_back_end(std::shared_ptr<const db::backend::BackendClient> back_end) {
  std::lock_guard lock(mutex_);
  back_end_ = std::move(back_end);
}

std::shared_ptr<const db::backend::BackendClient> World::current_back_end() const {
  std::lock_guard lock(mutex_);
  return back_end_;
}

std::shared_ptr<const db::backend::BackendClient> World::silent_back_end() {
  if (silent_socket_ < 0) {
    silent_socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname() reads back below.
    address.sin_port = 0;
    EXPECT_EQ(::bind(silent_socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(silent_socket_, 64), 0);
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(silent_socket_, reinterpret_cast<sockaddr*>(&bound), &length);
  auto created = db::backend::BackendClient::create(
      {.base_url = "http://127.0.0.1:" + std::to_string(ntohs(bound.sin_port))});
  EXPECT_TRUE(created.has_value());
  return created.has_value() ? *created : nullptr;
}

std::vector<Heard> World::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> World::states() const {
  std::vector<std::string> changes;
  for (const Heard& h : events()) {
    if (h.name == auth::state::state_changed_event) changes.push_back(state_of(h.payload));
  }
  return changes;
}

std::size_t World::logged_out() const {
  std::size_t n = 0;
  for (const Heard& h : events()) n += h.name == "auth:logged_out" && h.payload == "null" ? 1U : 0U;
  return n;
}

bool World::wait_for_events(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Returns the predicate's last value, so more events than asked for also count as success.
  return heard_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
}

auth::session::Context World::context() {
  auth::session::Context ctx;
  ctx.clock = &env.clock();
  ctx.timer = timer;
  // Holds `this`, so the World must outlive the tasks that use the context.
  ctx.backend = [this]() -> Result<std::shared_ptr<const db::backend::BackendClient>> {
    return current_back_end();
  };
  ctx.runtime = &env.runtime();
  return ctx;
}

}  // namespace session_test
