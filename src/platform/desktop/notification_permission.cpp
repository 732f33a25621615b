/*
 * Both answers are constants: no call reaches the notification server, and no state is kept.
 */
#include "platform/desktop/notification_permission.h"

namespace platform::desktop::notification_permission {

bool is_permission_granted() { return true; }

std::string request_permission() { return "granted"; }

}  // namespace platform::desktop::notification_permission
