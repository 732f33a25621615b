// The screen as images: the display's monitors in the display's order, and the
// picture of one monitor as 8-bit RGBA. The X11 back end lists the XRandR
// monitors (output-less ones set with `xrandr --setmonitor` included) and reads
// the root window's pixels, through shared memory (MIT-SHM) when the server
// offers it and plain GetImage otherwise.
//
// The screenshot for the AI borrows a monitor's pixels where the capture left
// them (capture_into): X11 shared memory in the usual 24-bit layout is read in
// place, B G R X, without the copy into RGBA.
//
// Threads: any; calls on one ScreenSource are serialised (one connection) and
// block for the server's answer. A monitor with no pixels (a zero width or
// height) cannot be captured: "empty monitor area {w}x{h}".
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform::screen {

// Pixels, row after row, four bytes each (R, G, B, A).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Opaque pixels lent for a moment: row after row without padding, four bytes
// each in `order`; the fourth byte means nothing. Valid only during the call
// that lends them.
struct PixelView {
  enum class Order { rgbx, bgrx };
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* data = nullptr;
  Order order = Order::rgbx;
};

inline PixelView view_of(const Image& image) {
  return {image.width, image.height, image.rgba.data(), PixelView::Order::rgbx};
}

struct MonitorArea {
  std::string name;
  std::int32_t x = 0;  // global pixels of the root window
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The display's primary monitor; when it marks none, the first one is.
  bool is_primary = false;
  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  virtual Result<std::vector<MonitorArea>> monitors() = 0;
  virtual Result<Image> capture(const MonitorArea& area) = 0;
  // The monitor's pixels lent to `use`, read in place where the source can
  // (the source stays locked meanwhile); here: capture() lent as RGBA. Errors:
  // capture()'s, and then `use` is not called.
  virtual Status capture_into(const MonitorArea& area,
                              const std::function<void(const PixelView&)>& use);
};

struct X11Options {
  std::optional<std::string> display;  // none: $DISPLAY
  bool use_shared_memory = true;
};

// Connects to the X server; "cannot open the display {}" without one.
Result<std::unique_ptr<ScreenSource>> create_x11(const X11Options& options = {});

}  // namespace platform::screen
