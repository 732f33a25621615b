#include "meeting_detector/detail/x11_frontmost.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace meeting_detector::detail {
namespace {

struct Display {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t active_window = XCB_ATOM_NONE;
  xcb_atom_t wm_pid = XCB_ATOM_NONE;
};

std::mutex display_mutex;
Display display;  // guarded by display_mutex

xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The display, connected when it was not or has broken; false without one.
bool connect_locked() {
  if (display.connection != nullptr && xcb_connection_has_error(display.connection) == 0) {
    return true;
  }
  if (display.connection != nullptr) xcb_disconnect(display.connection);
  display = {};
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return false;
  }
  display.connection = connection;
  display.root = screens.data->root;
  display.active_window = intern(connection, "_NET_ACTIVE_WINDOW");
  display.wm_pid = intern(connection, "_NET_WM_PID");
  return true;
}

// A 32-bit property's first value.
std::optional<std::uint32_t> card32_property(xcb_window_t window, xcb_atom_t property,
                                             xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      display.connection, xcb_get_property(display.connection, 0, window, property, type, 0, 1),
      nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::uint32_t> value;
  if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    std::uint32_t first = 0;
    std::memcpy(&first, xcb_get_property_value(reply), sizeof first);
    value = first;
  }
  std::free(reply);
  return value;
}

}  // namespace

std::optional<int> active_window_pid() {
  std::lock_guard lock(display_mutex);
  if (!connect_locked()) return std::nullopt;
  const std::optional<std::uint32_t> window =
      card32_property(display.root, display.active_window, XCB_ATOM_WINDOW);
  if (!window.has_value() || *window == 0) return std::nullopt;
  const std::optional<std::uint32_t> pid =
      card32_property(*window, display.wm_pid, XCB_ATOM_CARDINAL);
  if (!pid.has_value() || *pid == 0 || *pid > 0x7fffffffU) return std::nullopt;
  return static_cast<int>(*pid);
}

}  // namespace meeting_detector::detail
