/*
 * Copies the existing log files into a timestamped folder, adds a README and opens the folder. The
 * wrapper at the end gathers the log list, target parent, clock and opener into one options value,
 * and the worker reads its inputs from there, so it can run with other files, times or openers.
 * The parent comes from the user-dirs.dirs entry first, then from a fixed name under home. Checks
 * that can fail without touching the disk run before the folder is created.
 */
#include "speaker/audio_diag/export.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <system_error>

#include "core/file_stream.h"
#include "core/paths.h"
#include "logging/audio_log.h"
#include "platform/desktop/opener.h"

namespace speaker::audio_diag {
namespace {

namespace fs = std::filesystem;

// The value of `XDG_<key>_DIR="..."` in user-dirs.dirs, with "$HOME" expanded.
std::optional<fs::path> from_user_dirs(const core::env::Env& env, std::string_view key,
                                       const fs::path& home) {
  const std::optional<fs::path> config = core::paths::config_home(env);
  if (!config) return std::nullopt;
  core::InFile in(*config / "user-dirs.dirs");
  const std::string prefix = fmt::format("XDG_{}_DIR=\"", key);
  std::string line;
  while (std::getline(in, line)) {
    // The prefix includes the opening quote, and the final quote is cut off below. A line holding
    // just the prefix passes both tests; the length then wraps to a huge count, substr yields an
    // empty string, and the loop moves on.
    if (!line.starts_with(prefix) || !line.ends_with('"')) continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // "$HOME/Music" leaves "/Music" after five characters. relative_path() drops the leading
    // slash, because joining home with an absolute path would discard home.
    if (value.starts_with("$HOME")) return home / fs::path(value.substr(5)).relative_path();
    if (value.starts_with('/')) return fs::path(value);
  }
  return std::nullopt;
}

std::string readme(core::clock::WallTime now) {
  // Whole seconds keep fractions out of the text, since fmt's %S prints them for finer clocks:
  // 12:00:05.250 is written as 12:00:05Z.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const std::string lines[] = {
      "Brisvale audio diagnostics",
      std::string("App version: ") + BRISVALE_VERSION,
      fmt::format("Exported (UTC): {:%Y-%m-%dT%H:%M:%SZ}", seconds),
      "",
      "audio-diagnostics*.log: always-on audio capture and device-recovery log.",
      "brisvale*.log: detailed log, present only when BRISVALE_LOG was enabled.",
      "",
      "These files contain no audio, transcripts or sign-in tokens. Device names have owner names "
      "removed and device ids are hashed.",
  };
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

std::optional<fs::path> user_folder(const core::env::Env& env, std::string_view key,
                                    std::string_view fallback) {
  const std::optional<fs::path> home = core::paths::home_dir(env);
  if (!home) return std::nullopt;
  // A listed folder is returned without checking that it exists; only the fallback must already be
  // a directory.
  if (auto listed = from_user_dirs(env, key, *home)) return listed;
  std::error_code ec;
  const fs::path candidate = *home / fallback;
  if (fs::is_directory(candidate, ec)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> export_parent(const core::env::Env& env) {
  if (auto downloads = user_folder(env, "DOWNLOAD", "Downloads")) return downloads;
  if (auto desktop = user_folder(env, "DESKTOP", "Desktop")) return desktop;
  return core::paths::home_dir(env);
}

Result<std::string> export_diagnostics(const ExportOptions& options) {
  std::vector<fs::path> files;
  // Paths that are missing or aren't regular files are dropped here. The error_code overload turns
  // a failed lookup into false instead of an exception.
  for (const fs::path& f : options.files) {
    std::error_code ec;
    if (fs::is_regular_file(f, ec)) files.push_back(f);
  }
  if (files.empty()) return error("No audio diagnostics have been recorded yet.");
  if (!options.parent) return error("Could not find a Downloads folder.");

  const auto seconds = std::chrono::floor<std::chrono::seconds>(options.now);
  // Two exports within the same second get the same folder name; create_directories accepts an
  // existing folder, and overwrite_existing lets the copies replace the earlier ones.
  const fs::path folder =
      *options.parent / fmt::format("Brisvale-audio-diagnostics-{:%Y%m%d-%H%M%S}", seconds);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error(fmt::format("Could not create {}: {}", folder.string(), ec.message()));

  std::size_t copied = 0;
  for (const fs::path& f : files) {
    std::error_code failed;
    fs::copy_file(f, folder / f.filename(), fs::copy_options::overwrite_existing, failed);
    if (failed) {
      logging::write_audio("[audio-diag] export_copy_failed file=\"{}\" error={}",
                           f.filename().string(), failed.message());
      continue;
    }
    ++copied;
  }
  {
    // The inner block destroys the stream before the folder is opened. Binary mode leaves the
    // README's "\r\n" endings untouched.
    core::OutFile out(folder / "README.txt", std::ios::binary | std::ios::trunc);
    out << readme(options.now);
  }
  logging::write_audio("[audio-diag] exported files={} copied={}", files.size(), copied);
  // One successful copy is enough: with three files and two copied, the export still answers the
  // folder.
  if (copied == 0) return error("The diagnostics files could not be copied.");

  // An empty open_folder counts as success, so the export also works without an opener.
  const Status opened = options.open_folder ? options.open_folder(folder) : Status{};
  if (!opened.has_value()) {
    logging::write_audio("[audio-diag] export_reveal_failed error={}", opened.error());
  }
  return folder.string();
}

Result<std::string> export_audio_diagnostics() {
  return export_diagnostics({.files = logging::diagnostic_log_files(),
                             .parent = export_parent(core::env::system_env()),
                             .now = core::clock::system_clock().wall_now(),
                             .open_folder = [](const fs::path& folder) -> Status {
                               std::error_code ec;
                               if (!fs::is_directory(folder, ec))
                                 return error("the folder is gone");
                               return platform::desktop::opener::open_url(folder.string());
                             }});
}

}  // namespace speaker::audio_diag
