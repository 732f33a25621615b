/*
 * Draws a two-colour checkerboard into a server-side pixmap and hands it to a new window as its
 * background. The constructor does all the X work, and `at` recomputes a pixel's colour by the
 * same parity rule without asking the server. If the display can't be opened, `window_` stays 0,
 * so `ready()` answers false and the destructor has nothing to release.
 */
#include "capture/gtk/pattern_window.h"

#include <X11/Xlib.h>

namespace capture_test {

PatternWindow::PatternWindow(const std::string& display, int x, int y, int width, int height,
                             int block, std::array<Rgb, 2> colours)
    : x_(x), y_(y), block_(block), colours_(colours) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) return;
  const int screen = DefaultScreen(display_);
  const Window root = RootWindow(display_, screen);
  const auto depth = static_cast<unsigned>(DefaultDepth(display_, screen));
  // The depth has to equal that of the window, which copies the root's, or the server rejects the
  // pixmap as a background.
  pixmap_ = XCreatePixmap(display_, root, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), depth);
  GC gc = XCreateGC(display_, pixmap_, 0, nullptr);
  // Needs `block` > 0 to end. A last partial block is still drawn and clipped: height 50 with
  // block 20 gives rows 0, 1 and 2.
  for (int row = 0; row * block < height; ++row) {
    for (int column = 0; column * block < width; ++column) {
      const Rgb& c = colours_[static_cast<std::size_t>((row + column) % 2)];
      // A TrueColor visual of 24 bits: 0xRRGGBB.
      XSetForeground(
          display_, gc,
          (static_cast<unsigned long>(c.r) << 16U) | (static_cast<unsigned long>(c.g) << 8U) | c.b);
      XFillRectangle(display_, pixmap_, gc, column * block, row * block,
                     static_cast<unsigned>(block), static_cast<unsigned>(block));
    }
  }
  XFreeGC(display_, gc);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = pixmap_;
  attributes.override_redirect = True;
  // Border width 0 puts the first pattern pixel exactly at root (x, y), as `at` assumes.
  window_ = XCreateWindow(display_, root, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixmap | CWOverrideRedirect, &attributes);
  XMapWindow(display_, window_);
  XLowerWindow(display_, window_);
  // Waits until the server has handled the requests above, so that another connection finds the
  // window in place.
  XSync(display_, False);
}

PatternWindow::~PatternWindow() {
  if (display_ == nullptr) return;
  if (window_ != 0) XDestroyWindow(display_, window_);
  if (pixmap_ != 0) XFreePixmap(display_, pixmap_);
  // Last, since the two releases above go through this connection.
  XCloseDisplay(display_);
}

// Expects a pixel inside the window. With the window at (100, 50) and block 20, (145, 75) is
// column 2, row 1: sum 3, so `colours_[1]`.
Rgb PatternWindow::at(int x, int y) const {
  const int column = (x - x_) / block_;
  const int row = (y - y_) / block_;
  return colours_[static_cast<std::size_t>((row + column) % 2)];
}

}  // namespace capture_test
