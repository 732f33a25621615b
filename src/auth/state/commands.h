// The IPC command of the application status.
//
// get_app_state: synchronous (main thread); the registered manager's current
// status. The router refuses the call with its missing-state error before the
// shell has registered the manager.
#pragma once
#include <memory>

#include "auth/state/app_state.h"

namespace auth::state::commands {

AppStatus get_app_state(std::shared_ptr<AppStateManager> manager);

}  // namespace auth::state::commands
