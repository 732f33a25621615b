// Top-level windows taken off the screen for a moment, for the X11 screen
// source (screen.h, conceal and reveal). Each is given an empty bounding shape:
// it stays mapped, in its place, in the stacking order and with the focus, but
// the server shows what lies beneath it. reveal() gives it back the shape it
// had (none, or the rectangles it was shaped to). A window under a reparenting
// window manager is concealed through its frame, the ancestor right below the
// root, which is what the screen shows of it.
//
// Counted per window: overlapping callers each conceal and reveal, and a
// window comes back only when the last of them reveals it, with the shape it
// had before the first.
//
// Threads: any; calls are serialised by a mutex and block on the server's
// replies. The connection is its own, opened at the first conceal(), so the
// calls never wait for a capture on the source's connection, and what one
// conceal() did has reached the server before it returns.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

struct _XDisplay;

namespace platform::screen::x11 {

class ConcealedWindows {
 public:
  // `display`: the X display's name; none for $DISPLAY.
  explicit ConcealedWindows(std::optional<std::string> display);
  ~ConcealedWindows();
  ConcealedWindows(const ConcealedWindows&) = delete;
  ConcealedWindows& operator=(const ConcealedWindows&) = delete;

  // As ScreenSource::conceal: how many of the windows were showing. Errors:
  // "cannot open the display {}", "the X server has no SHAPE extension".
  Result<std::size_t> conceal(std::span<const std::uint64_t> windows);
  void reveal(std::span<const std::uint64_t> windows);

 private:
  struct Rect {
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
  };
  // One frame on the screen that is concealed.
  struct Frame {
    int holders = 0;                         // concealed windows shown through it
    std::optional<std::vector<Rect>> shape;  // its own bounding shape; none: unshaped
    int ordering = 0;                        // of `shape`'s rectangles, as Xlib reported it
  };
  // One window a caller concealed.
  struct Held {
    int count = 0;            // conceal() calls not yet revealed
    std::uint64_t frame = 0;  // the frame concealed for it
  };

  Status connect();  // with mutex_ held
  // The frame of `window` (itself when the root is its parent); none when it is gone.
  std::optional<std::uint64_t> frame_of(std::uint64_t window);
  void restore(std::uint64_t frame_id, const Frame& frame);

  std::optional<std::string> display_name_;
  std::mutex mutex_;
  _XDisplay* display_ = nullptr;           // guarded by mutex_
  std::map<std::uint64_t, Held> held_;     // guarded by mutex_; by window id
  std::map<std::uint64_t, Frame> frames_;  // guarded by mutex_; by frame id
};

}  // namespace platform::screen::x11
