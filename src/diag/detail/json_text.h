// JSON text for diagnostic records: escaped strings and fixed-point seconds.
// Pure functions.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace diag::detail {

// Appends `text` as a JSON string: in double quotes, with \" \\ \n \r \t, every
// other control character as \u00XX, and each ill-formed UTF-8 sequence replaced
// by U+FFFD, so the result is always valid JSON whatever bytes a file name holds.
void append_json_string(std::string& out, std::string_view text);

// Seconds with exactly 6 digits after the point, rounded to the nearest
// microsecond; a negative duration gives "0.000000".
std::string fixed_seconds(std::chrono::nanoseconds duration);

}  // namespace diag::detail
