#include "meeting_detector/desktop_hooks.h"

#include <string>
#include <utility>

#include "meeting_detector/detail/log.h"
#include "platform/desktop/desktop.h"
#include "window/banner.h"

namespace meeting_detector {

runner::Hooks desktop_hooks(std::shared_ptr<platform::desktop::Desktop> desktop,
                            std::shared_ptr<state::MeetingDetectorState> state) {
  runner::Hooks hooks;
  hooks.state = std::move(state);
  hooks.show_banner = [desktop] { window::banner::show(desktop); };
  hooks.hide_banner = [desktop](bool log_outcome) {
    (void)desktop->post_to_main([desktop, log_outcome] {
      if (!desktop->find_window(window::banner::label).has_value()) return;
      const Status hidden = desktop->hide(window::banner::label);
      if (!log_outcome) return;
      if (hidden.has_value()) {
        detail::log_detector("runner.banner_hidden");
      } else {
        detail::log_detector("runner.banner_hide_failed err={}", hidden.error());
      }
    });
  };
  hooks.emit = [desktop](std::string_view event, std::string payload) {
    return desktop->emit(event, std::move(payload));
  };
  return hooks;
}

}  // namespace meeting_detector
