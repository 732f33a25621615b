// The dashboard ("dashboard"): a second large window of the web interface,
// built visible and centred on first use and then shown and hidden. Three
// commands drive it: opening it (for a signed-in user), toggling it (without a
// sign-in check), and opening a dialog route of the interface, which hides the
// dashboard and shows the route in the summary window instead.
//
// Threads: the commands are called on the main thread. toggle_dashboard() works
// there directly: on the main thread the desktop layer builds a window at once,
// so the toggle never posts a build and waits for it. open_dashboard() and
// open_dashboard_to() answer at once and leave the sign-in check (network work)
// to a task started through links.spawn; that task does its window work in one
// turn of the main loop, where a missing window is again built directly.
//
// Failure: only toggle_dashboard() answers errors ("Failed to create dashboard
// window: ", "Failed to hide dashboard window: ", each followed by the desktop
// layer's error). The tasks log what fails and end; a route event that cannot be
// emitted is dropped.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "window/links.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::dashboard {

inline constexpr const char* label = "dashboard";

// The event that tells the interface which dialog route to open; its payload is
// the route as a JSON string, sent to every window and listener.
inline constexpr std::string_view route_event = "open-dashboard-dialog-route";

// How long a summary window built for a route gets to load its page and listen
// before the route event is sent.
inline constexpr std::chrono::milliseconds route_delay{600};

// Releases the heavy-work gate ("window_opened"), then builds the dashboard:
// "BrisVale - Dashboard", 1200 by 800 (at least 800 by 600), decorated, visible,
// centred on the primary monitor's work area, protected from capture when
// assist windows are. Fails with the desktop layer's error.
Status create_dashboard_window(platform::desktop::Desktop& desktop);

// Answers at once. A task then checks that someone is signed in (logging
// "[open_dashboard] User not authenticated, cannot open dashboard" when not) and
// brings the dashboard to the front, always on top, building it first when it
// does not exist.
void open_dashboard(std::shared_ptr<platform::desktop::Desktop> desktop, links::Links links);

// Shows the dashboard (building it when missing) or hides it when it is
// visible. A dashboard brought forward is always on top.
Status toggle_dashboard(platform::desktop::Desktop& desktop);

// Answers at once. A task then checks that someone is signed in, hides the
// dashboard, and brings the summary window forward centred (building it when
// missing) with the route: at once when the summary window existed, route_delay
// after its build otherwise.
void open_dashboard_to(std::shared_ptr<platform::desktop::Desktop> desktop, std::string path,
                       links::Links links);

}  // namespace window::dashboard
