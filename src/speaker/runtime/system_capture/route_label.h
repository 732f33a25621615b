// The capture request's device identifier: normalised (trimmed; empty or
// "default" means the system default output) and labelled for log lines
// ("system_default_output", or "selected_endpoint:dev-" and the identifier's
// 32-bit FNV-1a hash in 8 hex digits).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace speaker::runtime::system_capture {

std::optional<std::string> normalize_device_id(const std::optional<std::string>& device_id);
std::string route_label(const std::optional<std::string>& device_id);

}  // namespace speaker::runtime::system_capture
