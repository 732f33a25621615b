/*
 * Carries out a page's requests on its own window, each as a label check followed by a desktop
 * call. on_own_window joins the two: it resolves the optional label to a target and runs the given
 * change only if that succeeds. Commands that take an edge or a colour check that value first, so
 * a bad value is reported even when the label is wrong too. is_maximized does its own label check
 * because it answers with a bool, not a Status.
 */
#include "window/plugin_window_controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/desktop/desktop.h"
#include "window/detail/own_window.h"

namespace window::plugin_window_controls {

namespace pd = platform::desktop;

namespace {

// Runs `change` on the caller's own window (see detail::own_window).
template <class F>
Status on_own_window(const DesktopPtr& desktop, const ipc::CallingWindow& caller,
                     const Label& label, F change) {
  BV_ASSIGN_OR_RETURN(const std::string target,
                      detail::own_window(*desktop, caller, label, "act on"));
  // The change runs before this function returns and is not stored, which is why some callers may
  // capture their parameters by reference.
  return change(*desktop, target);
}

}  // namespace

Status show(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return on_own_window(desktop, caller, label,
                       [](pd::Desktop& d, const std::string& target) { return d.show(target); });
}

Status hide(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return on_own_window(desktop, caller, label,
                       [](pd::Desktop& d, const std::string& target) { return d.hide(target); });
}

Status set_focus(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return on_own_window(desktop, caller, label, [](pd::Desktop& d, const std::string& target) {
    return d.set_focus(target);
  });
}

Status set_size(DesktopPtr desktop, ipc::CallingWindow caller, Label label, double width,
                double height) {
  // Capturing width and height by reference is fine only while on_own_window calls the change at
  // once; if it were ever queued, they would have to be captured by value.
  return on_own_window(desktop, caller, label, [&](pd::Desktop& d, const std::string& target) {
    return d.set_size(target, pd::LogicalSize{width, height});
  });
}

Status set_position(DesktopPtr desktop, ipc::CallingWindow caller, Label label, double x,
                    double y) {
  return on_own_window(desktop, caller, label, [&](pd::Desktop& d, const std::string& target) {
    // The logical type matters: set_position is also called with physical pixels elsewhere in this
    // module, and the argument's type tells the two units apart.
    return d.set_position(target, pd::LogicalPosition{x, y});
  });
}

Status minimize(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return on_own_window(desktop, caller, label, [](pd::Desktop& d, const std::string& target) {
    return d.minimize(target);
  });
}

Status unmaximize(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return on_own_window(desktop, caller, label, [](pd::Desktop& d, const std::string& target) {
    return d.unmaximize(target);
  });
}

Status internal_toggle_maximize(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return on_own_window(desktop, caller, label,
                       [](pd::Desktop& d, const std::string& target) -> Status {
                         // The label check yields only a name, so the window's state is looked up
                         // separately, and the window may turn out not to exist.
                         const std::optional<pd::WindowInfo> info = d.find_window(target);
                         if (!info) return error("window not found");
                         // Tested before the permissions below, so a window that was maximized and
                         // then made non-resizable can still be given back its size.
                         if (info->maximized) return d.unmaximize(target);
                         // Both permissions are needed to maximize. Lacking either one is answered
                         // as success, so the page gets no error for a press that does nothing.
                         if (!info->resizable || !info->maximizable) return {};
                         return d.maximize(target);
                       });
}

Result<bool> is_maximized(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  BV_ASSIGN_OR_RETURN(const std::string target,
                      detail::own_window(*desktop, caller, label, "act on"));
  // Read from the desktop on each call, so the answer does not rely on what earlier commands asked
  // for.
  const std::optional<pd::WindowInfo> info = desktop->find_window(target);
  if (!info) return error("window not found");
  return info->maximized;
}

Status set_resizable(DesktopPtr desktop, ipc::CallingWindow caller, Label label, bool value) {
  return on_own_window(desktop, caller, label, [value](pd::Desktop& d, const std::string& target) {
    return d.set_resizable(target, value);
  });
}

Status set_maximizable(DesktopPtr desktop, ipc::CallingWindow caller, Label label, bool value) {
  return on_own_window(desktop, caller, label, [value](pd::Desktop& d, const std::string& target) {
    return d.set_maximizable(target, value);
  });
}

Status start_dragging(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return on_own_window(desktop, caller, label, [](pd::Desktop& d, const std::string& target) {
    return d.start_move_drag(target);
  });
}

Status start_resize_dragging(DesktopPtr desktop, ipc::CallingWindow caller, Label label,
                             std::string value) {
  // The match is exact and case-sensitive: "North" is found, "north" is refused.
  const auto named = std::ranges::find(edge_names, value);
  if (named == edge_names.end()) return error(fmt::format("invalid resize edge `{}`", value));
  // The name's index becomes the enum value: "East" is at index 2 and so gives the edge numbered
  // 2. Reordering edge_names or WindowEdge alone would make drags start from the wrong edge
  // without any error.
  const auto edge = static_cast<pd::WindowEdge>(named - edge_names.begin());
  return on_own_window(desktop, caller, label, [edge](pd::Desktop& d, const std::string& target) {
    return d.start_resize_drag(target, edge);
  });
}

Status set_background_color(DesktopPtr desktop, ipc::CallingWindow caller, Label label,
                            std::vector<std::uint8_t> value) {
  // This must come before the elements are read: it guarantees that indexes 0 to 2 exist, and
  // index 3 is used only when the size is 4.
  if (value.size() != 3 && value.size() != 4) return error(std::string(colour_error_text));
  // For example, [255, 0, 0] becomes 255, 0, 0, 255, while [255, 0, 0, 128] keeps its alpha of
  // 128.
  const pd::Rgba colour{value[0], value[1], value[2],
                        value.size() == 4 ? value[3] : std::uint8_t{255}};
  return on_own_window(desktop, caller, label, [colour](pd::Desktop& d, const std::string& target) {
    return d.set_background_color(target, colour);
  });
}

}  // namespace window::plugin_window_controls
