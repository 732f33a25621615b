#include "shortcuts/registration.h"

#include <fmt/format.h>

#include <set>
#include <utility>

#include "core/json.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace shortcuts::registration {
namespace {

using platform::input::HotKey;

Status register_with(const ShortcutService& service, const HotKey& hotkey) {
  if (!service.service) return error(service.unavailable_reason);
  return service.service->register_hotkey(hotkey);
}

Status unregister_with(const ShortcutService& service, const HotKey& hotkey) {
  if (!service.service) return error(service.unavailable_reason);
  return service.service->unregister_hotkey(hotkey);
}

std::string failures_json(const std::vector<RegistrationFailure>& failures) {
  core::json::Writer writer;
  writer.begin_array();
  for (const RegistrationFailure& f : failures) {
    writer.begin_array();
    writer.string(f.action);
    writer.string(f.key);
    writer.string(f.message);
    writer.end_array();
  }
  writer.end_array();
  return writer.take();
}

}  // namespace

std::map<std::string, std::string> RegisteredShortcuts::snapshot() const {
  const std::lock_guard lock(mutex_);
  return entries_;
}

void RegisteredShortcuts::replace(std::map<std::string, std::string> entries) {
  const std::lock_guard lock(mutex_);
  entries_ = std::move(entries);
}

bool RegisteredShortcuts::empty() const {
  const std::lock_guard lock(mutex_);
  return entries_.empty();
}

std::vector<RegistrationFailure> reconcile_shortcuts(
    platform::desktop::Desktop& desktop, const ShortcutService& service,
    RegisteredShortcuts& registered, const std::vector<parsing::ShortcutRegistration>& entries) {
  std::map<std::string, std::string> working = registered.snapshot();
  std::map<std::string, std::string> desired;
  for (const auto& entry : entries) desired.insert_or_assign(entry.action, entry.key);

  std::vector<std::string> to_unregister;
  for (const auto& [action, key] : working) {
    const auto wanted = desired.find(action);
    if (wanted == desired.end() || wanted->second != key) to_unregister.push_back(action);
  }
  std::set<std::string> to_register;
  for (const auto& [action, key] : desired) {
    const auto held = working.find(action);
    if (held == working.end() || held->second != key) to_register.insert(action);
  }

  std::set<std::string> failed_unregister;
  std::vector<RegistrationFailure> failures;
  for (const std::string& action : to_unregister) {
    const std::string key = working.at(action);
    Result<HotKey> hotkey = parsing::parse_hotkey(key);
    if (!hotkey.has_value()) {
      failed_unregister.insert(action);
      failures.push_back(
          {action, key,
           fmt::format("Previously registered shortcut could not be parsed: {}", hotkey.error())});
      continue;
    }
    if (Status done = unregister_with(service, *hotkey); !done.has_value()) {
      logging::write("Failed to unregister changed {} shortcut {}: {}", action, key, done.error());
      failed_unregister.insert(action);
      failures.push_back({action, key, done.error()});
      continue;
    }
    logging::write("Unregistered changed shortcut: {} -> {}", action, key);
    working.erase(action);
  }

  for (const auto& entry : entries) {
    if (!to_register.contains(entry.action) || failed_unregister.contains(entry.action)) continue;
    if (Status done = register_with(service, entry.hotkey); !done.has_value()) {
      logging::write("Failed to register {} shortcut: {}", entry.action, done.error());
      failures.push_back({entry.action, entry.key, done.error()});
      continue;
    }
    logging::write("Registered shortcut: {} -> {}", entry.action, entry.key);
    working.insert_or_assign(entry.action, entry.key);
  }

  registered.replace(std::move(working));

  if (!failures.empty()) {
    if (desktop.find_window("main").has_value()) {
      if (Status sent = desktop.emit(registration_error_event, failures_json(failures));
          !sent.has_value()) {
        logging::write("Failed to emit shortcut registration error event: {}", sent.error());
      }
    }
    logging::write(
        "Shortcut update completed with {} isolated failure(s); unrelated shortcuts remain "
        "registered",
        failures.size());
  }
  return failures;
}

}  // namespace shortcuts::registration
