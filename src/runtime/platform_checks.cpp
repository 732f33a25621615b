/*
 * Turns the kernel's identification and two environment variables into log text.
 */
#include "runtime/platform_checks.h"

#include <fmt/format.h>
#include <sys/utsname.h>

namespace runtime::platform_checks {
namespace {

// A variable set to empty text counts as unset.
bool is_set(const core::env::Env& env, std::string_view name) {
  const std::optional<std::string> value = env.get(name);
  return value.has_value() && !value->empty();
}

}  // namespace

System current_system() {
  utsname names{};
  // Empty texts make lines() leave out the version line.
  if (::uname(&names) != 0) return {};
  return System{names.sysname, names.release};
}

std::vector<std::string> lines(const System& system, const core::env::Env& env) {
  std::vector<std::string> out;
  if (!system.name.empty()) {
    out.push_back(fmt::format("[linux] System version: {} {}", system.name, system.release));
  }
  const bool x11 = is_set(env, "DISPLAY");
  const bool wayland = is_set(env, "WAYLAND_DISPLAY");
  // Tested before X11 because a Wayland session with XWayland usually sets DISPLAY too.
  if (wayland) {
    out.push_back("[linux] Wayland session: screen capture sees only the windows of X11 programs.");
  } else if (x11) {
    // x11 is true only when get() returned a value, so there is one to dereference.
    out.push_back(fmt::format("[linux] Screen capture: X11 display {}", *env.get("DISPLAY")));
  } else {
    out.push_back("[linux] WARNING: no X11 display; windows and screen capture will not work.");
  }
  return out;
}

}  // namespace runtime::platform_checks
