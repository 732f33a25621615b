// Modes whose files were deleted in this process run: their workspace folders
// are removed and a preparation or dossier write for them is refused for the
// rest of the run, so a late write never brings a deleted mode's data back.
// Thread-safe; forget_mode does blocking file work.
#pragma once
#include <string_view>

#include "core/result.h"
#include "mode_files/context_workspace/location.h"

namespace mode_files::context_workspace {

inline constexpr const char* kModeDeleted = "mode was deleted";
inline constexpr const char* kRemoveWorkspaceFailed = "could not remove mode context workspace";

// Marks the mode deleted, then removes its folder with everything in it. A
// folder that does not exist is no error. The folder is removed only when its
// canonical path is the mode's own entry directly inside the signed-in user's
// folder: a mode folder that is a link (to another mode or outside) is refused,
// and nothing else is touched.
Status forget_mode(const Host& host, std::string_view mode_id);

// Whether forget_mode was called for the id during this run.
bool is_deleted_mode(std::string_view mode_id);

}  // namespace mode_files::context_workspace
