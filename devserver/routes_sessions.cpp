// Meeting sessions: start and end.
#include <nlohmann/json.hpp>

#include "devserver/detail/routes.h"

namespace devserver::detail {
namespace {

// A meeting session outlives any meeting a person would hold.
constexpr std::int64_t meeting_session_seconds = 8 * 3600;

Scripted start_meeting(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto id = c.store.start_meeting(*caller);
  if (!id.has_value()) return error_reply(500, "internal_error", id.error());
  const Meeting* meeting = c.store.find_meeting(*id);
  nlohmann::ordered_json body;
  body["meeting_id"] = *id;
  body["meeting_session_token"] = meeting->session_token;
  body["expires_at"] = rfc3339(c.store.now() + meeting_session_seconds);
  return json_reply(200, body);
}

// Ending is idempotent; a meeting of another user is answered as unknown.
Scripted end_meeting(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  Meeting* meeting = c.store.find_meeting(c.params.at(0));
  if (meeting == nullptr || meeting->user_id != *caller)
    return error_reply(404, "meeting_not_found", "Meeting not found");
  meeting->ended = true;
  nlohmann::ordered_json body;
  body["meeting_id"] = c.params.at(0);
  body["ended"] = true;
  return json_reply(200, body);
}

}  // namespace

void add_session_routes(std::vector<Route>& routes) {
  routes.push_back({"POST", "/api/meetings/start", start_meeting});
  routes.push_back({"POST", "/api/meetings/{}/end", end_meeting});
}

}  // namespace devserver::detail
