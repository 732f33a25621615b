// What is registered with the global-shortcut service, and bringing it in line
// with a configuration.
//
// RegisteredShortcuts (a shared state) maps each registered action id to the key
// text registered for it, in ascending order of the action id; the shortcut
// handler walks it in that order. ShortcutService (a shared state) holds the
// service, or why there is none (no X display).
//
// reconcile_shortcuts() unregisters every action whose key changed or that is no
// longer wanted, then registers every new or changed one; unchanged bindings are
// not touched, and a failure of one never stops the others. The failures are
// answered, logged, and sent to the pages as "shortcut-registration-error" (when
// the window "main" exists): an array of [action, key, message] arrays.
//
// Threads: any (the IPC commands call from the main thread). The table's mutex is
// held only to copy or replace it, never while the service is called.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/global_shortcuts.h"
#include "shortcuts/parsing.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace shortcuts::registration {

inline constexpr std::string_view registration_error_event = "shortcut-registration-error";

class RegisteredShortcuts {
 public:
  std::map<std::string, std::string> snapshot() const;
  void replace(std::map<std::string, std::string> entries);
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;  // guarded by mutex_
};

struct ShortcutService {
  std::shared_ptr<platform::input::GlobalShortcuts> service;
  // Why `service` is empty; every registration then fails with this text.
  std::string unavailable_reason = "global shortcuts are not available";
};

struct RegistrationFailure {
  std::string action;
  std::string key;
  std::string message;
  friend bool operator==(const RegistrationFailure&, const RegistrationFailure&) = default;
};

std::vector<RegistrationFailure> reconcile_shortcuts(
    platform::desktop::Desktop& desktop, const ShortcutService& service,
    RegisteredShortcuts& registered, const std::vector<parsing::ShortcutRegistration>& entries);

}  // namespace shortcuts::registration
