// What a window or a webview is created with. Plain values: no threads, no
// failure. Sizes and positions are logical pixels (see geometry.h).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/geometry.h"

namespace platform::desktop {

// The two kinds of page a webview can hold. App pages are the interface: they are
// served by the app scheme, carry the page bridge (window.__BV__) and may call the
// IPC scheme. Browser pages are outside web pages: no custom scheme is known to
// them, they get no bridge and no events, and their cookies and storage are kept
// apart from the interface's.
enum class WebContextKind { app, browser };

// What the window manager is told the window is: an ordinary window, a utility
// panel (kept above its peers, no task-list entry of its own) or a dock (a
// desktop-wide bar such as a panel).
enum class WindowKind { normal, utility, dock };

// An edge or corner of a window, from which a resize drag starts.
enum class WindowEdge { north, north_east, east, south_east, south, south_west, west, north_west };

// A colour with alpha, 0-255 per channel.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct WindowOptions {
  std::string label;  // unique among windows; required
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;  // none: no minimum beyond the content's
  std::optional<LogicalPosition> position;    // none: the window manager places it
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  // An RGBA window whose page background is transparent, on a screen with a
  // compositor; on one without, an ordinary window with a black page background.
  bool transparent = false;
  // Whether showing the window gives it the keyboard focus.
  bool focus = true;
  // Whether the window may take the keyboard focus at all (clicks included).
  bool accept_focus = true;
  WindowKind kind = WindowKind::normal;
  // The label of the window this one belongs to (kept above it by the window
  // manager, a "transient" window); empty: none. Creating a window whose parent
  // does not exist fails with the parent's "window `x` not found".
  std::string parent;
  // The window's and its webview's background; none: the default (white, or
  // clear or black for a transparent window).
  std::optional<Rgba> background_color;
  // Kept and reported only: Linux has no way to hide a window from other
  // programs' screen capture, so nothing may promise that it is hidden. Our own
  // captures leave such windows out (Desktop::content_protected_native_windows).
  bool content_protected = false;
  // Local files dragged over the window's app webviews (from a file manager, say)
  // are told to the page under the pointer as the file_drop_event (desktop.h), and
  // a dropped file is never loaded as a page. The page's own DOM drag and drop
  // works either way. Off: the webview's default handling alone.
  bool drag_drop_enabled = true;
  // When not empty, a webview filling the window is created and loads this URL.
  std::string url;
  // That webview's label; empty: the window's label.
  std::string webview_label;
  WebContextKind context = WebContextKind::app;
};

// ---- Browser pages --------------------------------------------------------------
// What the owner of a browser webview (WebContextKind::browser) hears of its page
// and decides for it. Every callback runs on the main thread, inside the web
// engine's signal: it must return soon and must not wait for the main loop.

enum class PageLoad { started, finished };

// A page's request for a new window (window.open(), a link to a new window).
struct NewWindowRequest {
  std::string url;  // what the new window is to load
  // The size and position the page asked for (logical pixels); none when it
  // named no size (a plain window.open(url) or a target="_blank" link).
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
};

struct NewWindowAnswer;

struct BrowserPageHooks {
  // Whether the page may navigate, or open a window, to `url`; a refused
  // navigation does not happen. None: everything is allowed.
  std::function<bool(std::string_view url)> allow;
  // A script run at the start of every document, in every frame; empty: none.
  std::string user_script;
  std::function<void(std::string_view title)> on_title;
  // The page's URL as the load starts and when it has finished.
  std::function<void(PageLoad, std::string_view url)> on_load;
  // A new-window request the page makes (after `allow` accepted its URL). None:
  // every request is refused.
  std::function<NewWindowAnswer(const NewWindowRequest&)> on_new_window;
};

// The answer to a NewWindowRequest: none (refused), or a window of its own built
// from `popup` (its `url` is ignored; the window's webview, labelled as the
// window, is the one the engine opened for the page, in the opener's browser
// context) with `hooks` for its page.
struct NewWindowAnswer {
  std::optional<WindowOptions> popup;
  BrowserPageHooks hooks;
  // Told when the pop-up window could not be built (the text says why; a
  // missing parent gives "window `x` not found").
  std::function<void(std::string_view error)> on_failed;
};

// A webview placed inside an existing window, above the window's own webview.
struct WebviewOptions {
  std::string label;  // unique among webviews; required
  std::string url;    // loaded at creation; empty: nothing is loaded
  WebContextKind context = WebContextKind::app;
  LogicalPosition position;  // top-left corner inside the window
  LogicalSize size{400, 300};
  // Browser webviews only (ignored for app pages).
  BrowserPageHooks browser;
};

}  // namespace platform::desktop
