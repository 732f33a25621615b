/*
 * Holds the toolkit-independent parts of Desktop: the page URL builder, the defaults for back ends
 * without native objects, and the choice between running and queuing.
 */
#include "platform/desktop/desktop.h"

#include <utility>

namespace platform::desktop {

std::string app_url(std::string_view path) {
  std::string url(app_origin);
  url += '/';
  url += path;
  return url;
}

void* Desktop::native_webview(std::string_view) { return nullptr; }

std::vector<std::uint64_t> Desktop::content_protected_native_windows() { return {}; }

bool Desktop::run_on_main(std::function<void()> task) {
  // Run inline, the task overtakes those already queued.
  if (is_main_thread()) {
    task();
    return true;
  }
  return post_to_main(std::move(task));
}

}  // namespace platform::desktop
