/*
 * Holds the process's one copy of the meeting state and wakes its waiters through a shared change
 * counter. State events and answers to a direct query both go through set_state(), which stores a
 * differing state under the lock and signals after releasing it. Transcript writes reach the same
 * counter through notify_changed(), but only while the enabled flag is set. Readers take copies
 * with snapshot(), and wait_for_state() checks a fresh one after each wake-up.
 */
#include "mcp_server/live/cache.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/json.h"
#include "db/user_db/conversations/change_hook.h"
#include "mcp_server/live/is_live.h"
#include "mcp_server/tools/meeting_state.h"
#include "platform/desktop/desktop.h"

namespace mcp_server::live {

namespace {

// The cached state.
struct StateCell {
  std::mutex mutex;
  std::optional<MeetingState> state;  // guarded by mutex
};

StateCell& state_cell() {
  static StateCell cell;
  return cell;
}

std::atomic<bool>& enabled_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// The state listener, registered once per process (again after reset_for_tests).
struct ListenerCell {
  std::mutex mutex;
  bool listening = false;                             // guarded by mutex
  std::weak_ptr<platform::desktop::Desktop> desktop;  // guarded by mutex
  platform::desktop::ListenerId id = 0;               // guarded by mutex
};

ListenerCell& listener_cell() {
  static ListenerCell cell;
  return cell;
}

void on_state_event(const platform::desktop::Event& event) {
  Result<core::json::Document> payload = core::json::parse(event.payload_json);
  if (!payload.has_value()) return;  // not JSON: the copy stays as it is
  set_state(state_from_payload(payload->root().raw()));
}

}  // namespace

ChangeCounter& changes() {
  static ChangeCounter counter;
  return counter;
}

void start(const tools::App& app) {
  // Set before the return for a null desktop, so transcript writes signal even when no listener
  // can be registered.
  enabled_flag().store(true);
  db::user_db::conversations::change_hook::install(&notify_changed);
  if (app.desktop == nullptr) return;
  ListenerCell& cell = listener_cell();
  std::lock_guard lock(cell.mutex);
  // A later start() keeps the first registration; a second one would handle each event twice.
  if (cell.listening) return;
  cell.listening = true;
  cell.desktop = app.desktop;
  cell.id = app.desktop->listen(std::string(state_event), &on_state_event);
}

void stop() { enabled_flag().store(false); }

bool enabled() { return enabled_flag().load(); }

void set_state(MeetingState state) {
  {
    StateCell& cell = state_cell();
    std::lock_guard lock(cell.mutex);
    // An event that repeats the known state wakes nobody.
    if (cell.state.has_value() && *cell.state == state) return;
    cell.state = std::move(state);
  }
  changes().signal();
}

void notify_changed() {
  if (enabled()) changes().signal();
}

std::optional<MeetingState> snapshot() {
  StateCell& cell = state_cell();
  std::lock_guard lock(cell.mutex);
  return cell.state;
}

bool meeting_is_live() {
  const std::optional<MeetingState> state = snapshot();
  return state.has_value() && state->conversation_id.has_value();
}

std::optional<MeetingState> current_state(const tools::App& app) {
  if (std::optional<MeetingState> known = snapshot()) return known;
  const std::optional<nlohmann::json> answer = tools::query_meeting_state(app);
  if (!answer.has_value()) return std::nullopt;
  MeetingState state = state_from_payload(*answer);
  set_state(state);
  return state;
}

std::optional<MeetingState> wait_for_state(const std::function<bool(const MeetingState&)>& accept,
                                           std::chrono::milliseconds limit) {
  // Fixed once, so signals that bring no accepted state do not extend the wait: with a limit of 5
  // s and a signal at 3 s, 2 s remain.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Watch watch(changes());
  for (;;) {
    // Marked before the copy is read, so a change that lands between the read and the wait still
    // counts as unseen and ends the wait.
    watch.mark_seen();
    if (std::optional<MeetingState> state = snapshot(); state.has_value() && accept(*state)) {
      return state;
    }
    if (!watch.wait_until(deadline)) return std::nullopt;
  }
}

void reset_for_tests() {
  stop();
  {
    ListenerCell& cell = listener_cell();
    std::lock_guard lock(cell.mutex);
    // The weak pointer is empty once the desktop is gone; there is then nothing to unregister, and
    // the cell is cleared all the same.
    if (auto desktop = cell.desktop.lock()) desktop->unlisten(cell.id);
    cell.listening = false;
    cell.desktop.reset();
  }
  StateCell& cell = state_cell();
  std::lock_guard lock(cell.mutex);
  cell.state.reset();
}

}  // namespace mcp_server::live
