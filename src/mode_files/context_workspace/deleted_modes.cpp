#include "mode_files/context_workspace/deleted_modes.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "logging/logging.h"

namespace mode_files::context_workspace {
namespace fs = std::filesystem;

namespace {

struct DeletedModes {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};

DeletedModes& deleted_modes() {
  static DeletedModes* modes = new DeletedModes;  // never destroyed: used until exit
  return *modes;
}

}  // namespace

Status forget_mode(const Host& host, std::string_view mode_id) {
  {
    DeletedModes& modes = deleted_modes();
    std::lock_guard lock(modes.mutex);
    modes.ids.emplace(mode_id);
  }
  BV_ASSIGN_OR_RETURN(const fs::path folder, workspace_path(host, mode_id));
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return {};
  // The canonical folder must be the mode's own entry directly inside the
  // user's folder: a link (to another mode or anywhere else) is refused.
  const fs::path target = fs::canonical(folder, ec);
  if (ec) return error(kRemoveWorkspaceFailed);
  const fs::path user = fs::canonical(folder.parent_path(), ec);
  if (ec || target.parent_path() != user || target.filename() != folder.filename()) {
    logging::write("[ModeContext] refused to remove a workspace that is not the mode's own folder");
    return error(kRemoveWorkspaceFailed);
  }
  fs::remove_all(target, ec);
  if (ec) return error(kRemoveWorkspaceFailed);
  return {};
}

bool is_deleted_mode(std::string_view mode_id) {
  DeletedModes& modes = deleted_modes();
  std::lock_guard lock(modes.mutex);
  return modes.ids.contains(mode_id);
}

}  // namespace mode_files::context_workspace
