// The meeting detector's IPC commands; each is synchronous on the main thread and
// takes no argument from the interface (runtime/command_groups gives the rows).
//
//   get_pending_meeting_banner          null, or {"app": display name}
//   take_pending_start_capture_request  true tells the main window to start capture
//   return_start_capture_request        null
//
// The log lines ("[meeting_detector] ...") are written only while detailed
// logging is on.
#pragma once
#include <memory>
#include <optional>

#include "meeting_detector/app.h"
#include "meeting_detector/state.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace meeting_detector::commands {

using StatePtr = std::shared_ptr<state::MeetingDetectorState>;
using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;

std::optional<MeetingDetectedPayload> get_pending_meeting_banner(StatePtr state);

// Takes the queued request when the window "main" exists and is visible; logs
// a refusal with its reason and a take, nothing when nothing was queued.
bool take_pending_start_capture_request(DesktopPtr desktop, StatePtr state);

// Hands a claimed request back; logs when one moved.
void return_start_capture_request(StatePtr state);

}  // namespace meeting_detector::commands
