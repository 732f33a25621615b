// Text pieces of the audio log: the run id, the message cut, and the system
// facts its header quotes. Pure functions, except the two system readers, which
// read once per process and cache.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace logging::detail {

// A message is cut to this many characters (Unicode scalar values).
inline constexpr std::size_t audio_message_max_chars = 2000;

// The low 32 bits of the Unix time in nanoseconds as 8 lower-case hex digits;
// "00000000" before 1970.
std::string audio_run_id(core::clock::WallTime time);

// `message` (valid UTF-8) cut to its first 2000 characters followed by "…"
// when it is longer; unchanged otherwise.
std::string cut_audio_message(std::string message);

// `text` in double quotes with its double quotes and backslashes escaped.
std::string quoted(std::string_view text);

// PRETTY_NAME of an os-release file's text, unquoted; nothing when absent.
std::optional<std::string> os_release_pretty_name(std::string_view os_release);

// The operating system's long name and version ("Debian GNU/Linux 12 (bookworm)")
// from /etc/os-release or /usr/lib/os-release; empty when neither says.
const std::string& os_long_version();

// The running kernel's release as uname reports it; empty when it cannot.
const std::string& kernel_version();

}  // namespace logging::detail
