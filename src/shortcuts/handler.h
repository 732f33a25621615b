// The handler of fired global shortcuts: finds the first registered action (in
// the table's order) whose key text parses to the fired hot key. A press of a
// "move_window_<direction>" action starts moving the assist bar that way, its
// release stops it; a press of any other action logs "Shortcut triggered: {}"
// and runs it (shortcuts/actions.h); other releases do nothing. A hot key no
// entry matches does nothing.
//
// Threads: the main thread (the service's events are posted there).
#pragma once
#include <memory>

#include "platform/input/hotkey.h"
#include "shortcuts/movement.h"
#include "shortcuts/registration.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace shortcuts::handler {

inline constexpr std::string_view move_prefix = "move_window_";

void on_global_shortcut(const std::shared_ptr<platform::desktop::Desktop>& desktop,
                        const registration::RegisteredShortcuts& registered,
                        const std::shared_ptr<movement::MoveWindowState>& moves,
                        const platform::input::HotKey& fired, platform::input::KeyState state,
                        movement::MoveOptions move_options = {});

}  // namespace shortcuts::handler
