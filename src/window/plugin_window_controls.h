// The window plugin's commands by which a page acts on its own window: show, hide
// and focus it, place and size it, minimize and maximize it, hand a press on the
// title bar it draws to the window manager (a move, or a resize from an edge), say
// whether the user may resize and maximize it, and set its background. Behind the
// grants check of plugin commands. Every command takes `label`, which, when given,
// must name the caller's own window ("window not found", "a page may only act on
// its own window"); without it the caller's window is meant:
//   plugin:window|show, hide, set_focus, minimize, unmaximize, start_dragging  {label}
//   plugin:window|set_size                {label, width, height}  inner size, logical
//   plugin:window|set_position            {label, x, y}  outer top-left corner, logical
//   plugin:window|internal_toggle_maximize {label}  maximized to the work area, or back
//   plugin:window|is_maximized            {label}  -> bool
//   plugin:window|set_resizable           {label, value: bool}
//   plugin:window|set_maximizable         {label, value: bool}
//   plugin:window|start_resize_dragging   {label, value: edge_names}
//   plugin:window|set_background_color    {label, value: [r, g, b] or [r, g, b, a]}
//
// Threads: the main thread (synchronous commands). The window manager carries out
// minimizing, maximizing and drags after the command has answered.
#pragma once
#include <array>
#include <cstdint>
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

namespace window::plugin_window_controls {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;
using Label = std::optional<std::string>;

// The edges start_resize_dragging takes, in the order of platform::desktop::WindowEdge.
inline constexpr std::array<std::string_view, 8> edge_names = {
    "North", "NorthEast", "East", "SouthEast", "South", "SouthWest", "West", "NorthWest"};

inline constexpr std::string_view colour_error_text =
    "a colour is [red, green, blue] or [red, green, blue, alpha]";

Status show(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Status hide(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Status set_focus(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Status set_size(DesktopPtr desktop, ipc::CallingWindow caller, Label label, double width,
                double height);
Status set_position(DesktopPtr desktop, ipc::CallingWindow caller, Label label, double x, double y);
Status minimize(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Status unmaximize(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
// Maximizes the window, or gives a maximized one back its size; does nothing to a
// window the user may not resize or maximize.
Status internal_toggle_maximize(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Result<bool> is_maximized(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
Status set_resizable(DesktopPtr desktop, ipc::CallingWindow caller, Label label, bool value);
Status set_maximizable(DesktopPtr desktop, ipc::CallingWindow caller, Label label, bool value);
Status start_dragging(DesktopPtr desktop, ipc::CallingWindow caller, Label label);
// "invalid resize edge `<value>`" for a name not in edge_names.
Status start_resize_dragging(DesktopPtr desktop, ipc::CallingWindow caller, Label label,
                             std::string value);
// colour_error_text unless `value` holds 3 or 4 numbers (alpha 255 when left out).
Status set_background_color(DesktopPtr desktop, ipc::CallingWindow caller, Label label,
                            std::vector<std::uint8_t> value);

}  // namespace window::plugin_window_controls
