/*
 * Writes page lines to the detailed log and serves a replay harness in development builds. Reading
 * the configuration and writing the results each look up the configuration path afresh, so neither
 * depends on the other having run. The public commands only supply this process's setup; the
 * functions taking a ReplaySetup do the work.
 */
#include "shell/dev_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "speaker/microphone/types.h"

namespace shell::dev_commands {

namespace {

// Whether `path` itself (not what a link points to) is of the expected kind and
// belongs to the user, with nobody else allowed to write it.
bool is_private(const std::filesystem::path& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  const bool kind = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  // Mode 0644 passes, while 0664 fails on the group's write bit; read access by others does not
  // matter here.
  return kind && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The system's reason at the end of an atomic_file error text: strerror()'s text
// holds no ": ", so the last one ends the path before it.
std::string system_reason(const std::string& failure) {
  const std::size_t cut = failure.rfind(": ");
  return cut == std::string::npos ? failure : failure.substr(cut + 2);
}

}  // namespace

std::string dev_log_message(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t chars = 0;
  for (const char c : line) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so "é" (C3 A9) counts once, at C3.
    const bool starts_char = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Stopping at the first byte of character 1001 keeps the cut from splitting a character.
    if (starts_char && ++chars > dev_log_max_chars) break;
    out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
  return out;
}

void dev_log(std::string line) {
  if (!logging::enabled()) return;
  logging::write("{}", dev_log_message(line));
}

ReplaySetup process_replay_setup() {
  return ReplaySetup{speaker::microphone::types::dev_build(), &core::env::system_env()};
}

std::optional<std::filesystem::path> replay_config_path(const ReplaySetup& setup) {
  if (!setup.dev_build) return std::nullopt;
  // A set variable decides alone: its value is taken untrimmed and the harness file is not
  // consulted.
  if (std::optional<std::string> named = setup.env->get(replay_variable)) {
    return std::filesystem::path(*named);
  }
  const std::optional<std::filesystem::path> runtime = core::paths::runtime_dir(*setup.env);
  if (!runtime) return std::nullopt;
  const std::filesystem::path folder = *runtime / harness_folder;
  const std::filesystem::path file = folder / harness_path_file;
  // The folder counts as much as the file, since anyone who can write the folder could replace the
  // file in it.
  if (!is_private(folder, true) || !is_private(file, false)) return std::nullopt;
  const Result<std::string> content = core::atomic_file::read(file);
  if (!content.has_value() || !core::utf8::is_valid(*content)) return std::nullopt;
  // A line feed at the end of the file would otherwise become part of the path.
  const std::string_view trimmed = core::utf8::trim_white_space(*content);
  if (trimmed.empty()) return std::nullopt;
  return std::filesystem::path(std::string(trimmed));
}

std::filesystem::path replay_results_path(const std::filesystem::path& config) {
  // An empty path, or one ending in a slash, has no name to extend; replacing the extension would
  // turn "" into ".results.json". Returned unchanged, it is refused by write_replay_results().
  if (!config.has_filename()) return config;
  std::filesystem::path results = config;
  // Only the last extension goes: "run.json" becomes "run.results.json" and "run.v2.json" becomes
  // "run.v2.results.json".
  results.replace_extension(".results.json");
  return results;
}

std::optional<std::string> dev_replay_config() {
  return read_replay_config(process_replay_setup());
}

std::optional<std::string> read_replay_config(const ReplaySetup& setup) {
  const std::optional<std::filesystem::path> config = replay_config_path(setup);
  if (!config) return std::nullopt;
  Result<std::string> content = core::atomic_file::read(*config);
  if (!content.has_value() || !core::utf8::is_valid(*content)) return std::nullopt;
  return std::move(*content);
}

Status dev_replay_write_results(std::string json) {
  return write_replay_results(process_replay_setup(), json);
}

Status write_replay_results(const ReplaySetup& setup, std::string_view json) {
  const std::optional<std::filesystem::path> config = replay_config_path(setup);
  if (!config) return error("no replay configured");
  const std::filesystem::path results = replay_results_path(*config);
  // Never let an empty name become a file beside the working folder.
  if (!results.has_filename()) return error(std::strerror(results.empty() ? ENOENT : EISDIR));
  const Status written = core::atomic_file::write(results, json);
  if (!written.has_value()) {
    // The log gets the whole error text, while the caller gets only the part after the last ": ",
    // for example "Permission denied".
    logging::write("[replay] writing the results failed: {}", written.error());
    return error(system_reason(written.error()));
  }
  return {};
}

}  // namespace shell::dev_commands
