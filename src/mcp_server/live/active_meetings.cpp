// get_active_meetings.
#include <chrono>
#include <cstdint>
#include <optional>

#include "db/user_db/connection.h"
#include "mcp_server/live/cache.h"
#include "mcp_server/live/tools.h"
#include "mcp_server/live/transcript.h"

namespace mcp_server::live {

// The state holds a single optional conversation id, so the list has one meeting or none; an empty
// list is still recorded as "ok".
tools::Answer get_active_meetings(const tools::Request& request) {
  constexpr std::string_view tool = "get_active_meetings";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, tool, {"live:read"}, start)) return *refused;
  // A known copy is answered at once; otherwise this thread blocks while the interface is asked.
  // Coming after the scope gate, that query is not made for a refused client.
  const std::optional<MeetingState> state = current_state(request.app);
  if (!state.has_value()) {
    tools::record(*client, tool, "no_answer", start);
    return fail("app_not_ready", "Brisvale did not answer in time.");
  }
  nlohmann::json meetings = nlohmann::json::array();
  if (state->conversation_id.has_value()) {
    const std::string& id = *state->conversation_id;
    const auto host = tools::host_of(request.app);
    // A last seq that cannot be read is answered as null: the meeting is still live.
    const Result<std::optional<std::int64_t>> last = db::user_db::connection::with_user_read_conn(
        *host,
        [&](platform::sqlite::Connection& connection) { return last_seq_of(connection, id); });
    nlohmann::json last_seq = nullptr;
    // The outer check is whether the read worked, the inner one whether it gave a number; if
    // either fails, last_seq stays null.
    if (last.has_value() && last->has_value()) last_seq = **last;
    meetings.push_back({{"last_seq", last_seq}, {"meeting_id", id}, {"state", state_word(*state)}});
  }
  tools::record(*client, tool, "ok", start);
  return tools::structured({{"meetings", std::move(meetings)}});
}

}  // namespace mcp_server::live
