// The audio diagnostics log: an always-on log for the audio capture paths
// (device choice, capture starts and stops, recoveries, transport health, the
// interface's audio events), kept whether or not detailed logging is on so a user
// can export it after a failure. It lives in "audio-diagnostics.log" in the log
// folder ($XDG_DATA_HOME/Brisvale/logs, folder 0700, files 0600) and bounds
// itself: at most 100 lines per one-second window (a summary line counts the
// dropped ones), messages cut at 2000 characters, and rotation at 2 MiB into
// "audio-diagnostics.1.log" ... "audio-diagnostics.4.log" (1 the newest). Each
// line carries the run id of this launch and the current capture-session number.
// While detailed logging is on, every message is also mirrored into it.
//
// Any thread may call anything here. write_audio() formats, then blocks for one
// small write under the audio log's mutex (the first line also opens, and may
// rotate, the file; a line that reaches the limit rotates it). Nothing fails
// toward the caller and file problems are silent: the line is lost.
// Callers start messages with their own tag and redact device names first.
//
//   logging::write_audio("[audio-diag] capture_started source={} rate_hz={}", name, rate);
//   const std::uint64_t session = logging::begin_audio_capture_session();
//
// The functions below act on one process-wide AudioLog (audio_log_instance.h),
// which tests create with their own environment, clock and folder instead.
#pragma once
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/logging.h"

namespace logging {

namespace detail {
// Writes one already formatted message to the process's audio log.
void write_audio_message(std::string_view message) noexcept;

// Test seam: `observer` sees every message handed to the process's audio log,
// before the rate limit, on the writing thread (null: none). It must not write
// audio lines itself.
using AudioObserver = void (*)(std::string_view message) noexcept;
void set_audio_observer_for_tests(AudioObserver observer) noexcept;
}  // namespace detail

// Writes one audio line (and its mirror while detailed logging is on).
template <class... Args>
void write_audio(fmt::format_string<Args...> format, Args&&... args) {
  if (auto message = detail::format_message<Args...>(format, std::forward<Args>(args)...))
    detail::write_audio_message(*message);
}

// "audio-diagnostics.log" in the log folder, or nothing without a user data folder.
std::optional<std::filesystem::path> audio_log_path();

// This launch's run id: 8 lower-case hex digits, fixed at the first audio line
// (or at the first call here, whichever comes first).
std::string audio_run_id();

// The current capture-session number: 0 until the first session begins.
std::uint64_t audio_capture_session();
// Called by the audio transport each time the interface registers its ordered
// PCM channel: raises the number by one and returns the new session's number.
std::uint64_t begin_audio_capture_session();

// The audio line for `message` as it would be written now, without its line feed:
// "<UTC time> run=<run id> cs=<session> <cleaned, cut message>".
std::string audio_line(std::string_view message);

// The two header lines written at the top of each newly opened file, before the
// audio-line prefix is added.
std::array<std::string, 2> audio_log_header();

// The log files that exist now, for an export: "audio-diagnostics.log", its
// numbered files 1 to 4, "brisvale.log", "brisvale.previous.log", each only when
// it is a regular file.
std::vector<std::filesystem::path> diagnostic_log_files();

}  // namespace logging
