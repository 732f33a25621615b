// UTF-8 helpers for text that arrives as raw bytes (environment values, paths).
#pragma once
#include <string>
#include <string_view>

namespace logging::detail {

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal
// ill-formed subpart (the usual lossy conversion).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace logging::detail
