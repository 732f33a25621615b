// Where the folder packer's runtime (node and runner.mjs) lies: the folder
// "resources/repomix" among the application's resources, beside the executable
// (the build tree, or an install that keeps resources beside it) or one level up
// (an install with the executable in a bin/ folder). Blocking metadata reads.
#pragma once
#include <filesystem>

namespace mode_files::repomix_snapshot {

inline constexpr const char* kRuntimeRelativePath = "resources/repomix";

// The first candidate folder that exists for the executable `exe`; empty when
// none does (the run then reports the runtime as unavailable).
std::filesystem::path runtime_dir_for(const std::filesystem::path& exe);

}  // namespace mode_files::repomix_snapshot
