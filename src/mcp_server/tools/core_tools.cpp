/*
 * Answers what the server is and what the token may do, and what the interface reports about the
 * meeting. Both bodies take the start time first and then obtain the client, since an audit entry
 * needs both. app_status_of turns the raw state into the answer and touches nothing else.
 */
#include "mcp_server/tools/core_tools.h"

#include <chrono>

#include "mcp_server/tools/meeting_state.h"

namespace mcp_server::tools {

Answer get_server_info(const Request& request) {
  const auto start = std::chrono::steady_clock::now();
  auto client = client_of(request);
  if (!client) return client.error();
  record(*client, "get_server_info", "ok", start);
  nlohmann::json scopes = nlohmann::json::array();
  for (const std::string& scope : client->scopes) scopes.push_back(scope);
  return json_result({{"beta", true},
                      {"scopes", std::move(scopes)},
                      {"server", "brisvale"},
                      {"version", request.app.version}});
}

// A state that is not an object yields false for the three flags and null for the id. The state
// {"active":1,"pausedAt":5} gives meeting_active false, as 1 is no boolean, and paused true, as
// any non-null pausedAt counts.
nlohmann::json app_status_of(const nlohmann::json& state) {
  const auto member = [&state](const char* key) -> const nlohmann::json* {
    if (!state.is_object()) return nullptr;
    const auto found = state.find(key);
    return found != state.end() ? &*found : nullptr;
  };
  const auto flag = [&member](const char* key) {
    const nlohmann::json* value = member(key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
  };
  const nlohmann::json* paused_at = member("pausedAt");
  const nlohmann::json* conversation = member("conversationId");
  return {{"meeting_active", flag("active")},
          {"meeting_id", conversation != nullptr ? *conversation : nlohmann::json(nullptr)},
          {"paused", paused_at != nullptr && !paused_at->is_null()},
          {"recording", flag("live")}};
}

Answer get_app_status(const Request& request) {
  const auto start = std::chrono::steady_clock::now();
  auto client = client_of(request);
  if (!client) return client.error();
  if (auto refused = scope_gate(*client, "get_app_status", {"live:read"}, start)) return *refused;
  const std::optional<nlohmann::json> state = query_meeting_state(request.app);
  // Recorded after the query so that the duration includes the wait, and before the branch so that
  // both outcomes are audited.
  record(*client, "get_app_status", state.has_value() ? "ok" : "no_answer", start);
  if (!state.has_value()) {
    return json_result(
        {{"error", "app_not_ready"}, {"message", "Brisvale did not answer in time."}});
  }
  return json_result(app_status_of(*state));
}

std::vector<ToolEntry> core_tool_entries() {
  return {
      ToolEntry{"get_server_info", body(&get_server_info)},
      ToolEntry{"get_app_status", body(&get_app_status)},
  };
}

}  // namespace mcp_server::tools
