// The per-mode context workspace of the connected-folder subsystem. forget_mode
// records a mode as deleted and removes its workspace; until the workspace
// lands no mode has one, so it succeeds without doing anything.
// Threads: any; blocking.
#pragma once
#include <string_view>

#include "core/result.h"
#include "mode_files/app_handle.h"

namespace mode_files::context_workspace {

Status forget_mode(const app_handle::AppHandle& app, std::string_view mode_id);

}  // namespace mode_files::context_workspace
