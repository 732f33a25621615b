/*
 * Answers a page's questions about its window and the monitors as JSON, and reports the window's
 * moves and resizes as events. Most reads go through read_own, which checks the label, calls one
 * desktop getter and converts the result with one of the small writers. The event watcher uses the
 * same writers, so a page can handle an event's payload and a read's answer alike. The scale
 * factor and the monitor list take their own paths, as one is a plain number and the other belongs
 * to no window.
 */
#include "window/plugin_window_geometry.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/detail/own_window.h"

namespace window::plugin_window_geometry {

namespace pd = platform::desktop;

namespace {

nlohmann::json position_json(pd::PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

nlohmann::json size_json(pd::PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

// Used for both a monitor's bounds and its work area, which keeps the two in the same shape.
nlohmann::json rect_json(const pd::PhysicalRect& r) {
  return {{"position", position_json(r.position)}, {"size", size_json(r.size)}};
}

// The caller's own window's `read` (a desktop getter), written by `to_json`.
template <class T>
Result<nlohmann::json> read_own(const DesktopPtr& desktop, const ipc::CallingWindow& caller,
                                const Label& label,
                                Result<T> (pd::Desktop::*read)(std::string_view),
                                nlohmann::json (*to_json)(T)) {
  // T is deduced from the getter and the writer together, so pairing a position getter with
  // size_json does not compile. A refused label returns before the getter is called.
  BV_ASSIGN_OR_RETURN(const std::string target,
                      detail::own_window(*desktop, caller, label, "read"));
  BV_ASSIGN_OR_RETURN(const T value, ((*desktop).*read)(target));
  return to_json(value);
}

}  // namespace

Result<nlohmann::json> outer_position(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label, &pd::Desktop::outer_position, position_json);
}

Result<nlohmann::json> inner_position(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label, &pd::Desktop::inner_position, position_json);
}

Result<nlohmann::json> outer_size(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label, &pd::Desktop::outer_size, size_json);
}

Result<nlohmann::json> inner_size(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label, &pd::Desktop::inner_size, size_json);
}

Result<double> scale_factor(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  BV_ASSIGN_OR_RETURN(const std::string target,
                      detail::own_window(*desktop, caller, label, "read"));
  return desktop->scale_factor(target);
}

Result<nlohmann::json> available_monitors(DesktopPtr desktop) {
  BV_ASSIGN_OR_RETURN(const std::vector<pd::Monitor> monitors, desktop->monitors());
  // Starts as an array so that a display without monitors gives [] and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const pd::Monitor& m : monitors) {
    // The bounds supply position and size at the top level of the entry; the work area is nested
    // under its own key beside them.
    nlohmann::json entry = rect_json(m.bounds);
    entry["name"] = m.name;
    entry["workArea"] = rect_json(m.work_area);
    entry["scaleFactor"] = m.scale_factor;
    out.push_back(std::move(entry));
  }
  return out;
}

void forward_window_changes(pd::Desktop& desktop, std::string label) {
  pd::Desktop* const d = &desktop;  // the desktop owns the watcher, so outlives it
  // The label is captured by value because the watcher outlives this call. The change says only
  // what kind it is, so the new value is read from the desktop when the watcher runs.
  desktop.watch_window(label, [d, label](pd::WindowChange change) {
    std::optional<nlohmann::json> payload;
    std::string_view event;
    if (change == pd::WindowChange::moved) {
      if (Result<pd::PhysicalPosition> at = d->outer_position(label); at.has_value()) {
        payload = position_json(*at);
        event = moved_event;
      }
    } else if (change == pd::WindowChange::resized) {
      if (Result<pd::PhysicalSize> size = d->inner_size(label); size.has_value()) {
        payload = size_json(*size);
        event = resized_event;
      }
    }
    // Still empty when the getter failed or the change is neither a move nor a resize; then no
    // event is sent and nothing is logged.
    if (!payload) return;
    if (Status told = d->emit_to(label, event, payload->dump()); !told.has_value()) {
      logging::write("[window] {} not told to {}: {}", event, label, told.error());
    }
  });
}

}  // namespace window::plugin_window_geometry
