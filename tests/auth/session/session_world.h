// Everything a session test drives: the back-end stand-in and fake items
// (stand_in.h), a fake timer on the stand-in's manual clock, a recording fake
// desktop whose events can be awaited, the status manager, and the session
// context that ties them together.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/session/context.h"
#include "auth/state/app_state.h"
#include "auth/support/fake_timer.h"
#include "auth/support/stand_in.h"
#include "db/backend/backend.h"
#include "support/fake_desktop.h"

namespace session_test {

// An event as the desktop's listeners heard it.
struct Heard {
  std::string name;
  std::string payload;
  bool operator==(const Heard&) const = default;
};

// Waits (up to 30 s of real time) until `done()` holds, for conditions nothing
// announces (a task that has ended, a line that was logged).
bool eventually(const std::function<bool()>& done);

// A status change without its time: "Online" or "Offline: You're offline.".
std::string state_of(const std::string& payload);

class World {
 public:
  World();
  ~World();

  // Every event heard so far.
  std::vector<Heard> events() const;
  // The status changes heard so far (state_of each `app:state_changed`).
  std::vector<std::string> states() const;
  std::size_t logged_out() const;
  // Waits (up to 30 s of real time) until `count` events were heard.
  bool wait_for_events(std::size_t count) const;

  // The context the tests pass: its back-end client is whichever use_back_end()
  // chose last (the stand-in's at first), also for tasks already running.
  auth::session::Context context();
  void use_back_end(std::shared_ptr<const db::backend::BackendClient> back_end);
  // A back end that takes every request and never answers: a listener on
  // 127.0.0.1 that never accepts (connections wait in its backlog).
  std::shared_ptr<const db::backend::BackendClient> silent_back_end();

  stand_in::StandIn env;
  std::shared_ptr<timer_test::FakeTimer> timer;
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop;
  std::shared_ptr<auth::state::AppStateManager> manager;
  std::shared_ptr<const db::backend::BackendClient> client;

 private:
  std::shared_ptr<const db::backend::BackendClient> current_back_end() const;

  int silent_socket_ = -1;
  std::shared_ptr<const db::backend::BackendClient> back_end_;  // guarded by mutex_
  mutable std::mutex mutex_;
  mutable std::condition_variable heard_;
  std::vector<Heard> events_;  // guarded by mutex_
};

}  // namespace session_test
