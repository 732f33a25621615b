/*
 * Builds the Host that the workspace code takes from the application handle; the signed-in user is
 * looked up when the callback runs, not here.
 */
#include "mode_files/context_workspace.h"

#include "auth/session/current_user.h"
#include "mode_files/context_workspace/deleted_modes.h"

namespace mode_files::context_workspace {

Status forget_mode(const app_handle::AppHandle& app, std::string_view mode_id) {
  return forget_mode(Host{.local_data_dir = app.local_data_dir,
                          .signed_in_uid = [] { return auth::require_logged_in(); }},
                     mode_id);
}

}  // namespace mode_files::context_workspace
