// The assist bar as a floating panel. The bar must float over other programs,
// full-screen ones included, on every workspace, without taking the focus when
// it appears. X11 has no non-activating panel, so init() asks the window manager
// for the nearest thing through window hints on "main": a utility window, kept
// above, on every workspace, out of the task list and the pager. The bar never
// takes the focus when it is mapped (it is built that way); it still takes it
// when clicked, so its text fields stay usable.
//
// init() also attaches the panel's focus listener: from then on, on_window_event()
// turns the bar gaining and losing the keyboard focus into the two detailed-log
// lines "[info]: "<name>" panel becomes key window!" and "[info]: panel resigned
// from key window!". Nothing is emitted to pages.
//
// Main thread (init() and on_window_event()); the listener lives until the
// process ends. init() fails with the desktop layer's text when "main" does not
// exist or a hint cannot be set: a start-up fault.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform::desktop {
class Desktop;
struct WindowEvent;
}  // namespace platform::desktop

namespace runtime::panel {

// What the listener hears from the window's focus changes.
inline constexpr std::string_view became_key = "window_did_become_key";
inline constexpr std::string_view resigned_key = "window_did_resign_key";

struct Options {
  // The application's name, quoted in the becomes-key line.
  std::string package_name;
  // Receives the log lines; none: the detailed log (only while it is on).
  std::function<void(std::string line)> log;
};

Status init(platform::desktop::Desktop& desktop, Options options);

// The window-event handler's share: a focus change of "main" reaches the
// listener init() attached; before init(), and for anything else, nothing happens.
void on_window_event(const platform::desktop::WindowEvent& event);

// The line the listener writes for an event name; empty for names it ignores.
std::string listener_line(std::string_view event_name, std::string_view package_name);

}  // namespace runtime::panel
