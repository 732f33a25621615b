#include "mcp_server/notice/window.h"

#include <string>
#include <utility>

#include "core/result.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/assist_detectability.h"
#include "window/geometry.h"

namespace mcp_server::notice {

namespace pd = platform::desktop;

namespace {

void log_window_failure(const std::string& reason) {
  logging::write("[MCP] notice window failed: {}", reason);
}

Status build_window(pd::Desktop& desktop) {
  pd::WindowOptions options;
  options.label = std::string(window_label);
  options.url = pd::app_url(window_page);
  options.title = std::string(window_title);
  options.inner_size = window_size(1);
  options.decorations = false;
  options.resizable = false;
  options.always_on_top = true;
  options.visible = false;
  options.focus = false;
  options.content_protected = window::assist_detectability::content_protected();
  return desktop.create_window(std::move(options));
}

}  // namespace

pd::LogicalSize window_size(std::size_t listed) {
  return {window_width, 80.0 * static_cast<double>(listed) + 8.0};
}

void sync_window(pd::Desktop& desktop, std::size_t listed) {
  const bool exists = desktop.find_window(window_label).has_value();
  if (listed == 0) {
    if (exists) (void)desktop.hide(window_label);
    return;
  }
  if (!exists) {
    if (const Status built = build_window(desktop); !built) {
      log_window_failure(built.error());
      return;
    }
  }
  (void)desktop.set_accept_focus(window_label, false);
  (void)desktop.set_size(window_label, window_size(listed));
  (void)window::geometry::position_window_top_right(desktop, window_label, window_margin,
                                                    window_margin);
  if (const Status shown = desktop.show(window_label); !shown) log_window_failure(shown.error());
}

}  // namespace mcp_server::notice
