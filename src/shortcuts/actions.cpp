#include "shortcuts/actions.h"

#include <string>

#include "core/json.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/click_through.h"
#include "window/main_window.h"
#include "window/startup_milestones.h"

namespace shortcuts::actions {
namespace {

constexpr std::string_view main_label = "main";

// Lets the bar take the pointer again and forgets the applied click-through, so
// the watch applies a state afresh once the bar shows.
void take_pointer_again(platform::desktop::Desktop& desktop) {
  (void)desktop.set_ignore_cursor_events(main_label, false);
  window::click_through::reset_applied();
}

void emit_logged(platform::desktop::Desktop& desktop, std::string_view event, std::string payload,
                 std::string_view failure_prefix) {
  if (Status sent = desktop.emit(event, std::move(payload)); !sent.has_value()) {
    logging::write("{}{}", failure_prefix, sent.error());
  }
}

}  // namespace

void handle_shortcut_action(platform::desktop::Desktop& desktop, std::string_view action) {
  window::startup_milestones::reached(window::startup_milestones::Milestone::window_opened);
  dispatch(desktop, action);
}

void dispatch(platform::desktop::Desktop& desktop, std::string_view action) {
  if (action == "toggle_window") {
    handle_toggle_window(desktop);
  } else if (action == "system_audio") {
    handle_system_audio_shortcut(desktop);
  } else if (action == "screenshot" || action == "focus_input" || action == "audio_recording" ||
             action == "toggle_dashboard") {
    return;
  } else if (desktop.find_window(main_label).has_value()) {
    core::json::Writer payload;
    payload.begin_object();
    payload.key("action");
    payload.string(action);
    payload.end_object();
    emit_logged(desktop, "custom-shortcut-triggered", payload.take(),
                "Failed to emit custom shortcut event: ");
  }
}

void handle_toggle_window(platform::desktop::Desktop& desktop) {
  const std::optional<platform::desktop::WindowInfo> main = desktop.find_window(main_label);
  if (!main.has_value()) return;
  take_pointer_again(desktop);
  if (main->visible) {
    emit_logged(desktop, "toggle-window-visibility", "true",
                "[toggle_window] Failed to emit hide event: ");
    if (Status hidden = desktop.hide(main_label); !hidden.has_value()) {
      logging::write("[toggle_window] Failed to hide macOS panel: {}", hidden.error());
    }
    return;
  }
  if (Status placed = window::ensure_main_window_on_screen(desktop, main_label);
      !placed.has_value()) {
    logging::write("[toggle_window] Failed to position macOS panel: {}", placed.error());
  }
  if (Status shown = desktop.show(main_label); !shown.has_value()) {
    logging::write("[toggle_window] Failed to show macOS panel: {}", shown.error());
    return;
  }
  (void)desktop.set_focus(main_label);
  emit_logged(desktop, "toggle-window-visibility", "false",
              "[toggle_window] Failed to emit show event: ");
  emit_logged(desktop, "window-restored", "{}",
              "[toggle_window] Failed to emit window-restored event: ");
  emit_logged(desktop, "focus-text-input", "{}",
              "[toggle_window] Failed to emit focus-text-input event: ");
}

bool show_main_for_shortcut(platform::desktop::Desktop& desktop) {
  const std::optional<platform::desktop::WindowInfo> main = desktop.find_window(main_label);
  if (!main.has_value() || main->visible) return true;
  // The bar may still stand where the boot window was built, far off every screen
  // (or where the window manager clamped that, a corner with only a strip
  // showing): it comes back on a screen first, as the visibility toggle does.
  if (Status placed = window::ensure_main_window_on_screen(desktop, main_label);
      !placed.has_value()) {
    logging::write("Failed to position window: {}", placed.error());
  }
  if (Status shown = desktop.show(main_label); !shown.has_value()) {
    logging::write("Failed to show window: {}", shown.error());
    return false;
  }
  if (Status focused = desktop.set_focus(main_label); !focused.has_value()) {
    logging::write("Failed to focus window: {}", focused.error());
  }
  return true;
}

void handle_system_audio_shortcut(platform::desktop::Desktop& desktop) {
  if (!desktop.find_window(main_label).has_value()) return;
  if (!show_main_for_shortcut(desktop)) return;
  emit_logged(desktop, "toggle-system-audio", "{}", "Failed to emit system audio event: ");
}

}  // namespace shortcuts::actions
