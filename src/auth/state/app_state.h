// The application status the interface shows: whether someone is signed in,
// whether the back end can be reached and whether the account is usable. One
// AppStateManager holds it (the shell registers one at start-up, in state
// Loading); the session checks and the sign-out paths change it, each change
// being set() followed at once by emit_change(), which announces the status to
// every window and listener as `app:state_changed`.
//
// AppStatus is written as {"state","message","last_verified_at"}, always all
// three, null for an absent message or time; last_verified_at is the Unix time
// (seconds) of the last set(), whatever the state, not of the last successful
// check.
//
// Threads: any. get() and set() hold a reader-writer lock only for the copy or
// the store; emit_change() emits outside it. Two changes made at nearly the same
// time may both be announced with the later status: each event states the current
// status, not one change. Nothing fails: a failed emit is logged and ignored.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"

namespace platform::desktop {
class Desktop;
}

namespace auth::state {

inline constexpr std::string_view state_changed_event = "app:state_changed";

enum class AppState : std::uint8_t {
  loading,          // a sign-in check is running, or none has run yet
  online,           // signed in, account active, back end answered
  offline,          // signed in, but the last check could not reach the back end or failed
  suspended,        // signed in, but the back end reports the account deactivated
  unauthenticated,  // nobody is signed in, or the session has ended
};

constexpr auto json_enum(core::json::Tag<AppState>) {
  return core::json::enum_names<AppState>({{AppState::loading, "Loading"},
                                           {AppState::online, "Online"},
                                           {AppState::offline, "Offline"},
                                           {AppState::suspended, "Suspended"},
                                           {AppState::unauthenticated, "Unauthenticated"}});
}

struct AppStatus {
  AppState state = AppState::loading;
  std::optional<std::string> message;            // a short explanation for the user
  std::optional<std::int64_t> last_verified_at;  // Unix seconds of the last change

  bool operator==(const AppStatus&) const = default;
};

constexpr auto json_record(core::json::Tag<AppStatus>) {
  using core::json::field;
  return core::json::record<AppStatus>("AppStatus", field<&AppStatus::state>("state"),
                                       field<&AppStatus::message>("message"),
                                       field<&AppStatus::last_verified_at>("last_verified_at"));
}

// A handle to one shared status: copies share it.
class AppStateManager {
 public:
  // Starts at the default status (Loading, no message, no time). `clock` stamps
  // last_verified_at and must outlive every copy.
  explicit AppStateManager(const core::clock::Clock* clock = &core::clock::system_clock());

  // A copy of the status.
  AppStatus get() const;
  // Replaces state and message (an absent message clears the old one) and stamps
  // last_verified_at with the current time. Emits nothing.
  void set(AppState state, std::optional<std::string> message);
  // Emits `app:state_changed` with the current status to every window and
  // listener; a failure is logged "[AppState] Failed to emit state change event: {}".
  void emit_change(platform::desktop::Desktop& app) const;

  // set() then emit_change(): how every change is made.
  void change(platform::desktop::Desktop& app, AppState state, std::optional<std::string> message);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace auth::state
