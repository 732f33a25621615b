// The colour theme the interface shows at start-up, kept for it in
// "startup-theme.txt" in the application config folder: exactly "system",
// "light" or "dark", with no newline. Nothing else in the back end reads it.
//
// Blocking file I/O (a few bytes); any thread. The file is replaced atomically,
// so it holds either the old or the new name after a crash.
#pragma once
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

namespace window::startup_theme {

inline constexpr const char* file_name = "startup-theme.txt";

// save_startup_theme: stores `theme` unless the file already holds it (white
// space around it ignored). Fails with "unknown theme <theme>" for any other
// name (case-sensitive, not trimmed), "no config folder" when the folder cannot
// be resolved, or the system's reason when the folder or the file cannot be
// written (the old file is then left whole).
Status save_startup_theme(std::string theme);
// The same with the config folder taken from `env`.
Status save_startup_theme(const core::env::Env& env, std::string_view theme);

}  // namespace window::startup_theme
