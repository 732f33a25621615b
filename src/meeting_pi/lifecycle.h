// Where the Meeting Pi host meets the desktop: its events go to the live
// meeting window as `meeting_pi_event`, and every worker stops at sign-out
// ("auth:logged_out"). Start-up calls initialize() once with the managed
// registry; application exit calls MeetingPiState::shutdown_all itself.
#pragma once
#include <memory>

#include "meeting_pi/links.h"
#include "meeting_pi/registry.h"
#include "platform/desktop/desktop.h"

namespace meeting_pi {

inline constexpr std::string_view event_name = "meeting_pi_event";

// `links` with its events emitted to the window "main" of `desktop`.
Links with_desktop_events(Links links, std::shared_ptr<platform::desktop::Desktop> desktop);

// Listens for "auth:logged_out" and stops every worker each time it arrives.
platform::desktop::ListenerId initialize(platform::desktop::Desktop& desktop,
                                         std::shared_ptr<MeetingPiState> state);

}  // namespace meeting_pi
