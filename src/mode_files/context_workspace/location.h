// The mode context workspace: one private folder per signed-in user and mode,
// <app data>/mode-context/<sha256(user id)>/<mode id>, holding the mode's
// sources document, its compact form and the participants dossier. This header
// locates the folder and creates it owner-only. Blocking file work: call from a
// worker. Any thread.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mode_files::context_workspace {

inline constexpr const char* kInvalidModeId = "mode id is invalid";
inline constexpr const char* kNoLocalData = "could not locate app local data directory";
inline constexpr const char* kCreateFailed = "could not create mode context workspace";
inline constexpr const char* kSecureFailed = "could not secure mode context workspace";

// What the workspace needs from the rest of the application: the application
// local data folder ($XDG_CONFIG_HOME/io.brisvale.brisvale; none when it cannot
// be resolved) and the signed-in user's id (or the sign-in check's error text,
// "Unauthorized").
struct Host {
  std::optional<std::filesystem::path> local_data_dir;
  std::function<Result<std::string>()> signed_in_uid;
};

// 1 to 128 ASCII letters, digits, "-", "." or "_", and not starting with ".":
// ".", ".." and hidden names would name a folder other than the mode's own.
bool valid_mode_id(std::string_view mode_id);

// <app data>/mode-context/<sha256(uid)>: the signed-in user's folder.
Result<std::filesystem::path> user_folder(const Host& host);

// The mode's folder; creates nothing.
Result<std::filesystem::path> workspace_path(const Host& host, std::string_view mode_id);

// workspace_path, created with its missing parents, then made owner-only from the
// mode's folder up to and including "mode-context".
Result<std::filesystem::path> workspace_directory(const Host& host, std::string_view mode_id);

// Sets mode 0700 on `path`.
Status set_private_directory_permissions(const std::filesystem::path& path);

}  // namespace mode_files::context_workspace
