// The permissions the interface reads and asks for: the seven ids it exchanges
// with the back end, the four states, the status record the permission screen
// receives, and the line that records each change in the detailed log.
//
//   ids     "microphone", "system_audio", "screen_recording", "accessibility",
//           "notifications", "files", "media_library" (read in that order)
//   states  granted, denied, not_determined, restart_required (in that order)
//
// Threads: everything here may be called from any thread; log_changes()
// serialises on its own mutex.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

namespace permissions {

inline constexpr std::array<std::string_view, 7> permission_ids{
    "microphone",    "system_audio", "screen_recording", "accessibility",
    "notifications", "files",        "media_library"};

// Whether `id` is one of the seven.
bool is_known_id(std::string_view id);

enum class PermissionState : std::uint8_t { Granted, Denied, NotDetermined, RestartRequired };

// "Granted", "Denied", "NotDetermined", "RestartRequired".
std::string_view log_name(PermissionState state);

constexpr auto json_enum(core::json::Tag<PermissionState>) {
  return core::json::enum_names<PermissionState>(
      {{PermissionState::Granted, "granted"},
       {PermissionState::Denied, "denied"},
       {PermissionState::NotDetermined, "not_determined"},
       {PermissionState::RestartRequired, "restart_required"}});
}

struct PermissionStatus {
  std::string id;
  PermissionState state = PermissionState::NotDetermined;
  friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;
};

constexpr auto json_record(core::json::Tag<PermissionStatus>) {
  using core::json::field;
  return core::json::record<PermissionStatus>("PermissionStatus", {},
                                              field<&PermissionStatus::id>("id"),
                                              field<&PermissionStatus::state>("state"));
}

// "microphone=Granted system_audio=Denied ...": the statuses in list order.
std::string change_line(std::span<const PermissionStatus> statuses);

// Writes "[permissions] " and change_line() when it differs from the last line
// seen in this process, and remembers it either way. Answers whether the line
// differed (so the first call after a launch always does).
bool log_changes(std::span<const PermissionStatus> statuses);

}  // namespace permissions
