// Where the application keeps its files on Linux, from the XDG base-directory
// variables (a relative value is ignored, as the XDG rules require) with the
// usual fallbacks under $HOME. Pure functions of the environment they are given.
#pragma once
#include <filesystem>
#include <optional>

#include "core/env.h"

namespace core::paths {

// The application's identifier: the name of its config folder.
inline constexpr const char* app_identifier = "io.brisvale.brisvale";

std::optional<std::filesystem::path> home_dir(const env::Env& env);
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> config_home(const env::Env& env);
// $XDG_DATA_HOME, else ~/.local/share: the user's data folder.
std::optional<std::filesystem::path> data_home(const env::Env& env);
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_home(const env::Env& env);
// $XDG_RUNTIME_DIR when set and absolute; there is no fallback.
std::optional<std::filesystem::path> runtime_dir(const env::Env& env);

// The application config folder, which is also the application data folder.
std::optional<std::filesystem::path> app_config_dir(const env::Env& env);
// The application's cache folder.
std::optional<std::filesystem::path> app_cache_dir(const env::Env& env);

// A file shipped beside the program `exe`: resources/<relative> in the program's
// folder (the build tree), else in the folder above (an install, with the program
// in bin/); nothing when neither is a regular file. Blocking metadata reads.
std::optional<std::filesystem::path> shipped_resource(const std::filesystem::path& exe,
                                                      const std::filesystem::path& relative);

}  // namespace core::paths
