// Where the browser's host window goes: laid exactly over the page area the
// interface reserves in the main window, showing the front tab's page, or hidden
// when the pages must not be seen (no area yet, not wanted, no front tab, or the
// main window hidden or minimized).
//
// Threads: apply() may run on any thread (commands on the main thread, the
// follower, async tasks); it copies the state under its lock and makes every
// window call after releasing it, so two placements may overlap, each from a
// consistent copy. Window calls wait for the main loop when made elsewhere.
#pragma once
#include "lumivar/web/state.h"
#include "platform/desktop/desktop.h"

namespace lumivar::web {

// The host window's physical rectangle for the page area `area` of a main window
// whose content area begins at `inner` with scale factor `scale`: the offsets and
// the size scaled and rounded half away from zero, the size at least 1.
platform::desktop::PhysicalRect placement(platform::desktop::PhysicalPosition inner, double scale,
                                          const PageArea& area);

// Whether the main window exists, is visible and is not minimized.
bool main_window_shown(platform::desktop::Desktop& desktop);

// Places and shows the host window with the front page, or hides it. Every
// failure inside is ignored; when the main window's position or scale cannot be
// read, nothing changes.
void apply(platform::desktop::Desktop& desktop);

}  // namespace lumivar::web
