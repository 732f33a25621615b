// What a pressed global shortcut does, for every action but movement:
//   "toggle_window"  hides the visible assist bar ("toggle-window-visibility"
//                    true, then hide) or shows the hidden one (back on a screen
//                    first, show, focus, then "toggle-window-visibility" false,
//                    "window-restored", "focus-text-input");
//   "system_audio"   shows the assist bar when hidden (back on a screen first, as
//                    the toggle does), then "toggle-system-audio";
//   "screenshot", "focus_input", "audio_recording", "toggle_dashboard": nothing;
//   any other id     "custom-shortcut-triggered" {"action": id}.
// Events go to every page and only while the window "main" exists. Nothing is
// answered: failures are logged and the action goes on or stops.
//
// Threads: the main thread (the shortcut handler); window changes go through the
// desktop layer.
#pragma once
#include <string_view>

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace shortcuts::actions {

// Releases the start-up gate (trigger window_opened), then dispatches.
void handle_shortcut_action(platform::desktop::Desktop& desktop, std::string_view action);
// The dispatch alone.
void dispatch(platform::desktop::Desktop& desktop, std::string_view action);

void handle_toggle_window(platform::desktop::Desktop& desktop);
void handle_system_audio_shortcut(platform::desktop::Desktop& desktop);
// Whether the assist bar is (now) on screen: visible, or shown and focused here.
bool show_main_for_shortcut(platform::desktop::Desktop& desktop);

}  // namespace shortcuts::actions
