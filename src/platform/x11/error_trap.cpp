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

// Runs `requests` with the handler in place; `sync` answers what was sent
// before and after them.
int trap(Display* display, const std::function<void()>& requests, bool sync) {
  const std::lock_guard lock(trap_mutex);
  if (sync) XSync(display, False);
  trap_error.store(0);
  trap_display.store(display);
  trap_previous = XSetErrorHandler(trap_handler);
  requests();
  if (sync) XSync(display, False);
  XSetErrorHandler(trap_previous);
  trap_display.store(nullptr);
  return trap_error.load();
}

}  // namespace

int trapped(Display* display, const std::function<void()>& requests) {
  return trap(display, requests, true);
}

int trapped_answered(Display* display, const std::function<void()>& requests) {
  return trap(display, requests, false);
}

}  // namespace platform::x11
