#include "auth/state/commands.h"

namespace auth::state::commands {

AppStatus get_app_state(std::shared_ptr<AppStateManager> manager) { return manager->get(); }

}  // namespace auth::state::commands
