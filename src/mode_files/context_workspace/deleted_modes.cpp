#include "mode_files/context_workspace/deleted_modes.h"

#include <algorithm>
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

// Whether `inner` has `outer` as a proper prefix, compared by whole components.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return i != inner.end();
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
  const fs::path target = fs::canonical(folder, ec);
  if (ec) return error(kRemoveWorkspaceFailed);
  const fs::path user = fs::canonical(folder.parent_path(), ec);
  if (ec || !strictly_inside(target, user)) {
    logging::write("[ModeContext] refused to remove a workspace outside the user's folder");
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
