// The window plugin's commands that the interface shell calls beyond those of
// window/commands.h, behind the grants check of plugin commands:
//   plugin:window|get_all_windows  the labels of every window, in creation order
//   plugin:window|destroy          destroys the calling window without a close
//                                  request (the assist bar ends itself at
//                                  sign-out); `label`, when given, must name the
//                                  caller's own window: a page never destroys
//                                  another window
// and the close request of the assist bar's window, which is refused and handed
// to its page as the event "window:close-requested" (the page decides what
// closing means: it hides the bar and tells the others). The commands by which a
// page acts on its own window are in plugin_window_controls.h.
//
// Threads: the main thread (synchronous commands and window events). destroy
// answers first and destroys on the next turn of the main loop, so the page's
// own call is never cut off under it.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "ipc/command.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::plugin_window {

inline constexpr std::string_view close_requested_event = "window:close-requested";

std::vector<std::string> get_all_windows(std::shared_ptr<platform::desktop::Desktop> desktop);

// "window not found" when no window has the label; "a page may only destroy its
// own window" for another window's label.
Status destroy(std::shared_ptr<platform::desktop::Desktop> desktop, ipc::CallingWindow caller,
               std::optional<std::string> label);

// For the window-event handler: true (refuse the close) after delivering
// close_requested_event to the window's pages.
bool refuse_close_and_tell_page(platform::desktop::Desktop& desktop, std::string_view label);

}  // namespace window::plugin_window
