// Trimming texts that may not be valid UTF-8 (saved files, feed texts).
#pragma once
#include <string_view>

#include "core/utf8.h"

namespace updates::detail {

// `text` without surrounding white space: Unicode white space when it is valid
// UTF-8, else ASCII white space.
inline std::string_view trim_any(std::string_view text) {
  return core::utf8::is_valid(text) ? core::utf8::trim_white_space(text)
                                    : core::utf8::trim_ascii_white_space(text);
}

}  // namespace updates::detail
