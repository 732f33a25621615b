/*
 * Maps a signed-in user and a mode id to one private folder and creates it on request.
 * workspace_directory relies on workspace_path, which checks the mode id before user_folder asks
 * for the signed-in user, so a bad id fails before any disk access. The functions keep no state.
 */
#include "mode_files/context_workspace/location.h"

#include <sys/stat.h>

#include <system_error>

#include "core/crypto.h"
#include "core/file_modes.h"

namespace mode_files::context_workspace {
namespace fs = std::filesystem;

namespace {
constexpr const char* kRootName = "mode-context";
constexpr std::size_t kMaxModeIdLength = 128;

bool mode_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}
}  // namespace

bool valid_mode_id(std::string_view mode_id) {
  // The leading-dot test rejects "." and "..", which the character test alone would let through.
  if (mode_id.empty() || mode_id.size() > kMaxModeIdLength || mode_id.front() == '.') return false;
  for (const char c : mode_id)
    if (!mode_id_char(c)) return false;
  return true;
}

Result<fs::path> user_folder(const Host& host) {
  if (!host.signed_in_uid) return error("Unauthorized");
  BV_ASSIGN_OR_RETURN(const std::string uid, host.signed_in_uid());
  if (!host.local_data_dir) return error(kNoLocalData);
  return *host.local_data_dir / kRootName / core::crypto::sha256_hex(uid);
}

Result<fs::path> workspace_path(const Host& host, std::string_view mode_id) {
  if (!valid_mode_id(mode_id)) return error(kInvalidModeId);
  BV_ASSIGN_OR_RETURN(const fs::path user, user_folder(host));
  return user / std::string(mode_id);
}

Status set_private_directory_permissions(const fs::path& path) {
  if (::chmod(path.c_str(), core::private_dir_mode) != 0) return error(kSecureFailed);
  return {};
}

Result<fs::path> workspace_directory(const Host& host, std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(const fs::path folder, workspace_path(host, mode_id));
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The second test covers a path that exists but is not a folder.
  if (ec || !fs::is_directory(folder, ec)) return error(kCreateFailed);
  // The mode's folder, the user's folder and "mode-context" itself.
  fs::path current = folder;
  // For /data/mode-context/ab12/m1 this secures m1, ab12 and mode-context, then stops, leaving
  // /data alone. The parent tests end the walk at the top of any path.
  for (;;) {
    BV_TRY(set_private_directory_permissions(current));
    if (current.filename() == kRootName || !current.has_parent_path() ||
        current.parent_path() == current)
      break;
    current = current.parent_path();
  }
  return folder;
}

}  // namespace mode_files::context_workspace
