// The address shown in a browser's focused window, read over AT-SPI: the first
// text or entry field whose value looks like an address (classifier::
// looks_like_address), depth first in accessibility order, visiting at most 600
// elements and the window plus eleven levels below it. Browsers publish their
// interface on the accessibility bus only while accessibility is on.
//
// Every bus call waits at most call_timeout; a browser that does not answer
// ends the walk without an address.
#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace meeting_detector::detail {

inline constexpr std::chrono::milliseconds atspi_call_timeout{250};
inline constexpr int atspi_element_budget = 600;
inline constexpr int atspi_depth_budget = 12;

// The focused window of the application whose process is `pid` (its first
// window when none is focused), walked as above; the value untrimmed.
std::optional<std::string> atspi_browser_address(int pid);

}  // namespace meeting_detector::detail
