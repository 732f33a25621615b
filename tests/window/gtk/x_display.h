// A private X display for window tests whose outcome depends on the monitors: an
// Xvfb server of a given screen size on a display of its own, the openbox window
// manager with margins (so the work area is smaller than the monitor), and the
// RandR monitor of the screen's one output set with `xrandr --setmonitor` to a
// rectangle smaller than the screen.
//
// GDK lists only RandR monitors that carry an output, and Xvfb has a single
// output, so one monitor is what a GTK client can be shown here; a second,
// output-less monitor would be invisible to it.
//
// Blocking; one thread. Waits are polls with a deadline, never fixed sleeps.
#pragma once
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "app/x_session.h"

namespace window_test {

struct XDisplayOptions {
  std::string screen = "3200x1200";
  // The monitor as xrandr takes it: WIDTHxHEIGHT+X+Y.
  std::string monitor = "1024x700+0+0";
  // Kept free by the window manager at the left of the screen (pixels). Not at
  // the top: the window manager would push windows placed there (the meeting
  // banner, 6 pixels from the top) below the margin.
  int left_margin = 40;
};

// What the display shows of one window (xwininfo; the inner area for framed
// windows).
struct Shown {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;
  friend bool operator==(const Shown&, const Shown&) = default;
};

inline void PrintTo(const Shown& s, std::ostream* out) {
  *out << s.width << "x" << s.height << "+" << s.x << "+" << s.y
       << (s.viewable ? " viewable" : " unmapped");
}

class XDisplay {
 public:
  explicit XDisplay(XDisplayOptions options);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Whether the server, the window manager and the monitor are all in place.
  bool ready() const { return ready_; }
  // ":N".
  const std::string& name() const { return display_; }
  // Standard output of `command` run with DISPLAY set to this display.
  std::string run(const std::string& command) const;
  // The X ids of the top-level windows with exactly this title.
  std::vector<std::string> windows_titled(const std::string& title) const;
  Shown shown(const std::string& x_id) const;
  // Sends the window manager `number` (SIGSTOP holds its requests back, SIGCONT lets them go).
  void signal_window_manager(int number) const { openbox_.signal(number); }

 private:
  std::string display_;
  std::string folder_;
  app_test::Child xvfb_;
  app_test::Child openbox_;
  bool ready_ = false;
};

}  // namespace window_test
