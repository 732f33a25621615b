// Small text helpers of the window code. Pure; any thread.
#pragma once
#include <string_view>

namespace window::detail::text {

// The system's reason at the end of an atomic_file error text
// ("could not create <path>: <reason>"): the part after the last ": ".
std::string_view system_reason(std::string_view failure);

}  // namespace window::detail::text
