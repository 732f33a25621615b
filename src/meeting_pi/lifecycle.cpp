/*
 * Both functions store a callback that shares ownership of its target, keeping the desktop or
 * registry alive as long as the callback exists.
 */
#include "meeting_pi/lifecycle.h"

namespace meeting_pi {

Links with_desktop_events(Links links, std::shared_ptr<platform::desktop::Desktop> desktop) {
  // Replaces only this link; the others pass through unchanged.
  links.emit_to_main = [desktop = std::move(desktop)](const std::string& payload) -> Status {
    return desktop->emit_to("main", event_name, payload);
  };
  return links;
}

platform::desktop::ListenerId initialize(platform::desktop::Desktop& desktop,
                                         std::shared_ptr<MeetingPiState> state) {
  return desktop.listen(
      "auth:logged_out",
      [state = std::move(state)](const platform::desktop::Event&) { state->shutdown_all(); });
}

}  // namespace meeting_pi
