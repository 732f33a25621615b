#include "window/plugin_window.h"

#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace window::plugin_window {

std::vector<std::string> get_all_windows(std::shared_ptr<platform::desktop::Desktop> desktop) {
  return desktop->window_labels();
}

Status destroy(std::shared_ptr<platform::desktop::Desktop> desktop, ipc::CallingWindow caller,
               std::optional<std::string> label) {
  const std::string target = label.value_or(caller.window_label);
  if (!desktop->find_window(target).has_value()) return error("window not found");
  if (target != caller.window_label) return error("a page may only destroy its own window");
  std::weak_ptr<platform::desktop::Desktop> weak = desktop;
  const bool posted = desktop->post_to_main([weak, target] {
    const auto alive = weak.lock();
    if (!alive) return;
    if (Status gone = alive->destroy_window(target); !gone.has_value()) {
      logging::write("[window] destroy {} failed: {}", target, gone.error());
    }
  });
  if (!posted) return error(std::string(platform::desktop::loop_ended_text));
  return {};
}

bool refuse_close_and_tell_page(platform::desktop::Desktop& desktop, std::string_view label) {
  if (Status told = desktop.emit_to(label, close_requested_event, "null"); !told.has_value()) {
    logging::write("[window] close request of {} not delivered: {}", label, told.error());
  }
  return true;
}

}  // namespace window::plugin_window
