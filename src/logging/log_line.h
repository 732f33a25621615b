// The parts of a log line: the timestamp and the thread's prefix.
#pragma once
#include <string>
#include <string_view>

#include "core/clock.h"

namespace logging {

// UTC time in RFC 3339 form with milliseconds (truncated) and "Z":
// 2026-03-01T09:15:02.123Z.
std::string rfc3339_millis(core::clock::WallTime time);

// A whole log line without its line feed, for the calling thread:
// "<time> [pid:<pid> thread:<name> ThreadId(<n>)] <message>". The message must
// already be cleaned.
std::string log_line(core::clock::WallTime time, std::string_view cleaned_message);

}  // namespace logging
