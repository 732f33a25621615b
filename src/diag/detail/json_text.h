// Fixed-point seconds for diagnostic records.
// Pure functions.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace diag::detail {

// Seconds with exactly 6 digits after the point, rounded to the nearest
// microsecond; a negative duration gives "0.000000".
std::string fixed_seconds(std::chrono::nanoseconds duration);

}  // namespace diag::detail
