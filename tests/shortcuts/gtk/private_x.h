// A private X server for the tests that drive the real display: Xvfb on a free
// display of its own (so parallel tests on other displays are not disturbed),
// kept from resetting when clients leave, with optional RandR monitors set by
// `xrandr --setmonitor`, and a GTK desktop on it.
//
// Blocking; one thread (the test's, which becomes the desktop's main thread).
// Waits are polls with a deadline, never fixed sleeps.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/x_session.h"
#include "platform/desktop/desktop.h"

namespace x11_test {

struct PrivateXOptions {
  std::string screen = "1920x1080";
  // Monitors as "NAME WIDTHxHEIGHT+X+Y"; the first takes the screen's output.
  std::vector<std::string> monitors;
};

class PrivateX {
 public:
  explicit PrivateX(PrivateXOptions options);
  ~PrivateX();
  PrivateX(const PrivateX&) = delete;
  PrivateX& operator=(const PrivateX&) = delete;

  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }
  // Standard output (and error) of `command` run with DISPLAY set to this display.
  std::string run(const std::string& command) const;

 private:
  std::string display_;
  app_test::Child xvfb_;
  bool ready_ = false;
};

// Keeps posting empty tasks to the desktop's loop so a run_until() predicate
// that waits for something outside the loop is looked at every 20 ms.
class LoopTicker {
 public:
  explicit LoopTicker(platform::desktop::Desktop& desktop);
  ~LoopTicker();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace x11_test
