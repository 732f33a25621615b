// Whether a meeting is open in the web interface right now, as it last told the
// live cache: a state is known and names a meeting (whether it records or is
// paused is not looked at). False while the interface has told nothing. Any
// thread; never blocks for long.
#pragma once

namespace mcp_server::live {

bool meeting_is_live();

}  // namespace mcp_server::live
