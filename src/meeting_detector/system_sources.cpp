#include <utility>

#include "meeting_detector/detail/atspi_address.h"
#include "meeting_detector/detail/audio_activity.h"
#include "meeting_detector/detail/proc_scan.h"
#include "meeting_detector/detail/x11_frontmost.h"
#include "meeting_detector/linux_probe.h"

namespace meeting_detector::linux_probe {

Sources system_sources() {
  Sources sources;
  sources.audio = [] { return detail::audio_activity(*platform::audio::server()); };
  sources.processes = [] { return detail::scan_processes(); };
  sources.frontmost_browser = []() -> std::optional<Browser> {
    const std::optional<int> pid = detail::active_window_pid();
    if (!pid.has_value()) return std::nullopt;
    std::optional<std::string> name = browser_short_name(detail::executable_name("/proc", *pid));
    if (!name.has_value()) return std::nullopt;
    return Browser{*pid, std::move(*name)};
  };
  sources.browser_address = [](int pid) { return detail::atspi_browser_address(pid); };
  return sources;
}

}  // namespace meeting_detector::linux_probe
