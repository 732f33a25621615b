/*
 * Answers "directory" for every folder without examining the path.
 */
#include "mode_files/monorepo_monitor.h"

namespace mode_files::monorepo_monitor {

std::string directory_kind(const std::filesystem::path& /*folder*/) { return "directory"; }

}  // namespace mode_files::monorepo_monitor
