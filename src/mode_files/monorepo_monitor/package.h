// The package a file of a connected folder belongs to: the nearest folder, from
// the file's own folder up to the connected folder, holding a package manifest
// ("package.json", "Cargo.toml", "go.mod" or "pyproject.toml"), named by its path
// relative to the connected folder ("." for the connected folder itself); without
// one, the first component of the file's relative path. Reads the file system
// (existence checks only); any thread.
#pragma once
#include <filesystem>
#include <string>

namespace mode_files::monorepo_monitor {

std::string package_for_path(const std::filesystem::path& connected,
                             const std::filesystem::path& file);

}  // namespace mode_files::monorepo_monitor
