/*
 * Wraps a command route in the plugin access check and the slow-call timing, then puts the
 * browser-page guard outside both, so a call the guard turns away reaches neither the clock nor
 * the slot.
 */
#include "ipc/router.h"

#include <chrono>
#include <optional>
#include <string>

#include "lumivar/web.h"
#include "slow_call/slow_call.h"

namespace ipc::router {

platform::desktop::InvokeHandler guard_and_time(Route route, const Options& options) {
  auto timed = [route = std::move(route), clock = options.clock,
                persistence_log = options.persistence_log, plugin_access = options.plugin_access](
                   platform::desktop::Invocation&& call,
                   std::shared_ptr<platform::desktop::Reply> reply) -> bool {
    // A refused plugin call has already been answered through its reply, so it counts as handled;
    // it returns before the slot is set and is not timed.
    if (plugin_access && call.command.starts_with("plugin:")) {
      if (Status allowed = plugin_access(call); !allowed.has_value()) {
        reply->reject(std::move(allowed).error());
        return true;
      }
    }
    slow_call::set_on_main(call.command);
    const core::clock::MonoTime start = clock->monotonic_now();
    const bool handled = route(std::move(call), std::move(reply));
    const std::chrono::nanoseconds elapsed = clock->monotonic_now() - start;
    // Clearing the slot hands back the name it held, which is needed here because call was moved
    // into route.
    const std::optional<std::string> command = slow_call::set_on_main(std::nullopt);
    if (slow_call::is_slow(elapsed)) {
      const std::string name = command.value_or("?");
      if (persistence_log != nullptr) {
        slow_call::log_to(*persistence_log, "main_thread", name, elapsed);
      } else {
        slow_call::log("main_thread", name, elapsed);
      }
    }
    return handled;
  };
  return lumivar::web::deny_browser_pages(std::move(timed));
}

}  // namespace ipc::router
