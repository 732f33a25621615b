// Screen-area capture: start_screen_capture freezes every monitor into an image
// (without the windows whose content protection is on, see conceal_protected)
// and covers each with a transparent overlay window ("capture-overlay-<index>")
// holding the interface; the interface reports the rectangle the user drew, and
// capture_selected_area crops it out of that monitor's frozen image and answers
// it as base64 PNG (also emitted as "captured-selection"). close_overlay_window
// ends a selection without a picture ("capture-closed" when "main" exists).
//
// CaptureState (a shared state) holds the screen source, the frozen images by
// monitor index (behind a mutex) and the active flag. States: idle (no images,
// not active, no overlays) -> selecting (start_screen_capture) -> idle
// (capture_selected_area or close_overlay_window). A monitor image of zero width
// or height is a capture failure, never an empty crop.
//
// Threads: start_screen_capture and capture_selected_area are runtime tasks;
// close_overlay_window runs on the main thread. Captures run on the blocking pool.
#pragma once
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/image.h"
#include "core/result.h"
#include "platform/screen/screen.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace capture::area {

inline constexpr std::string_view overlay_prefix = "capture-overlay-";

class CaptureState {
 public:
  // `source` none: every capture fails with `unavailable_reason`.
  explicit CaptureState(std::shared_ptr<platform::screen::ScreenSource> source,
                        std::string unavailable_reason = "no screen source");

  Result<std::shared_ptr<platform::screen::ScreenSource>> source() const;

  // The image store and the active flag.
  void replace_images(std::map<std::uint32_t, image::Image> images);
  // Takes the monitor's image out of the store and clears the active flag, then,
  // with the store still held, answers `encode` of it; on success the other
  // images go too. "No captured image found for monitor {}" without one.
  Result<std::string> take_and_encode(
      std::uint32_t monitor_index,
      const std::function<Result<std::string>(const image::Image&)>& encode);
  void clear_images();
  std::size_t image_count() const;
  std::atomic<bool> active{false};

 private:
  std::shared_ptr<platform::screen::ScreenSource> source_;
  std::string unavailable_reason_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, image::Image> images_;  // guarded by mutex_
};

// The screen-capture check every capture passes first. On X11 the screen is
// readable by every client of the display: it fails only without a screen
// source, with that reason.
Status ensure_screen_recording_access(const CaptureState& state);

// The showing windows whose content protection is on, taken off the screen
// for a capture (X11 has no content protection of its own, so our captures
// honour the flag this way); reveal them on `source` afterwards. `showing`:
// at least one was on the screen, and the windows beneath need a moment to
// repaint. Errors: "Failed to hide the assist windows from the screenshot: {}"
// with the source's reason; nothing is then concealed.
struct Concealed {
  std::vector<std::uint64_t> windows;
  bool showing = false;
};
Result<Concealed> conceal_protected(platform::desktop::Desktop& desktop,
                                    platform::screen::ScreenSource& source);

// How long the windows beneath concealed ones are given to repaint.
inline constexpr std::chrono::milliseconds repaint_pause{120};

boost::asio::awaitable<Status> start_screen_capture(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::shared_ptr<CaptureState> state);
boost::asio::awaitable<Result<std::string>> capture_selected_area(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::shared_ptr<CaptureState> state,
    image::SelectionCoords coords, std::uint32_t monitor_index);
void close_overlay_window(std::shared_ptr<platform::desktop::Desktop> desktop,
                          std::shared_ptr<CaptureState> state);

}  // namespace capture::area
