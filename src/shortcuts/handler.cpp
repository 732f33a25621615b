#include "shortcuts/handler.h"

#include <optional>
#include <string>

#include "logging/logging.h"
#include "shortcuts/actions.h"
#include "shortcuts/parsing.h"

namespace shortcuts::handler {

void on_global_shortcut(const std::shared_ptr<platform::desktop::Desktop>& desktop,
                        const registration::RegisteredShortcuts& registered,
                        const std::shared_ptr<movement::MoveWindowState>& moves,
                        const platform::input::HotKey& fired, platform::input::KeyState state,
                        movement::MoveOptions move_options) {
  std::optional<std::string> action;
  for (const auto& [id, key] : registered.snapshot()) {
    const Result<platform::input::HotKey> hotkey = parsing::parse_hotkey(key);
    if (hotkey.has_value() && *hotkey == fired) {
      action = id;
      break;
    }
  }
  if (!action.has_value()) return;
  const bool is_move = action->starts_with(move_prefix);
  if (state == platform::input::KeyState::pressed) {
    if (is_move) {
      movement::start_move_window(desktop, moves, action->substr(move_prefix.size()), move_options);
      return;
    }
    logging::write("Shortcut triggered: {}", *action);
    actions::handle_shortcut_action(*desktop, *action);
    return;
  }
  if (is_move)
    movement::stop_move_window(*moves, std::string_view(*action).substr(move_prefix.size()));
}

}  // namespace shortcuts::handler
