// The detector's hooks that reach the desktop: the banner window
// (window/banner.h) and the events to every window. Start-up adds the gate,
// the capture flag and the sign-in check, which belong to other subsystems.
//
// Threads: the hooks may be called from any thread; hiding is posted to the
// main loop.
#pragma once
#include <memory>

#include "meeting_detector/runner.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace meeting_detector {

runner::Hooks desktop_hooks(std::shared_ptr<platform::desktop::Desktop> desktop,
                            std::shared_ptr<state::MeetingDetectorState> state);

}  // namespace meeting_detector
