#include "platform/x11/error_trap.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace platform::x11 {
namespace {

std::mutex trap_mutex;  // one trap at a time in the process
std::atomic<Display*> trap_display{nullptr};
std::atomic<int> trap_error{0};
XErrorHandler trap_previous = nullptr;  // guarded by trap_mutex

int trap_handler(Display* display, XErrorEvent* event) {
  if (display == trap_display.load()) {
    if (trap_error.load() == 0) trap_error.store(event->error_code);
    return 0;
  }
  return trap_previous != nullptr ? trap_previous(display, event) : 0;
}

}  // namespace

int trapped(Display* display, const std::function<void()>& requests) {
  const std::lock_guard lock(trap_mutex);
  XSync(display, False);
  trap_error.store(0);
  trap_display.store(display);
  trap_previous = XSetErrorHandler(trap_handler);
  requests();
  XSync(display, False);
  XSetErrorHandler(trap_previous);
  trap_display.store(nullptr);
  return trap_error.load();
}

}  // namespace platform::x11
