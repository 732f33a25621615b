/*
 * Lists windows, destroys the caller's own window and turns a close request into a page event.
 * destroy checks the label at once, so a wrong one reaches the caller, but a failure of the later
 * removal can only be logged.
 */
#include "window/plugin_window.h"

#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/detail/own_window.h"

namespace window::plugin_window {

std::vector<std::string> get_all_windows(std::shared_ptr<platform::desktop::Desktop> desktop) {
  return desktop->window_labels();
}

Status destroy(std::shared_ptr<platform::desktop::Desktop> desktop, ipc::CallingWindow caller,
               std::optional<std::string> label) {
  BV_ASSIGN_OR_RETURN(const std::string target,
                      detail::own_window(*desktop, caller, label, "destroy"));
  // The queued task holds no ownership, so it cannot prolong the desktop's life and does nothing
  // if the desktop is gone.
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
  // Refused even when the page could not be told, so the window stays open.
  return true;
}

}  // namespace window::plugin_window
