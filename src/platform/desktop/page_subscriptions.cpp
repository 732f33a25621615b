/*
 * Keeps the names in an ordered set behind one mutex, so listening can change on one thread while
 * delivery asks on another.
 */
#include "platform/desktop/page_subscriptions.h"

namespace platform::desktop {

void PageSubscriptions::listen(std::string_view event) {
  const std::lock_guard lock(mutex_);
  // Looks up by view first, so a repeated name builds no string.
  if (!names_.contains(event)) names_.emplace(event);
}

void PageSubscriptions::unlisten(std::string_view event) {
  const std::lock_guard lock(mutex_);
  if (const auto it = names_.find(event); it != names_.end()) names_.erase(it);
}

bool PageSubscriptions::listens(std::string_view event) const {
  const std::lock_guard lock(mutex_);
  return names_.contains(event);
}

}  // namespace platform::desktop
