// Bodies of the developer IPC commands. Synchronous (main thread); they never
// fail.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace runtime::dev_commands {

// The most characters of a page's line that reach the log.
inline constexpr std::size_t dev_log_max_chars = 1000;

// dev_log: writes the page's line into the detailed log, as the whole message,
// when detailed logging is on: its first dev_log_max_chars characters (Unicode
// scalar values), each line feed and carriage return turned into a blank. This is
// the one command whose argument reaches a log, on purpose.
void dev_log(std::string line);

// The message dev_log writes for `line` (valid UTF-8).
std::string dev_log_message(std::string_view line);

}  // namespace runtime::dev_commands
