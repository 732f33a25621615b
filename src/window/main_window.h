// The main window ("main"): the assist bar, a small frameless transparent strip
// at the top of the screen. This module builds it at start-up (hidden, far off
// every screen), sets it up after the global shortcuts are registered, rebuilds it
// on demand, and offers the placement helpers every assist window uses
// (window/geometry.h holds the top-centre and top-right placement).
//
// Threads. Every call may run on any thread. Window changes are requests to the
// desktop layer; building a window waits for the main loop, so a caller on another
// thread must not be one the main thread is waiting for. main_build_lock() must
// never be taken on the main thread (it is held across a build, which waits for
// the main loop).
//
// Failure. Errors are the desktop layer's texts unless a text is given below;
// requests whose failure "is ignored" never fail the call.
#pragma once
#include <mutex>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace app_context {
struct WindowDefinition;
}  // namespace app_context

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window {

// The main window's label.
inline constexpr const char* main_label = "main";

// The size the assist bar is given when it is shown or rescued (logical points).
inline constexpr double assist_bar_width = 600;
inline constexpr double assist_bar_height = 54;
// Its distance from the top edge of the primary monitor (physical pixels).
inline constexpr int assist_bar_top = 54;

// Builds the boot main window from the window table's "main" entry: hidden at
// (-32000, -32000), 640 by 64, transparent, undecorated, on every workspace, out
// of the task list, content protected, not focused when shown. Fails with
// "No main window in <configuration file>" when the table has no such entry, or
// with the layer's error; on success its pages hear of its moves and resizes
// from now on (window/plugin_window_geometry.h) and the start-up milestone
// "assist_bar_built" is marked.
Status create_boot_main_window(platform::desktop::Desktop& desktop);
// The same from a given window table (the application's is
// app_context::generate().windows()).
Status create_boot_main_window(platform::desktop::Desktop& desktop,
                               const std::vector<app_context::WindowDefinition>& table);

// The configuration file that "No main window in " names.
inline constexpr const char* configuration_file_name = "brisvale.conf.json";

// After start-up: loads the capture-hiding switch, applies it to every assist
// window and to the application icon, then hides "main" (or, without it, some
// other app window). Fails with "No window found" when no app window exists, or
// with the switch's error text (then nothing is hidden).
Status setup_main_window(platform::desktop::Desktop& desktop);

// Builds a fresh main window (hidden, off screen) without the window table, for
// the show step when the window is gone. Call it under main_build_lock().
Status create_main_window(platform::desktop::Desktop& desktop, bool always_on_top);

// Held while one caller checks for the main window and builds it, so two callers
// never build it twice. Never take it on the main thread.
std::mutex& main_build_lock();

// Shows, un-minimises and focuses the window, and sets it always on top when
// `always_on_top` is true (false never clears an earlier always-on-top). Every
// request's failure is ignored.
void bring_to_front(platform::desktop::Desktop& desktop, std::string_view label,
                    bool always_on_top);

// When the window's horizontal span and top edge lie on no monitor, gives it the
// assist-bar size and places it at the top centre, assist_bar_top from the top.
// A window already on a screen is left alone. Read and placement errors are
// returned.
Status ensure_main_window_on_screen(platform::desktop::Desktop& desktop, std::string_view label);

}  // namespace window
