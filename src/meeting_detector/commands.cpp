#include "meeting_detector/commands.h"

#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace meeting_detector::commands {

std::optional<MeetingDetectedPayload> get_pending_meeting_banner(StatePtr state) {
  std::optional<std::string> app = state->pending_banner();
  if (!app.has_value()) return std::nullopt;
  return MeetingDetectedPayload{std::move(*app)};
}

bool take_pending_start_capture_request(DesktopPtr desktop, StatePtr state) {
  const std::optional<platform::desktop::WindowInfo> main = desktop->find_window("main");
  const bool visible = main.has_value() && main->visible;
  const state::TakeOutcome outcome = state->take_start_capture_request(visible);
  switch (outcome) {
    case state::TakeOutcome::taken:
      logging::write("[meeting_detector] main window consumed pending start-capture request");
      return true;
    case state::TakeOutcome::expired:
    case state::TakeOutcome::bar_not_visible:
      logging::write("[meeting_detector] dropped pending start-capture request reason={}",
                     state::refusal_reason(outcome));
      return false;
    case state::TakeOutcome::nothing_queued:
      break;
  }
  return false;
}

void return_start_capture_request(StatePtr state) {
  if (state->return_start_capture_request()) {
    logging::write("[meeting_detector] main window returned its start-capture request");
  }
}

}  // namespace meeting_detector::commands
