// Whether a meeting is being recorded right now, as the web interface last told
// the live cache (a meeting that is active and live). False while the interface
// has told nothing. Any thread; never blocks for long.
#pragma once

namespace mcp_server::live {

bool meeting_is_live();

}  // namespace mcp_server::live
