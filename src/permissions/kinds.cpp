#include "permissions/kinds.h"

#include <algorithm>
#include <mutex>

#include "logging/logging.h"

namespace permissions {

bool is_known_id(std::string_view id) {
  return std::ranges::find(permission_ids, id) != permission_ids.end();
}

std::string_view log_name(PermissionState state) {
  switch (state) {
    case PermissionState::Granted:
      return "Granted";
    case PermissionState::Denied:
      return "Denied";
    case PermissionState::NotDetermined:
      return "NotDetermined";
    case PermissionState::RestartRequired:
      return "RestartRequired";
  }
  return "Denied";
}

std::string change_line(std::span<const PermissionStatus> statuses) {
  std::string line;
  for (const PermissionStatus& status : statuses) {
    if (!line.empty()) line += ' ';
    line += status.id;
    line += '=';
    line += log_name(status.state);
  }
  return line;
}

bool log_changes(std::span<const PermissionStatus> statuses) {
  static std::mutex last_mutex;
  static std::string last;  // guarded by last_mutex
  std::string line = change_line(statuses);
  std::lock_guard lock(last_mutex);
  if (line == last) return false;
  logging::write("[permissions] {}", line);
  last = std::move(line);
  return true;
}

}  // namespace permissions
