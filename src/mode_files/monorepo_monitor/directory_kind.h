// The kind of a connected folder, for the connection log line: a pnpm,
// Turborepo, Nx, Lerna or Rush monorepo, a Go workspace, a "package.json"
// workspace, a "Cargo.toml" workspace, a git repository or a plain directory.
// Never fails: unreadable or malformed manifests are passed over. Blocking (file
// reads, possibly one git run).
#pragma once
#include <filesystem>
#include <string>

namespace mode_files::monorepo_monitor {

// "pnpm", "turborepo", "nx", "lerna", "rush", "go-workspace",
// "javascript-workspace", "cargo-workspace", "git-repository" or "directory", the
// first test that holds in that order.
std::string directory_kind(const std::filesystem::path& folder);

}  // namespace mode_files::monorepo_monitor
