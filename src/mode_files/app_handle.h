// What mode-file work needs of the running application: sending an event to
// every window, and the application local data folder (the application data
// folder, $XDG_CONFIG_HOME/io.brisvale.brisvale), which holds the stored copies
// under "mode_files". Commands build it from the injected desktop; tests build
// it with a recording emitter and a folder of their own.
//
// Threads: a value; send() may be called from any thread (the desktop queues the
// event for the main loop).
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace mode_files::app_handle {

using Emit = std::function<Status(std::string_view event, std::string payload_json)>;

struct AppHandle {
  // Empty: events go nowhere.
  Emit emit;
  // None: the folder cannot be resolved (no home folder).
  std::optional<std::filesystem::path> local_data_dir;

  // Events through the desktop, which may already be gone (then "the main loop
  // has ended"), and the folder from `env`.
  static AppHandle from_desktop(const std::shared_ptr<platform::desktop::Desktop>& desktop,
                                const core::env::Env& env = core::env::system_env());

  // Error: "resolve app_local_data_dir: {}".
  Result<std::filesystem::path> app_local_data_dir() const;
  Status send(std::string_view event, std::string payload_json) const;
};

}  // namespace mode_files::app_handle
