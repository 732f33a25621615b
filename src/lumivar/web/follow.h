// Keeping the host window on the main window: a handler of the main window's
// changes (moved, resized, focus, scale) runs a placement on each, and a
// follower thread notices within 250 ms when the main window is shown, hidden,
// minimized or restored, which the window system does not report as a change.
//
// Threads: start_follower() may be called from any thread, once per process (the
// browser's host() does); the follower's ticks run on the main loop, posted
// through the Desktop's loop poster, so the thread never holds the Desktop and
// ends once the Desktop's loop has ended or the Desktop is gone.
#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "platform/desktop/desktop.h"

namespace lumivar::web {

inline constexpr std::chrono::milliseconds follow_interval{250};

// One tick: the main window's shown state now; a placement runs when it differs
// from `previous` (always on the first tick, when `previous` is none).
bool follow_tick(platform::desktop::Desktop& desktop, std::optional<bool> previous);

// Runs a placement on each change of the main window (moved, resized, focus,
// scale) for as long as the Desktop lives.
void watch_main_window(std::weak_ptr<platform::desktop::Desktop> desktop);

// watch_main_window() and the follower thread, which ends once the Desktop is gone.
void start_follower(std::weak_ptr<platform::desktop::Desktop> desktop);

// The follower thread's body: a tick every follow_interval, posted with `post`
// (the Desktop's loop_poster()) to run on `desktop`, until a post is refused.
void follow_bar(platform::desktop::Desktop::LoopPoster post, platform::desktop::Desktop* desktop);

}  // namespace lumivar::web
