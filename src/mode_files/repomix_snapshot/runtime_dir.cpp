/*
 * For /opt/app/bin/tool this tries /opt/app/bin/resources/repomix, then
 * /opt/app/resources/repomix.
 */
#include "mode_files/repomix_snapshot/runtime_dir.h"

#include <system_error>

namespace mode_files::repomix_snapshot {
namespace fs = std::filesystem;

fs::path runtime_dir_for(const fs::path& exe) {
  const fs::path folder = exe.parent_path();
  for (const fs::path& candidate :
       {folder / kRuntimeRelativePath, folder.parent_path() / kRuntimeRelativePath}) {
    // An unreadable candidate counts as absent, and the search goes on.
    std::error_code ec;
    if (fs::is_directory(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace mode_files::repomix_snapshot
