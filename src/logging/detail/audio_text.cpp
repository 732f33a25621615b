/*
 * Shapes text for the audio log: a run id from the clock, messages cut to a length, quoted values,
 * and the system's name and kernel release. The system name passes from the file reader through
 * the line scan and the unquoting to a UTF-8 repair. The two system readers keep their first
 * result, even an empty one, for the life of the process.
 */
#include "logging/detail/audio_text.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "core/utf8.h"
#include "core/whole_file.h"

namespace logging::detail {
namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// An os-release value: double quotes with backslash escapes, single quotes taken
// literally, or a bare word.
std::string unquote_shell_value(std::string_view value) {
  // A lone quote is both the first and the last character; the length check keeps it from being
  // stripped twice, and it is returned as it stands.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Skips the backslash and keeps the character after it, so \" yields "; a backslash at the
      // very end has nothing to escape and stays.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out.push_back(value[i]);
    }
    return out;
  }
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

std::optional<std::string> read_text(const char* path) {
  std::expected<std::string, core::whole_file::ReadError> text = core::whole_file::read(path);
  if (!text.has_value()) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::string audio_run_id(core::clock::WallTime time) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
  if (ns.count() < 0) return "00000000";
  // The mask keeps the result at eight digits: 0x123456789 ns gives "23456789", and the value
  // comes round again about every 4.29 s.
  return fmt::format("{:08x}", static_cast<std::uint64_t>(ns.count()) & 0xFFFF'FFFFu);
}

std::string cut_audio_message(std::string message) {
  // Most messages are short: no character can be past the limit.
  if (message.size() <= audio_message_max_chars) return message;
  // The limit counts characters while kept is in bytes: 1500 two-byte characters take 3000 bytes,
  // so they get past the size test above, yet come out whole.
  const std::size_t kept = core::utf8::first_chars(message, audio_message_max_chars).size();
  if (kept == message.size()) return message;
  message.resize(kept);
  message += "\xE2\x80\xA6";  // U+2026
  return message;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::optional<std::string> os_release_pretty_name(std::string_view os_release) {
  std::optional<std::string> found;
  while (!os_release.empty()) {
    const std::size_t end = os_release.find('\n');
    std::string_view line = trim_blanks(os_release.substr(0, end));
    os_release.remove_prefix(end == std::string_view::npos ? os_release.size() : end + 1);
    constexpr std::string_view key = "PRETTY_NAME=";
    // A later assignment wins, as when the file is sourced by a shell.
    if (line.starts_with(key)) found = unquote_shell_value(trim_blanks(line.substr(key.size())));
  }
  return found;
}

const std::string& os_long_version() {
  static const std::string version = [] {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
      if (auto text = read_text(path)) {
        if (auto name = os_release_pretty_name(*text)) return core::utf8::to_valid(*name);
        // The first file that can be read decides, even when it has no name; the second is tried
        // only if the first cannot be read.
        return std::string();
      }
    }
    return std::string();
  }();
  return version;
}

const std::string& kernel_version() {
  static const std::string release = [] {
    utsname names{};
    if (::uname(&names) != 0) return std::string();
    return core::utf8::to_valid(names.release);
  }();
  return release;
}

}  // namespace logging::detail
