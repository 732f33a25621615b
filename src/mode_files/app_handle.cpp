#include "mode_files/app_handle.h"

#include <fmt/format.h>

#include <utility>

#include "core/paths.h"
#include "platform/desktop/desktop.h"

namespace mode_files::app_handle {

AppHandle AppHandle::from_desktop(const std::shared_ptr<platform::desktop::Desktop>& desktop,
                                  const core::env::Env& env) {
  AppHandle app;
  app.emit = [weak = std::weak_ptr(desktop)](std::string_view event,
                                             std::string payload) -> Status {
    const std::shared_ptr<platform::desktop::Desktop> alive = weak.lock();
    if (!alive) return error(std::string(platform::desktop::loop_ended_text));
    return alive->emit(event, std::move(payload));
  };
  app.local_data_dir = core::paths::app_config_dir(env);
  return app;
}

Result<std::filesystem::path> AppHandle::app_local_data_dir() const {
  if (!local_data_dir.has_value()) {
    return error("resolve app_local_data_dir: no home folder to resolve it from");
  }
  return *local_data_dir;
}

Status AppHandle::send(std::string_view event, std::string payload_json) const {
  if (!emit) return {};
  return emit(event, std::move(payload_json));
}

}  // namespace mode_files::app_handle
