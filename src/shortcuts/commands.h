// Bodies of the shortcut IPC commands (all synchronous, on the main thread) and
// the start-up registration. runtime/command_table.h gives each command its row;
// the shared states (ShortcutService, RegisteredShortcuts, MoveWindowState) are
// registered at start-up and injected.
//
//   update_shortcuts          checks the whole configuration first (an invalid
//                             key answers its text and changes nothing), writes
//                             "shortcuts.json", stops keyboard movement and
//                             reconciles; registration failures reach the pages
//                             as "shortcut-registration-error", the answer is null
//   get_persisted_shortcuts   the file's configuration, null without a file
//   validate_shortcut_key     whether a key combination parses (refusals logged)
//   get_registered_shortcuts  action id -> key text of what is registered
//   check_shortcuts_registered whether anything is registered
//   set_always_on_top         the assist bar's always-on-top ("Failed to set
//                             always on top: {}"); null without the bar
//   set_app_icon_visibility   asks for the application icon and applies the
//                             icon rule with the capture-hiding switch
//
// The overloads taking an Env use its config folder (tests); the command bodies
// use the process's environment.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/env.h"
#include "core/result.h"
#include "shortcuts/config.h"
#include "shortcuts/movement.h"
#include "shortcuts/registration.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace shortcuts::commands {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;
using ServicePtr = std::shared_ptr<registration::ShortcutService>;
using RegisteredPtr = std::shared_ptr<registration::RegisteredShortcuts>;
using MovesPtr = std::shared_ptr<movement::MoveWindowState>;

Status update_shortcuts(DesktopPtr desktop, ServicePtr service, RegisteredPtr registered,
                        MovesPtr moves, config::ShortcutsConfig config);
Status update_shortcuts_with(platform::desktop::Desktop& desktop,
                             const registration::ShortcutService& service,
                             registration::RegisteredShortcuts& registered,
                             movement::MoveWindowState& moves, const core::env::Env& env,
                             const config::ShortcutsConfig& config);

Result<std::optional<config::ShortcutsConfig>> get_persisted_shortcuts();
bool validate_shortcut_key(std::string key);
std::map<std::string, std::string> get_registered_shortcuts(RegisteredPtr registered);
bool check_shortcuts_registered(RegisteredPtr registered);
Status set_always_on_top(DesktopPtr desktop, bool enabled);
void set_app_icon_visibility(DesktopPtr desktop, bool visible);

// Start-up: registers what "shortcuts.json" holds. Without a file, or with one
// that cannot be read, nothing is registered and the call succeeds (logged); an
// invalid key is the error (nothing registered).
Status setup_global_shortcuts(platform::desktop::Desktop& desktop,
                              const registration::ShortcutService& service,
                              registration::RegisteredShortcuts& registered,
                              const core::env::Env& env);

}  // namespace shortcuts::commands
