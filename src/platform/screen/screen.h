// The screen as images: the display's monitors in the display's order, and the
// picture of one monitor as 8-bit RGBA. The X11 back end lists the XRandR
// monitors (output-less ones set with `xrandr --setmonitor` included) and reads
// the root window's pixels, through shared memory (MIT-SHM) when the server
// offers it and plain GetImage otherwise.
//
// The screenshot for the AI borrows a monitor's pixels where the capture left
// them (capture_into): X11 shared memory in the usual 24-bit layout is read in
// place, B G R X, without the copy into RGBA, and lent while the server is
// still filling it from the top, a band of rows at a time, so the reader's
// work on the first rows overlaps the server's copy of the last.
//
// Windows can be left out of what the screen shows for a moment (conceal, then
// reveal): the X11 source gives each top-level window an empty bounding shape,
// so the window stays mapped, in its place, in the stacking order and with the
// focus, while the server shows (and every capture reads) what lies beneath
// it; the other windows there are told to repaint the uncovered area, which
// takes them a moment. This is how our own screenshots honour the content
// protection that X11 itself does not have. A window managed by a reparenting
// window manager is concealed through its frame.
//
// Threads: any; calls on one ScreenSource are serialised (one connection) and
// block for the server's answer (while capture_into's reader works, a helper
// thread of the X11 source reads the later bands). Concealing has a connection
// of its own, so it never waits for a capture in progress. A monitor with no
// pixels (a zero width or height) cannot be captured: "empty monitor area
// {w}x{h}".
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// How far a capture still filling lent pixels has got: the rows from the top
// that are in place. The source moves it on from one thread; readers on any
// threads wait for the rows they need.
class RowsInPlace {
 public:
  // The first `rows` rows are in place (never fewer than said before).
  void arrived(std::uint32_t rows);
  // No more rows will come.
  void failed();
  // Blocks until the first `rows` rows are in place (true) or no more will
  // come (false).
  bool wait_for(std::uint32_t rows) const;

 private:
  static constexpr std::uint32_t failed_bit = 1U << 31;
  std::atomic<std::uint32_t> state_{0};  // rows in place, with failed_bit
};

// Opaque pixels lent for a moment: row after row without padding, four bytes
// each in `order`; the fourth byte means nothing. Valid only during the call
// that lends them. With `arrival`, rows are still coming in and a reader waits
// for those it reads (and stops when they will not come).
struct PixelView {
  enum class Order { rgbx, bgrx };
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* data = nullptr;
  Order order = Order::rgbx;
  const RowsInPlace* arrival = nullptr;  // none: every row is in place

  // Waits for the first `rows` rows; false when they will not come.
  bool wait_for(std::uint32_t rows) const { return arrival == nullptr || arrival->wait_for(rows); }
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

  // Takes the top-level windows (X11 ids) off the screen until reveal() is
  // called for them as often as conceal() was; answers how many of them were
  // showing. Ids of windows that are gone are skipped. Errors: "this screen
  // cannot leave windows out" (this default), the X11 source's when the
  // server has no SHAPE extension or the connection cannot be had; then
  // nothing is concealed.
  virtual Result<std::size_t> conceal(std::span<const std::uint64_t> windows);
  // Gives the windows back the shape they had; ids never concealed are skipped.
  virtual void reveal(std::span<const std::uint64_t> windows);
};

struct X11Options {
  std::optional<std::string> display;  // none: $DISPLAY
  bool use_shared_memory = true;
  // The lent capture's bands asked for at once on a second connection (else
  // one after the other on the first, as where that connection cannot be had).
  bool bands_connection = true;
};

// Connects to the X server; "cannot open the display {}" without one.
Result<std::unique_ptr<ScreenSource>> create_x11(const X11Options& options = {});

}  // namespace platform::screen
