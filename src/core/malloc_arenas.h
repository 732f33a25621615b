// How many malloc arenas the process may keep. glibc gives each thread that
// allocates an arena of its own, up to eight per core, and an arena keeps the
// pages of what was freed in it for that thread's next allocations. The app
// runs some eighty threads (capture, pools, the web view's and the GL stack's),
// so over a meeting their arenas came to hold tens of megabytes that nothing
// used, and more every minute, while what was allocated stayed flat. A few
// arenas shared by all threads keep those pages in use; each thread's own cache
// of small blocks still serves most allocations without a lock.
//
// limit() runs once, at the start of main(), before other threads start.
#pragma once

namespace core::malloc_arenas {

// The number of arenas the process keeps at most.
inline constexpr int app_limit = 2;

// Caps the arenas at `arenas` unless MALLOC_ARENA_MAX in the environment
// already chose a number (the user's choice stands). True when the cap was set.
bool limit(int arenas);

}  // namespace core::malloc_arenas
