/*
 * Walks the list once so that a non-empty one ends with one primary: false, true, true becomes
 * false, true, false.
 */
#include "platform/desktop/detail/monitors.h"

namespace platform::desktop::detail {

void mark_primary(std::vector<Monitor>& monitors) {
  bool seen = false;
  for (Monitor& monitor : monitors) {
    if (monitor.is_primary && seen) monitor.is_primary = false;
    if (monitor.is_primary) seen = true;
  }
  if (!seen && !monitors.empty()) monitors.front().is_primary = true;
}

}  // namespace platform::desktop::detail
