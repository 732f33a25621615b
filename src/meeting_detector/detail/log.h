// The detector's log writer: "[meeting_detector] " and the message, through the
// detailed log (written only while it is on).
#pragma once
#include <fmt/format.h>

#include <utility>

#include "logging/logging.h"

namespace meeting_detector::detail {

template <class... Args>
void log_detector(fmt::format_string<Args...> format, Args&&... args) {
  if (!logging::enabled()) return;
  logging::write("[meeting_detector] {}", fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace meeting_detector::detail
