// The operating system's global-shortcut service: hot keys registered here fire
// whichever window has the keyboard focus. On X11 a registration is a passive
// key grab on the root window, taken once per state of the lock modifiers
// (CapsLock, NumLock, both, neither) so the key fires whatever they are; a
// combination another X client holds is refused at once with "HotKey already
// registered: <hot key>", as is one this service already holds. The X server's
// auto-repeat is made detectable, so a held key gives one press and, at the end,
// one release.
//
// Threads. The X11 back end keeps its own display connection, used only by its
// thread "global-shortcuts": register/unregister may be called from any thread
// and wait for that thread; the handler runs on it and must not block (post the
// work elsewhere). Destroying the service ungrabs everything and joins the
// thread; the handler is not called after the destructor returns.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/input/hotkey.h"

namespace platform::input {

// The prefix of the refusal of a combination that is taken.
inline constexpr std::string_view already_registered_prefix = "HotKey already registered: ";

using ShortcutHandler = std::function<void(const HotKey& hotkey, KeyState state)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Errors: "HotKey already registered: {}", "Unknown key: {}" (a code the
  // keymap lacks), or the connection's failure.
  virtual Status register_hotkey(const HotKey& hotkey) = 0;
  // Errors: "HotKey not registered: {}", or the connection's failure.
  virtual Status unregister_hotkey(const HotKey& hotkey) = 0;
  // Replaces the handler (none: fired keys are dropped).
  virtual void set_handler(ShortcutHandler handler) = 0;
};

struct X11Options {
  // The display to connect to; none: $DISPLAY.
  std::optional<std::string> display;
};

// Connects to the X server; "cannot open the display {}" without one.
Result<std::unique_ptr<GlobalShortcuts>> create_x11(const X11Options& options = {});

}  // namespace platform::input
