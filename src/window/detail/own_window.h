// The window a window-plugin command acts on: the calling page's own. Any thread
// (the desktop lookup runs on the main loop).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "ipc/command.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::detail {

// `label`, or the caller's window without one. "window not found" when no
// window has that label; "a page may only <verb> its own window" when it is not
// the caller's: a page never acts on another window.
Result<std::string> own_window(platform::desktop::Desktop& desktop,
                               const ipc::CallingWindow& caller,
                               const std::optional<std::string>& label, std::string_view verb);

}  // namespace window::detail
