// The summary window ("summary"): the application's large main screen. It is
// built hidden, sized to fit the work area of its monitor, shown centred, and
// steps aside for the assist bar while a meeting is captured: parked at
// (-32000, -32000) and hidden, then shown centred again when capture ends.
//
// Threads. Every call may run on any thread. create() waits for the main loop to
// build the window, so the callers on the main thread (the IPC commands, the
// start-up handlers) build through create_and_present(), which builds on the
// thread "summary-window-builder", or on threads of their own. Every other call
// only posts requests to the main loop and never waits for a build.
//
// State. One process-wide flag, meeting_capturing(): false at start, written only
// by sync(); while it is set the open commands without force do nothing.
//
// Failure. create() answers the desktop layer's error; every other call ignores
// the failures of its window requests and logs build failures.
//
// Lifetime. The builder thread is not joined. Given a shared Desktop it holds a
// reference until it ends; given a plain reference, the caller keeps the Desktop
// until the process ends (as the application does).
#pragma once
#include <memory>
#include <optional>

#include "core/result.h"
#include "platform/desktop/geometry.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::summary {

// The summary window's label.
inline constexpr const char* label = "summary";

// The sizes the summary window is given on a monitor (logical points).
struct Dimensions {
  platform::desktop::LogicalSize size;
  platform::desktop::LogicalSize min_size;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// 1100 by 700 at most, and no more than the monitor's work area less 32 (width)
// and 48 (height) points, but at least 1 by 1; the minimum size is that, capped
// at 480 by 360. Without a monitor: 1100 by 700 (minimum 480 by 360).
Dimensions dimensions_for(const std::optional<platform::desktop::Monitor>& monitor);

// Releases the heavy-work gate ("window_opened"), then builds the summary window
// hidden ("BrisVale", frameless, not resizable, its minimum size fitted to the
// primary monitor, a green-yellow background until the page paints, protected
// from capture when assist windows are), sizes it to its monitor's work area and
// asks for it to be centred. Fails with the desktop layer's error (a second
// window with the label included).
Status create(platform::desktop::Desktop& desktop);

// Sizes the summary window to its monitor's work area (at most 1100 by 700, at
// least 1 by 1). Failures are ignored. The minimum size stays as built: the
// desktop layer cannot change it on an existing window.
void apply_dimensions(platform::desktop::Desktop& desktop);

// When the summary window exists: sizes it, centres it and brings it to the front
// (never always on top).
void show_centered(platform::desktop::Desktop& desktop);

// Builds and shows the summary window on the thread "summary-window-builder"
// (not joined); a failed build or thread start is logged.
void create_and_present(platform::desktop::Desktop& desktop);
void create_and_present(std::shared_ptr<platform::desktop::Desktop> desktop);

// When the summary window exists: parks it at (-32000, -32000) and hides it.
void hide_for_meeting(platform::desktop::Desktop& desktop);

// Records whether the interface captures a meeting, then parks the summary window
// (capturing) or shows it centred (not capturing).
void sync(platform::desktop::Desktop& desktop, bool capturing);

// Whether the interface last said that a meeting is being captured.
bool meeting_capturing();

}  // namespace window::summary

namespace window {

// The open commands: show the summary window centred (building it on a thread
// when it does not exist yet), unless a meeting is being captured and `force` is
// false; then they only log. Never fail.
Status open_summary_window(platform::desktop::Desktop& desktop, bool force);
Status show_summary_window(platform::desktop::Desktop& desktop, bool force);
// The same with a builder thread that holds the Desktop (for the IPC commands).
Status open_summary_window(std::shared_ptr<platform::desktop::Desktop> desktop, bool force);
Status show_summary_window(std::shared_ptr<platform::desktop::Desktop> desktop, bool force);

// The start-up reveal: when the assist bar is not visible, shows and focuses the
// summary window where it is (without resizing or centring), and marks the first
// reveal of the process; when the assist bar is up, only logs.
void reveal_summary_window(platform::desktop::Desktop& desktop);

// At sign-out: clears a capture in progress (or brings back a hidden summary
// window) and asks for the application icon to be visible.
void end_meeting_for_sign_out(platform::desktop::Desktop& desktop);

}  // namespace window
