#include "mode_files/context_workspace.h"

namespace mode_files::context_workspace {

Status forget_mode(const app_handle::AppHandle& /*app*/, std::string_view /*mode_id*/) {
  return {};
}

}  // namespace mode_files::context_workspace
