// What a window or a webview is created with. Plain values: no threads, no
// failure. Sizes and positions are logical pixels (see geometry.h).
#pragma once
#include <optional>
#include <string>

#include "platform/desktop/geometry.h"

namespace platform::desktop {

// The two kinds of page a webview can hold. App pages are the interface: they are
// served by the app scheme, carry the page bridge (window.__BV__) and may call the
// IPC scheme. Browser pages are outside web pages: no custom scheme is known to
// them, they get no bridge and no events, and their cookies and storage are kept
// apart from the interface's.
enum class WebContextKind { app, browser };

// A webview placed inside an existing window, above the window's own webview.
struct WebviewOptions {
  std::string label;  // unique among webviews; required
  std::string url;    // loaded at creation; empty: nothing is loaded
  WebContextKind context = WebContextKind::app;
  LogicalPosition position;  // top-left corner inside the window
  LogicalSize size{400, 300};
};

struct WindowOptions {
  std::string label;  // unique among windows; required
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalPosition> position;  // none: the window manager places it
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  // An RGBA window whose page background is transparent. Needs a compositor to
  // look transparent; without one the background is black.
  bool transparent = false;
  // Whether showing the window gives it the keyboard focus.
  bool focus = true;
  // Kept and reported only: Linux has no way to hide a window from other
  // programs' screen capture, so nothing may promise that it is hidden.
  bool content_protected = false;
  // When not empty, a webview filling the window is created and loads this URL.
  std::string url;
  // That webview's label; empty: the window's label.
  std::string webview_label;
  WebContextKind context = WebContextKind::app;
};

}  // namespace platform::desktop
