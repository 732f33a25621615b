// Notices that tell the user what an outside AI client did through the MCP tools:
// a toast in the summary window, and, when that window cannot be seen or a
// meeting is live, an entry in the small "mcp-notice" window's list.
//
// Threads: show() and remove() may be called from any thread and never block on
// the window work, which is posted to the main thread.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "mcp_server/tools/frame.h"

namespace mcp_server::notice {

// A button on the notice, and how long the notice stays listed.
struct NoticeAction {
  std::string label;  // "Undo"
  std::string event;  // the application event the button raises
  std::chrono::nanoseconds lifetime{0};
};

// Shows a notice titled `title` (tools::notice_title of the client). Never fails
// toward the caller.
void show(const tools::App& app, std::string title, std::string description,
          std::optional<NoticeAction> action = std::nullopt);

}  // namespace mcp_server::notice
