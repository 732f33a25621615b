/*
 * Reports build and machine facts: the version and debug flag come from build-time macros, while
 * the architecture is asked of uname once and kept, "unknown" included.
 */
#include "logging/detail/build_info.h"

#include <sys/utsname.h>

namespace logging::detail {

std::string_view version() { return BRISVALE_VERSION; }

std::string_view os_name() { return "linux"; }

const std::string& arch() {
  static const std::string machine = [] {
    utsname names{};
    if (::uname(&names) != 0) return std::string("unknown");
    return std::string(names.machine);
  }();
  return machine;
}

bool is_debug_build() { return BRISVALE_DEBUG_BUILD != 0; }

}  // namespace logging::detail
