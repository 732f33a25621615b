// The kind of a connected folder ("pnpm", "nx", "git-repository", ...), for the
// connect log line. Until the repository monitor lands every folder is a plain
// "directory". Threads: any; may block on the file system.
#pragma once
#include <filesystem>
#include <string>

namespace mode_files::monorepo_monitor {

std::string directory_kind(const std::filesystem::path& folder);

}  // namespace mode_files::monorepo_monitor
