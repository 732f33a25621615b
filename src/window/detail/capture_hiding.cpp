#include "window/detail/capture_hiding.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.h"

namespace window::detail::capture_hiding {

namespace {

// The assist windows whose failure to change stops apply().
constexpr std::array<std::string_view, 4> assist_labels = {"main", "summary", "dashboard",
                                                           "mcp-notice"};
// The in-app browser's windows: changed too, but their failures are ignored.
constexpr std::string_view browser_prefix = "lumivar-web";

}  // namespace

bool load() { return is_detectable(); }

bool is_detectable() { return true; }

bool content_protected() { return !is_detectable(); }

Status apply(platform::desktop::Desktop& desktop, bool detectable) {
  const bool protect = !detectable;
  const std::vector<std::string> labels = desktop.window_labels();
  for (const std::string& label : labels) {
    if (label.starts_with(browser_prefix)) (void)desktop.set_content_protected(label, protect);
  }
  for (const std::string_view label : assist_labels) {
    if (!desktop.find_window(label)) continue;
    const Status changed = desktop.set_content_protected(label, protect);
    if (!changed.has_value()) {
      return error(fmt::format("Failed to update detectability for window '{}': {}", label,
                               changed.error()));
    }
  }
  return {};
}

void apply_app_icon(platform::desktop::Desktop& /*desktop*/, bool /*detectable*/) {}

void request_app_icon(platform::desktop::Desktop& desktop, bool /*visible*/) {
  apply_app_icon(desktop, is_detectable());
}

}  // namespace window::detail::capture_hiding
