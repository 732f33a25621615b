// Keeping the notice window in line with the list: remove() takes a notice off
// the list (its lifetime ended, or the user closed it), refresh() posts the
// window work to the main thread and tells the window's page to reload its list
// with "mcp:notices-changed".
//
// Threads: any; neither waits for the main thread. Failures (no desktop, a loop
// that has ended, an emission refused) are ignored: the next refresh tries again.
#pragma once
#include <string_view>

#include "mcp_server/tools/frame.h"

namespace mcp_server::notice {

// Drops every listed notice with this id and refreshes when the list changed; an
// id no longer listed does nothing.
void remove(const tools::App& app, std::string_view id);

// Counts the list, posts sync_window() with that count to the main thread and,
// without waiting for it, emits "mcp:notices-changed" (payload null) to the
// "mcp-notice" window.
void refresh(const tools::App& app);

}  // namespace mcp_server::notice
