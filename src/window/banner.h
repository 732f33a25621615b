// The meeting banner ("meeting-banner"): a small window at the top right of the
// primary monitor that the meeting detector shows when it notices a meeting. It
// is built once, on the first show, and then reused: hidden between meetings,
// never destroyed. It never takes the keyboard focus (it is built unfocused and
// made unable to take focus on every show), it is always on top, and it is not
// an assist window: capture hiding leaves it alone.
//
// Threads: show() may be called from any thread; it posts its work to the main
// loop and returns at once, and on the main thread a missing banner is built
// directly. hide() and dismiss() are the synchronous IPC commands and run on the
// main thread.
//
// Failure: nothing is answered to the caller. Every step writes its detailed-log
// line; a failed build or show stops the show, a failed placement does not.
#pragma once
#include <memory>
#include <string_view>

#include "window/links.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::banner {

inline constexpr const char* label = "meeting-banner";

// Emitted (payload null) to every listener each time the banner has been shown.
inline constexpr std::string_view shown_event = "banner-window-shown";

// The banner's distance from the primary monitor's top and right edges
// (physical pixels).
inline constexpr int edge_margin = 6;

// Builds the banner when it does not exist, re-applies its size (426 by 114),
// its inability to take focus and its always-on-top state, places it at the top
// right of the primary monitor, shows it and emits shown_event.
void show(std::shared_ptr<platform::desktop::Desktop> desktop);

// The meeting app of a display name as the interface sends it: exactly "Zoom"
// and "Teams" name those apps; any other text is Google Meet. Answers the app's
// display name ("Zoom", "Google Meet" or "Teams").
std::string_view app_display_name(std::string_view app_name);

// hide_banner_window: forgets the pending banner, then hides the banner if it
// exists.
void hide(platform::desktop::Desktop& desktop, const links::Links& links);

// dismiss_meeting_banner: as hide(), then starts the cooldown of the app named
// `app_name` (app_display_name()), whether or not a banner was hidden.
void dismiss(platform::desktop::Desktop& desktop, std::string_view app_name,
             const links::Links& links);

}  // namespace window::banner
