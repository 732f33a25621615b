// The small "mcp-notice" window that lists the notices while the summary window
// cannot be seen or a meeting is live: undecorated, fixed in size, always on top,
// never focused, at the top right of the primary monitor, 80 logical pixels high
// per listed notice plus 8. It is built the first time there is something to
// list and only hidden, never closed, when the list empties.
//
// Threads: sync_window() runs on the main thread only (refresh() posts it there).
// Failure: a failed build or show is logged with "[MCP] notice window failed: {}";
// the other window requests' failures are ignored; nothing reaches the caller.
#pragma once
#include <cstddef>
#include <string_view>

#include "platform/desktop/geometry.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace mcp_server::notice {

inline constexpr std::string_view window_label = "mcp-notice";
inline constexpr std::string_view window_page = "mcp-notice";  // app page path, no leading '/'
inline constexpr std::string_view window_title = "Brisvale - AI assistant";
inline constexpr std::string_view changed_event = "mcp:notices-changed";
inline constexpr double window_width = 360;
// Physical pixels between the window and the primary monitor's top and right edges.
inline constexpr int window_margin = 24;

// 360 by 80 x n + 8 logical pixels for n listed notices.
platform::desktop::LogicalSize window_size(std::size_t listed);

// Brings the window in line with `listed` notices: hides it when there are none;
// otherwise builds it when missing, makes it unfocusable, sizes and places it and
// shows it.
void sync_window(platform::desktop::Desktop& desktop, std::size_t listed);

}  // namespace mcp_server::notice
