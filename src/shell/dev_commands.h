// Bodies of the developer IPC commands. Synchronous (main thread).
//
// dev_log never fails. The replay commands serve a harness that replays a
// recorded meeting into a development build: they find the harness's
// configuration file, hand its text to the page and write the page's results
// beside it. Outside a development build there is never a configuration. Where
// the configuration path comes from a file (rather than the environment), that
// file must lie in the user's private runtime folder and belong to the user, so
// another local user cannot steer where results are written. Results are written
// atomically with mode 0600. The file work is small and blocking.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

namespace shell::dev_commands {

// The most characters of a page's line that reach the log.
inline constexpr std::size_t dev_log_max_chars = 1000;

// dev_log: writes the page's line into the detailed log, as the whole message,
// when detailed logging is on: its first dev_log_max_chars characters (Unicode
// scalar values), each line feed and carriage return turned into a blank. This is
// the one command whose argument reaches a log, on purpose.
void dev_log(std::string line);

// The message dev_log writes for `line` (valid UTF-8).
std::string dev_log_message(std::string_view line);

// ---- Replay harness ---------------------------------------------------------------

// The environment variable that names the configuration file (even when empty).
inline constexpr const char* replay_variable = "BRISVALE_REPLAY";
// Otherwise: this file, in this folder of the user's runtime folder
// ($XDG_RUNTIME_DIR), holds the configuration path.
inline constexpr const char* harness_folder = "brisvale-harness";
inline constexpr const char* harness_path_file = "replay-config-path";

// What the replay commands depend on.
struct ReplaySetup {
  bool dev_build = false;
  const core::env::Env* env = &core::env::system_env();
};

// The setup of this process: its build kind and the real environment.
ReplaySetup process_replay_setup();

// The configuration path: the variable when set; else the trimmed content of
// the harness path file when that file and its folder belong to the user (the
// folder writable by nobody else) and the content is not empty; else none.
// Always none outside a development build.
std::optional<std::filesystem::path> replay_config_path(const ReplaySetup& setup);

// The results path: the configuration path with its extension replaced by
// ".results.json" (appended when it has none). A path without a file name is
// kept as it is.
std::filesystem::path replay_results_path(const std::filesystem::path& config);

// dev_replay_config: the configuration file's text; none without a configuration
// path, or when the file cannot be read or is not UTF-8.
std::optional<std::string> dev_replay_config();
std::optional<std::string> read_replay_config(const ReplaySetup& setup);

// dev_replay_write_results: writes `json` unchanged over the results path. Fails
// with "no replay configured", or with the system's reason when writing fails.
Status dev_replay_write_results(std::string json);
Status write_replay_results(const ReplaySetup& setup, std::string_view json);

}  // namespace shell::dev_commands
