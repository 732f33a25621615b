// Opening the assist bar for the web interface: after making sure someone is
// signed in, rebuild the main window when it is gone, give it the assist-bar size
// at the top centre of the primary monitor, bring it to the front with the asked
// always-on-top state, let the click-through watch look at it at once, park the
// summary window behind it, and optionally leave a start-capture request for the
// bar's page.
//
// Threads: a coroutine for any runtime task. The sign-in check and its 120 ms
// pauses suspend the task only; a missing main window is built on the blocking
// pool under main_build_lock() (building waits for the main loop); the window
// requests run in order in one turn of the main loop. The task answers when they
// have run.
//
// Failure: "User is not authenticated. Sign in before opening the assist bar."
// when no attempt of the check finds a user; "Main window not found and could
// not be created" when the missing window cannot be built. Failed window
// requests are ignored. Every step logs to the detailed log.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "window/links.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window {

inline constexpr std::string_view not_signed_in_text =
    "User is not authenticated. Sign in before opening the assist bar.";
inline constexpr std::string_view main_window_unavailable_text =
    "Main window not found and could not be created";

// How often, and how far apart, the sign-in check is tried.
inline constexpr int sign_in_attempts = 3;
inline constexpr std::chrono::milliseconds sign_in_retry_delay{120};

boost::asio::awaitable<Status> show_main_window(std::shared_ptr<platform::desktop::Desktop> desktop,
                                                bool always_on_top, bool start_capture,
                                                links::Links links);

}  // namespace window
