#include "auth/state/app_state.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace auth::state {

struct AppStateManager::Shared {
  const core::clock::Clock* clock;
  mutable std::shared_mutex mutex;
  AppStatus status;  // guarded by mutex
};

AppStateManager::AppStateManager(const core::clock::Clock* clock)
    : shared_(std::make_shared<Shared>()) {
  shared_->clock = clock != nullptr ? clock : &core::clock::system_clock();
}

AppStatus AppStateManager::get() const {
  std::shared_lock lock(shared_->mutex);
  return shared_->status;
}

void AppStateManager::set(AppState state, std::optional<std::string> message) {
  const std::int64_t now = shared_->clock->unix_seconds();
  std::unique_lock lock(shared_->mutex);
  shared_->status.state = state;
  shared_->status.message = std::move(message);
  shared_->status.last_verified_at = now;
}

void AppStateManager::emit_change(platform::desktop::Desktop& app) const {
  const AppStatus status = get();
  if (Status emitted = app.emit(state_changed_event, core::json::write(status));
      !emitted.has_value()) {
    logging::write("[AppState] Failed to emit state change event: {}", emitted.error());
  }
}

void AppStateManager::change(platform::desktop::Desktop& app, AppState state,
                             std::optional<std::string> message) {
  set(state, std::move(message));
  emit_change(app);
}

}  // namespace auth::state
