// The detailed log: the one text log of the process. It is off by default, and while off a
// call costs a flag check: no formatting, no lock, no allocation. BRISVALE_LOG switches it on
// for the whole process (read once, at the first call that needs it); a second launch can switch
// it on later through the relaunch request. While on, every line goes to "brisvale.log" in the
// log folder ($XDG_DATA_HOME/Brisvale/logs) and to standard error, both under one mutex, so
// lines never interleave.
//
// Any thread may call any function here. write() blocks for two small writes
// under the logger's mutex; the first line also opens (and may rotate) the file.
// Nothing here fails toward the caller: file problems are reported once on
// standard error and the process goes on.
//
//   logging::initialize();                 // once, early in start-up
//   if (logging::enabled()) expensive_summary();
//   logging::write("[startup] windows={} took_ms={}", count, ms);
//
// The functions below act on one process-wide DetailedLog (detailed_log.h),
// which tests create with their own environment, clock and folder instead.
#pragma once
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace logging {

// Whether detailed logging is on: BRISVALE_LOG switched it on or a relaunch
// request did. Never turns off again within the process.
bool enabled();

namespace detail {
// Writes one already formatted message as a log line (when logging is on).
void write_message(std::string_view message) noexcept;

// Formats, or gives nothing when formatting throws (the caller never sees it).
template <class... Args>
std::optional<std::string> format_message(fmt::format_string<Args...> format,
                                          Args&&... args) noexcept {
  try {
    return fmt::format(format, std::forward<Args>(args)...);
  } catch (...) {
    return std::nullopt;
  }
}
}  // namespace detail

// Writes one log line when logging is on; returns before formatting when off.
template <class... Args>
void write(fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled()) return;
  if (auto message = detail::format_message<Args...>(format, std::forward<Args>(args)...))
    detail::write_message(*message);
}

// Start-up: when logging is on for this launch, leaves the relaunch request for
// an already running instance and writes the session header. Errors are silent.
void initialize();

// For the running instance's second-launch handler: consumes the relaunch
// request and answers true when it has just switched logging on.
bool enable_from_relaunch_request();

// Writes the two header lines; `kind` is "session_start" or "enabled_by_relaunch".
void write_session_header(std::string_view kind);

// "brisvale.log" in the log folder, or nothing without a user data folder.
std::optional<std::filesystem::path> log_path();

// How a path is shown in headers, without the user's home: "~/.local/share/" and
// the rest for a path inside the user's data folder, else the last component,
// else "unavailable".
std::string log_path_label(const std::filesystem::path& path);
// The same against a given data folder (none: only the last component is shown).
std::string log_path_label(const std::filesystem::path& path,
                           const std::optional<std::filesystem::path>& data_folder);

// The message with every NUL, line feed and carriage return turned into one
// blank, so a message is always one line. Everything else passes unchanged.
std::string clean_line(std::string_view message);

// The enable rule for a BRISVALE_LOG value (nothing: unset). Invalid UTF-8 counts
// as U+FFFD; the value is trimmed of Unicode white space and lower-cased (ASCII);
// "", "0", "no", "off" and "false" are off, everything else is on.
bool is_enabling_value(std::optional<std::string_view> value);

}  // namespace logging
