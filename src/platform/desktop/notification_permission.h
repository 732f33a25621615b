// The notification plugin's permission commands as the interface asks them. A
// Linux desktop shows an application's notifications without asking first (the
// notification server decides how), so permission is always granted:
//   plugin:notification|is_permission_granted  -> true
//   plugin:notification|request_permission     -> "granted"
// Pure functions: any thread.
#pragma once
#include <string>

namespace platform::desktop::notification_permission {

bool is_permission_granted();
std::string request_permission();

}  // namespace platform::desktop::notification_permission
