/*
 * Works out a notice's lifetime and builds its toast payload.
 */
#include "mcp_server/notice/toast.h"

namespace mcp_server::notice {

std::chrono::nanoseconds lifetime_of(const std::optional<NoticeAction>& action) {
  return action ? action->lifetime : plain_lifetime;
}

std::int64_t whole_millis(std::chrono::nanoseconds lifetime) {
  // Floors, so 1,999,999 ns gives 1 and anything from 0 to below one millisecond gives 0.
  return std::chrono::floor<std::chrono::milliseconds>(lifetime).count();
}

nlohmann::json toast_payload(const Notice& notice, const std::optional<NoticeAction>& action) {
  nlohmann::json payload = {
      {"id", notice.id},   {"title", notice.title}, {"description", notice.description},
      {"variant", "info"}, {"recordInBell", true},
  };
  // Without an action these three keys are absent, not null, and plain_lifetime is not sent.
  if (action) {
    payload["duration"] = whole_millis(action->lifetime);
    payload["actionLabel"] = action->label;
    payload["actionEvent"] = action->event;
  }
  return payload;
}

}  // namespace mcp_server::notice
