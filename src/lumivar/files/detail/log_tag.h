// The file browser's log tag: every line it writes starts with it.
#pragma once
#include <string_view>

namespace lumivar::files::detail {

inline constexpr std::string_view log_tag = "[lumivar files]";

}  // namespace lumivar::files::detail
