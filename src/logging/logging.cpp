/*
 * Forwards the free logging functions to one process-wide DetailedLog and holds the text rules
 * that log applies. DetailedLog calls back into clean_line(), is_enabling_value() and the
 * two-argument log_path_label(). Those three never touch process_log(), so they serve a separately
 * built instance just as well.
 */
#include "logging/logging.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/utf8.h"
#include "logging/detailed_log.h"
#include "logging/log_files.h"

namespace logging {
namespace {

// The process's log, built from the real environment at its first use. Never
// destroyed: threads that outlive main() and static destructors may still log.
DetailedLog& process_log() {
  // Initialization of a local static is thread-safe, so threads racing on the first call share one
  // instance. The log folder is worked out at that moment and kept.
  static DetailedLog* const log = new DetailedLog(DetailedLogOptions{
      .env = &core::env::system_env(),
      .clock = &core::clock::system_clock(),
      .log_folder = log_folder(core::env::system_env()),
      .error_sink = {},
  });
  return *log;
}

// A path's components as names, with the root as "/" and without the empty and
// "." entries that separators and "./" leave behind.
std::vector<std::string> components(const std::filesystem::path& path) {
  // "/home//ana/./x/" gives "/", "home", "ana", "x". A ".." is kept as it is, since nothing is
  // resolved against the file system.
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    out.push_back(name);
  }
  return out;
}

}  // namespace

bool enabled() { return process_log().enabled(); }

namespace detail {
void write_message(std::string_view message) noexcept { process_log().write_message(message); }
}  // namespace detail

void initialize() { process_log().initialize(); }

bool enable_from_relaunch_request() { return process_log().enable_from_relaunch_request(); }

void write_session_header(std::string_view kind) { process_log().write_session_header(kind); }

std::optional<std::filesystem::path> log_path() { return process_log().log_path(); }

std::string log_path_label(const std::filesystem::path& path) {
  return log_path_label(path, core::paths::data_home(core::env::system_env()));
}

std::string log_path_label(const std::filesystem::path& path,
                           const std::optional<std::filesystem::path>& data_folder) {
  const std::vector<std::string> parts = components(path);
  if (data_folder) {
    const std::vector<std::string> base = components(*data_folder);
    // Comparing whole components keeps "/d/share2" from counting as inside "/d/share". The size
    // check has to come first, because std::equal reads base.size() elements of parts; an empty
    // base would match every path.
    if (!base.empty() && base.size() <= parts.size() &&
        std::equal(base.begin(), base.end(), parts.begin())) {
      // The prefix is fixed text, whatever the real data folder is: with "/d" as the folder,
      // "/d/a/b" becomes "~/.local/share/a/b", and "/d" itself becomes the bare prefix.
      std::string label = "~/.local/share/";
      for (std::size_t i = base.size(); i < parts.size(); ++i) {
        if (i > base.size()) label += '/';
        label += parts[i];
      }
      return core::utf8::to_valid(label);
    }
  }
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return "unavailable";
  return core::utf8::to_valid(parts.back());
}

std::string clean_line(std::string_view message) {
  std::string out(message);
  // Replacement is one for one, so the length stays the same and "\r\n" becomes two blanks.
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\0' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

bool is_enabling_value(std::optional<std::string_view> value) {
  if (!value) return false;
  const std::string text = core::utf8::to_valid(*value);
  std::string word(core::utf8::trim_white_space(text));
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The whole word has to match: " OFF " is off, while "n" or "disabled" switches logging on.
  static constexpr std::array<std::string_view, 5> off_words = {"", "0", "no", "off", "false"};
  return std::find(off_words.begin(), off_words.end(), word) == off_words.end();
}

}  // namespace logging
