// A window of known pixels for capture tests: blocks of two colours in a
// checkerboard, set as the window's background so that the X server itself
// paints it whenever it is uncovered (no client has to repaint it, so what a
// capture sees right after an uncovering is already the pattern). Made on a
// connection of its own, without a window manager's say (override-redirect),
// below every other window; gone with the object.
//
// Blocking; one thread.
#pragma once
#include <array>
#include <cstdint>
#include <string>

struct _XDisplay;

namespace capture_test {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

class PatternWindow {
 public:
  // A `width` x `height` window at (x, y) of the root, blocks of `block` pixels
  // from its top-left corner, `colours[0]` where (column + row) is even.
  PatternWindow(const std::string& display, int x, int y, int width, int height, int block,
                std::array<Rgb, 2> colours);
  ~PatternWindow();
  PatternWindow(const PatternWindow&) = delete;
  PatternWindow& operator=(const PatternWindow&) = delete;

  bool ready() const { return window_ != 0; }
  // The colour the pattern has at root pixel (x, y).
  Rgb at(int x, int y) const;

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long pixmap_ = 0;
  int x_;
  int y_;
  int block_;
  std::array<Rgb, 2> colours_;
};

}  // namespace capture_test
