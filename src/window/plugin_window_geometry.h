// The window plugin's reads of a page's own window and of the display, for a page
// that places its window itself (the assist bar snapping back onto a monitor):
//   plugin:window|outer_position      {label}  -> {x, y}           physical pixels
//   plugin:window|inner_position      {label}  -> {x, y}
//   plugin:window|outer_size          {label}  -> {width, height}  frame included
//   plugin:window|inner_size          {label}  -> {width, height}
//   plugin:window|scale_factor        {label}  -> number
//   plugin:window|available_monitors  {}       -> [{name, position, size,
//                                                   workArea: {position, size},
//                                                   scaleFactor}]
// `label`, when given, must name the caller's own window ("window not found", "a
// page may only read its own window"). Behind the grants check of plugin
// commands.
//
// and the window's own changes told to its pages (forward_window_changes):
//   "window:moved"    {x, y}           its outer position, physical pixels
//   "window:resized"  {width, height}  its inner size, physical pixels
//
// Threads: the main thread (synchronous commands; the desktop layer's watchers).
// Failure: the desktop layer's error text, unchanged.
#pragma once
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "ipc/command.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::plugin_window_geometry {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;
using Label = std::optional<std::string>;

inline constexpr std::string_view moved_event = "window:moved";
inline constexpr std::string_view resized_event = "window:resized";

Result<nlohmann::json> outer_position(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Result<nlohmann::json> inner_position(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Result<nlohmann::json> outer_size(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Result<nlohmann::json> inner_size(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Result<double> scale_factor(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Result<nlohmann::json> available_monitors(DesktopPtr desktop);

// From now on, every move and resize of the window labelled `label` (also of one
// built later under that label) is told to its pages. The desktop owns the
// watcher, which it drops with itself.
void forward_window_changes(platform::desktop::Desktop& desktop, std::string label);

}  // namespace window::plugin_window_geometry
