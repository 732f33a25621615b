// What the headers of the logs say about this build and machine.
#pragma once
#include <string>
#include <string_view>

namespace logging::detail {

// The package version, e.g. "1.1.76".
std::string_view version();
// "linux".
std::string_view os_name();
// The machine's processor architecture as uname reports it ("x86_64").
const std::string& arch();
// True in debug builds.
bool is_debug_build();

}  // namespace logging::detail
