// The mode's context workspace a sync hands the worker: "general" (an absent or
// blank mode id) is made when missing, as "general" in a live meeting and
// "general-chat" in a general chat; another mode's folder is used only when it
// already exists. Blocking file work.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "mode_files/context_workspace/location.h"

namespace meeting_pi {

std::optional<std::filesystem::path> context_workspace_dir(
    const mode_files::context_workspace::Host& host, std::string_view mode_id, bool live);

}  // namespace meeting_pi
