// The per-mode context workspace as mode-file code reaches it: forget_mode
// records a mode as deleted and removes the signed-in user's workspace folder
// of the mode (mode_files/context_workspace/deleted_modes.h), with the
// application's local data folder from the handle.
// Threads: any; blocking.
#pragma once
#include <string_view>

#include "core/result.h"
#include "mode_files/app_handle.h"

namespace mode_files::context_workspace {

Status forget_mode(const app_handle::AppHandle& app, std::string_view mode_id);

}  // namespace mode_files::context_workspace
