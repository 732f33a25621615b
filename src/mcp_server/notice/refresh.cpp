#include "mcp_server/notice/refresh.h"

#include <cstddef>
#include <memory>

#include "mcp_server/notice/list.h"
#include "mcp_server/notice/window.h"
#include "platform/desktop/desktop.h"

namespace mcp_server::notice {

void remove(const tools::App& app, std::string_view id) {
  if (shown().remove(id)) refresh(app);
}

void refresh(const tools::App& app) {
  const std::size_t listed = shown().size();
  const std::shared_ptr<platform::desktop::Desktop> desktop = app.desktop;
  if (!desktop) return;
  // The count may be stale when the job runs; the next refresh corrects it.
  (void)desktop->post_to_main([desktop, listed] { sync_window(*desktop, listed); });
  (void)desktop->emit_to(window_label, changed_event, "null");
}

}  // namespace mcp_server::notice
