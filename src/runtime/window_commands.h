// Bodies of the IPC commands of the window layer that exist so far: the summary
// window's open, show, reveal, close and capture sync, and the start-up theme.
// Synchronous (main thread); they post window requests and never wait for a
// window to be built (building runs on a thread of its own). Only
// save_startup_theme can fail.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace runtime::window_commands {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;

// open_summary_window / show_summary_window: `force` absent or null is false.
void open_summary_window(DesktopPtr desktop, std::optional<bool> force);
void show_summary_window(DesktopPtr desktop, std::optional<bool> force);
void reveal_summary_window(DesktopPtr desktop);
// close_summary_window: parks the summary window off screen, hidden.
void close_summary_window(DesktopPtr desktop);
void sync_summary_for_capture(DesktopPtr desktop, bool capturing);

// save_startup_theme: "system", "light" or "dark", or the theme module's error.
Status save_startup_theme(std::string theme);

}  // namespace runtime::window_commands
