#include "mcp_server/notice/notice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/uuid.h"
#include "logging/logging.h"
#include "mcp_server/notice/links.h"
#include "mcp_server/notice/list.h"
#include "mcp_server/notice/refresh.h"
#include "mcp_server/notice/toast.h"
#include "platform/desktop/desktop.h"

namespace mcp_server::notice {

namespace {

constexpr std::string_view summary_label = "summary";

// "mcp-notice-" and a new version-4 UUID: the id only has to tell this
// process's notices apart.
std::string new_notice_id() { return "mcp-notice-" + core::uuid::random_uuid_v4(); }

// Whether the summary window exists, is shown and is not minimised: a toast
// in a minimised window is seen by nobody.
bool summary_in_sight(platform::desktop::Desktop* desktop) {
  if (desktop == nullptr) return false;
  const std::optional<platform::desktop::WindowInfo> summary = desktop->find_window(summary_label);
  return summary.has_value() && summary->visible && !summary->minimized;
}

}  // namespace

void show(const tools::App& app, std::string title, std::string description,
          std::optional<NoticeAction> action) {
  Notice notice{new_notice_id(), std::move(title), std::move(description), std::nullopt,
                std::nullopt};
  if (action) {
    notice.action_label = action->label;
    notice.action_event = action->event;
  }
  const std::chrono::nanoseconds lifetime = lifetime_of(action);
  platform::desktop::Desktop* desktop = app.desktop.get();
  if (desktop != nullptr) {
    // Titles and descriptions name things outside clients chose (file names among
    // them): bytes that are not UTF-8 are replaced rather than refused.
    const std::string payload = toast_payload(notice, action)
                                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)desktop->emit_to(summary_label, toast_event, payload);
  }

  const Links installed = links();
  if (!installed.meeting_is_live() && summary_in_sight(desktop)) return;

  const std::string id = notice.id;
  shown().insert(std::move(notice));
  refresh(app);
  installed.after(lifetime, [app, id] { remove(app, id); });
}

}  // namespace mcp_server::notice
