// The toast that the summary window shows for every notice: the payload of the
// event "brisvale:app-toast", and how long a notice lasts.
//
// Pure functions; any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "mcp_server/notice/list.h"
#include "mcp_server/notice/notice.h"

namespace mcp_server::notice {

inline constexpr std::string_view toast_event = "brisvale:app-toast";
// A notice without an action stays listed this long.
inline constexpr std::chrono::nanoseconds plain_lifetime = std::chrono::seconds(10);

// The action's lifetime, or plain_lifetime without an action.
std::chrono::nanoseconds lifetime_of(const std::optional<NoticeAction>& action);

// A lifetime in whole milliseconds, rounded down.
std::int64_t whole_millis(std::chrono::nanoseconds lifetime);

// {"id", "title", "description", "variant": "info", "recordInBell": true} and, with
// an action, "duration" (whole_millis of its lifetime), "actionLabel" and
// "actionEvent". Keys in ascending byte order.
nlohmann::json toast_payload(const Notice& notice, const std::optional<NoticeAction>& action);

}  // namespace mcp_server::notice
