// Where permission states come from and what requests, resets and settings
// panes do: one PermissionPlatform per process. On Linux it is LinuxPermissions
// (linux.h), which answers from real checks; the macOS rules (mac_rules.h) run on
// any MacSystem, which tests script. install() replaces the process's platform.
//
// Threads: the operations block (they ask the sound server, the session bus,
// the X display, the file system) and are called on the blocking pool; state()
// never fails. install() and current() may be called from any thread.
#pragma once
#include <memory>
#include <string_view>

#include "core/result.h"
#include "permissions/kinds.h"

namespace permissions {

class PermissionPlatform {
 public:
  virtual ~PermissionPlatform() = default;
  // An id outside the seven reads as Denied.
  virtual PermissionState state(std::string_view id) = 0;
  // request_permission's body.
  virtual Status request(std::string_view id) = 0;
  // reset_permission's body.
  virtual Status reset_and_request(std::string_view id) = 0;
  // open_permission_settings' body.
  virtual Status open_settings(std::string_view id) = 0;
  // reveal_app_in_finder's body.
  virtual Status reveal_app() = 0;
};

// The process's platform (LinuxPermissions until install() was called).
std::shared_ptr<PermissionPlatform> current();
// Replaces it; null goes back to LinuxPermissions.
void install(std::shared_ptr<PermissionPlatform> platform);

}  // namespace permissions
