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

nlohmann::json rect_json(const pd::PhysicalRect& r) {
  return {{"position", position_json(r.position)}, {"size", size_json(r.size)}};
}

// Reads `read` of the caller's own window.
template <class F>
auto read_own(const DesktopPtr& desktop, const ipc::CallingWindow& caller, const Label& label,
              F read) -> decltype(read(*desktop, std::string())) {
  BV_ASSIGN_OR_RETURN(const std::string target,
                      detail::own_window(*desktop, caller, label, "read"));
  return read(*desktop, target);
}

}  // namespace

Result<nlohmann::json> outer_position(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label,
                  [](pd::Desktop& d, const std::string& target) -> Result<nlohmann::json> {
                    BV_ASSIGN_OR_RETURN(const pd::PhysicalPosition p, d.outer_position(target));
                    return position_json(p);
                  });
}

Result<nlohmann::json> inner_position(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label,
                  [](pd::Desktop& d, const std::string& target) -> Result<nlohmann::json> {
                    BV_ASSIGN_OR_RETURN(const pd::PhysicalPosition p, d.inner_position(target));
                    return position_json(p);
                  });
}

Result<nlohmann::json> outer_size(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label,
                  [](pd::Desktop& d, const std::string& target) -> Result<nlohmann::json> {
                    BV_ASSIGN_OR_RETURN(const pd::PhysicalSize s, d.outer_size(target));
                    return size_json(s);
                  });
}

Result<nlohmann::json> inner_size(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label,
                  [](pd::Desktop& d, const std::string& target) -> Result<nlohmann::json> {
                    BV_ASSIGN_OR_RETURN(const pd::PhysicalSize s, d.inner_size(target));
                    return size_json(s);
                  });
}

Result<double> scale_factor(DesktopPtr desktop, ipc::CallingWindow caller, Label label) {
  return read_own(desktop, caller, label,
                  [](pd::Desktop& d, const std::string& target) { return d.scale_factor(target); });
}

Result<nlohmann::json> available_monitors(DesktopPtr desktop) {
  BV_ASSIGN_OR_RETURN(const std::vector<pd::Monitor> monitors, desktop->monitors());
  nlohmann::json out = nlohmann::json::array();
  for (const pd::Monitor& m : monitors) {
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
    if (!payload) return;
    if (Status told = d->emit_to(label, event, payload->dump()); !told.has_value()) {
      logging::write("[window] {} not told to {}: {}", event, label, told.error());
    }
  });
}

}  // namespace window::plugin_window_geometry
