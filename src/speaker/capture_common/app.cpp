#include "speaker/capture_common/app.h"

#include <utility>

namespace speaker::capture_common {

void App::emit(std::string_view event, std::string payload_json) const {
  const std::shared_ptr<platform::desktop::Desktop> alive = desktop.lock();
  if (!alive) return;
  (void)alive->emit(event, std::move(payload_json));
}

bool App::is_heard(std::string_view event) const {
  const std::shared_ptr<platform::desktop::Desktop> alive = desktop.lock();
  return alive && alive->is_heard(event);
}

}  // namespace speaker::capture_common
