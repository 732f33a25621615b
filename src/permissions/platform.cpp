/*
 * Holds the process's PermissionPlatform behind a mutex and makes the default on demand; callers
 * share ownership, so a replaced platform lives until its last user lets go.
 */
#include "permissions/platform.h"

#include <mutex>
#include <utility>

#include "permissions/linux.h"

namespace permissions {
namespace {

std::mutex platform_mutex;
std::shared_ptr<PermissionPlatform> installed;  // guarded by platform_mutex

}  // namespace

std::shared_ptr<PermissionPlatform> current() {
  std::lock_guard lock(platform_mutex);
  if (!installed) installed = std::make_shared<LinuxPermissions>();
  return installed;
}

void install(std::shared_ptr<PermissionPlatform> platform) {
  std::lock_guard lock(platform_mutex);
  installed = std::move(platform);
}

}  // namespace permissions
