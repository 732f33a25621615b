#include "shortcuts/commands.h"

#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "shortcuts/parsing.h"
#include "window/assist_detectability.h"

namespace shortcuts::commands {

Status update_shortcuts_with(platform::desktop::Desktop& desktop,
                             const registration::ShortcutService& service,
                             registration::RegisteredShortcuts& registered,
                             movement::MoveWindowState& moves, const core::env::Env& env,
                             const config::ShortcutsConfig& config) {
  logging::write("Updating shortcuts with {} bindings", config.bindings.size());
  BV_ASSIGN_OR_RETURN(const std::vector<parsing::ShortcutRegistration> entries,
                      parsing::shortcuts_to_register(config));
  BV_ASSIGN_OR_RETURN(const std::filesystem::path path, config::persisted_shortcuts_path(env));
  BV_TRY(config::save(path, config));
  movement::stop_all_move_windows(moves);
  (void)registration::reconcile_shortcuts(desktop, service, registered, entries);
  return {};
}

Status update_shortcuts(DesktopPtr desktop, ServicePtr service, RegisteredPtr registered,
                        MovesPtr moves, config::ShortcutsConfig config) {
  return update_shortcuts_with(*desktop, *service, *registered, *moves, core::env::system_env(),
                               config);
}

Result<std::optional<config::ShortcutsConfig>> get_persisted_shortcuts() {
  return config::load_persisted_shortcuts(core::env::system_env());
}

bool validate_shortcut_key(std::string key) {
  const Result<platform::input::HotKey> parsed = parsing::parse_hotkey(key);
  if (parsed.has_value()) return true;
  logging::write("Invalid shortcut '{}': {}", key, parsed.error());
  return false;
}

std::map<std::string, std::string> get_registered_shortcuts(RegisteredPtr registered) {
  return registered->snapshot();
}

bool check_shortcuts_registered(RegisteredPtr registered) { return !registered->empty(); }

Status set_always_on_top(DesktopPtr desktop, bool enabled) {
  if (!desktop->find_window("main").has_value()) return {};
  if (Status done = desktop->set_always_on_top("main", enabled); !done.has_value()) {
    return error("Failed to set always on top: " + done.error());
  }
  return {};
}

void set_app_icon_visibility(DesktopPtr desktop, bool visible) {
  window::assist_detectability::request_app_icon(*desktop, visible);
}

Status setup_global_shortcuts(platform::desktop::Desktop& desktop,
                              const registration::ShortcutService& service,
                              registration::RegisteredShortcuts& registered,
                              const core::env::Env& env) {
  Result<std::optional<config::ShortcutsConfig>> loaded = config::load_persisted_shortcuts(env);
  if (!loaded.has_value()) {
    logging::write("Persisted shortcuts could not be loaded; waiting for frontend recovery: {}",
                   loaded.error());
    return {};
  }
  if (!loaded->has_value()) {
    logging::write("Global shortcuts state initialized, waiting for first frontend config");
    return {};
  }
  const config::ShortcutsConfig& config = **loaded;
  BV_ASSIGN_OR_RETURN(const std::vector<parsing::ShortcutRegistration> entries,
                      parsing::shortcuts_to_register(config));
  const auto failures = registration::reconcile_shortcuts(desktop, service, registered, entries);
  logging::write(
      "Loaded persisted shortcut configuration with {} binding(s), {} isolated registration "
      "failure(s)",
      config.bindings.size(), failures.size());
  return {};
}

}  // namespace shortcuts::commands
