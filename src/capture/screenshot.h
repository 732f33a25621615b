// The screenshot for the AI: the monitor the asking window is on (the largest
// overlap with its frame, else the nearest centre; ties to the earlier monitor),
// captured with the assist windows hidden from it, shrunk to a longer side of at
// most 1600 pixels, encoded as lossy WebP (quality 80) and answered in base64.
// A capture that takes more than 4 s is abandoned ("Screen capture took too
// long; sent without the screen."); its late result is dropped.
//
// Hiding: overlapping screenshots share one hide scope. The first to enter reads
// the capture-hiding switch and, when the windows are detectable, protects them;
// then, since X11 has no content protection of its own, it takes every showing
// window whose protection is on off the screen for the capture (the screen
// source's conceal()) and waits 120 ms for the windows beneath to repaint, also
// when the switch already had them protected. Later ones join it; the last to
// leave puts the windows back and applies the switch's current value, so a
// switch to "hidden" made during a screenshot is kept. The stored setting and
// its file are never changed.
//
// Threads: capture_to_base64 is a runtime task; the capture job runs on the
// blocking pool. The hide scope's state is guarded by its own mutex; entering
// and leaving wait briefly for the main loop and the X server.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/area.h"
#include "core/env.h"
#include "core/result.h"
#include "ipc/command.h"
#include "platform/screen/screen.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace capture::screenshot {

inline constexpr std::uint32_t longest_side = 1600;
inline constexpr float webp_quality = 80.0F;
inline constexpr std::chrono::milliseconds capture_limit{4000};
inline constexpr std::string_view timed_out_text =
    "Screen capture took too long; sent without the screen.";

// The asking window's frame in root pixels.
struct Frame {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

// The index of the monitor to capture, or none for an empty list.
std::optional<std::size_t> choose_target_monitor(
    const std::vector<platform::screen::MonitorArea>& monitors, const Frame& frame);

// The frame of the window `label`: its outer position and size, else the
// primary monitor's, else all zero.
Frame window_frame(platform::desktop::Desktop& desktop, std::string_view label);

// The capture job (blocking): monitor choice, capture, resize, WebP, base64.
Result<std::string> capture_job(platform::screen::ScreenSource& source, const Frame& frame);

// The shared hide period of overlapping screenshots (see the header comment).
class HideScope {
 public:
  // The capture-hiding switch's settings file is read from `env`'s config folder.
  explicit HideScope(const core::env::Env& env = core::env::system_env()) : env_(env) {}

  struct Entered {
    bool hidden = false;  // windows that were showing are off the screen for this period
  };
  // Errors: the capture-hiding switch's apply() text; "Failed to hide the assist
  // windows from the screenshot: {}" with the screen source's conceal() error.
  // Either way nothing stays hidden and the scope is not entered.
  Result<Entered> enter(platform::desktop::Desktop& desktop,
                        std::shared_ptr<platform::screen::ScreenSource> source);
  void leave(platform::desktop::Desktop& desktop);
  int depth() const;

 private:
  const core::env::Env& env_;
  mutable std::mutex mutex_;
  int depth_ = 0;                         // guarded by mutex_
  bool protected_ = false;                // guarded by mutex_; this period set the protection
  bool hidden_ = false;                   // guarded by mutex_
  std::vector<std::uint64_t> concealed_;  // guarded by mutex_
  std::shared_ptr<platform::screen::ScreenSource> source_;  // guarded by mutex_
};

// The process's one.
HideScope& process_hide_scope();

boost::asio::awaitable<Result<std::string>> capture_to_base64(
    std::shared_ptr<platform::desktop::Desktop> desktop, ipc::CallingWindow caller,
    std::shared_ptr<area::CaptureState> state);

}  // namespace capture::screenshot
