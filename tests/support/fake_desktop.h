// The recording fake of the desktop layer, for unit tests of the modules above it.
// It keeps windows, webviews, geometry and monitors in memory, records every
// operation it is asked for, in order, and can fail the N-th one. Pages are
// simulated: page_invoke() calls the layer as a page's IPC request would, and
// what the layer sends to pages (events, channel messages) is kept per webview;
// a page gets the events it listens to (page_listen(), or the event bus's listen
// command through page_invoke()).
//
// Threads and the loop are as in desktop.h, with one difference that keeps tests
// deterministic: nothing runs by itself. Posted tasks (and therefore replies,
// event deliveries and calls made from other threads) run only while the test
// pumps the loop on the main thread with run_pending(), run_until() or run().
//
// Geometry model: a window's outer position is its top-left corner; a decorated
// window adds a title bar of `title_bar_height` logical pixels above its inner
// area (no side borders). Physical = logical x scale factor, rounded to nearest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.h"

namespace platform::desktop::fake {

// The text of every failure the fake injects.
inline constexpr std::string_view failure_text = "fake failure";

// One operation the fake was asked for.
struct Operation {
  // "create_window", "destroy_window", "close_window", "set_position", "set_size", "show",
  // "hide", "set_focus", "set_always_on_top", "set_ignore_cursor_events",
  // "set_content_protected", "set_title", "add_webview", "close_webview",
  // "set_webview_bounds", "set_webview_visible", "load_url", "reload",
  // "remove_browser_data", "evaluate_script", "emit", "emit_to", "monitors",
  // "cursor_position", "set_resizable", "set_maximizable", "minimize", "maximize",
  // "unmaximize", "start_move_drag", "start_resize_drag", "set_background_color"
  // and the getters "outer_position", "inner_position", "outer_size",
  // "inner_size", "scale_factor".
  std::string kind;
  // The window or webview label (the target for "emit_to"); "" for calls about
  // the whole display and for "emit".
  std::string label;
  // The arguments in short text: "10,20" (position), "640x480" (size),
  // "true"/"false", the script, the event name and payload ("name null"), the
  // edge ("north_east"), the colour ("17,17,19,255") ...;
  // "logical:" or "physical:" prefixes tell the two units apart.
  std::string detail;
  bool failed = false;
  friend bool operator==(const Operation&, const Operation&) = default;
};

enum class FailMode { once, from_then_on };

struct FakeOptions {
  // The display; the first monitor becomes primary when none is marked.
  std::vector<Monitor> monitors{
      Monitor{"FAKE-1", {{0, 0}, {1920, 1080}}, {{0, 32}, {1920, 1048}}, 1.0, true}};
  double scale_factor = 1.0;  // of every window
  PhysicalPosition cursor{0, 0};
  bool left_button_down = false;
  double title_bar_height = 28;  // logical pixels, decorated windows only
};

// The state of one window as the fake keeps it.
struct FakeWindow {
  WindowOptions options;  // as created
  PhysicalPosition outer_position;
  PhysicalSize inner_size;
  bool visible = false;
  bool focused = false;
  bool always_on_top = false;
  bool ignores_cursor_events = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool accept_focus = true;
  bool minimized = false;
  // Maximized on request, as a window manager would, unless the window is fixed
  // in size; the geometry stays as it was.
  bool maximized = false;
  bool resizable = true;
  bool maximizable = true;
  std::optional<Rgba> background_color;
  std::string title;
  WindowKind kind = WindowKind::normal;
  // What content_protected_native_windows() names it by: 0x1001 for the first
  // window created, 0x1002 for the second, and so on.
  std::uint64_t native_id = 0;
};

// What one simulated page call got back.
struct PageCall {
  bool finished = false;
  // The reply was destroyed without an answer (the page's request fails).
  bool dropped = false;
  unsigned status = 0;
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::string body_text() const { return {body.begin(), body.end()}; }
};

struct PageEvent {
  std::string event;
  std::string payload_json;
  friend bool operator==(const PageEvent&, const PageEvent&) = default;
};

struct PageChannelMessage {
  std::uint64_t channel = 0;
  std::uint64_t index = 0;
  std::string kind;  // "json" or "bytes"
  std::string data;  // JSON text or base64
  friend bool operator==(const PageChannelMessage&, const PageChannelMessage&) = default;
};

class FakeDesktop : public virtual Desktop {
 public:
  // ---- Loop control (main thread) ----
  // Runs queued tasks, and those they queue, until none is left.
  virtual void run_pending() = 0;

  // ---- Fault injection and records (any thread) ----
  // Fails the n-th operation counted from creation (1 = the first), once or
  // that one and every later one. A failed operation changes nothing.
  virtual void fail_call(std::size_t n, FailMode mode = FailMode::once) = 0;
  virtual std::vector<Operation> operations() const = 0;
  virtual std::size_t operation_count() const = 0;
  virtual std::vector<WindowOptions> created_windows() const = 0;
  virtual std::optional<FakeWindow> window_state(std::string_view label) const = 0;

  // ---- The display (any thread) ----
  virtual void set_monitors(std::vector<Monitor> monitors) = 0;
  virtual void set_cursor_position(PhysicalPosition position) = 0;
  virtual void set_left_button_down(bool down) = 0;
  // What later evaluate_script() calls report to their `done` callback.
  virtual void set_script_result(Result<std::string> result) = 0;

  // ---- Simulated user actions (main thread) ----
  // Delivers a window event as the display would: a close request that the
  // handler does not refuse closes the window (and is followed by `destroyed`);
  // focused/unfocused update the window's focus. Answers whether a close was
  // refused.
  virtual bool simulate_window_event(WindowEvent event) = 0;
  // Tells the window's watchers (watch_window) of a change; a move or resize
  // the test wants to be seen should be made with set_position()/set_size() first.
  virtual void simulate_window_change(std::string_view label, WindowChange change) = 0;
  // Any thread. Minimizes or restores a window, as the user would (no event).
  virtual void set_minimized(std::string_view label, bool minimized) = 0;

  // ---- Simulated browser pages (main thread) ----
  // Each calls the hooks the webview was added with (WebviewOptions::browser, or
  // a pop-up's NewWindowAnswer::hooks), as the engine would.
  // The page's title changes.
  virtual void simulate_title(std::string_view webview_label, std::string title) = 0;
  // A load starts or finishes at `url` (which becomes the webview's URL).
  virtual void simulate_load(std::string_view webview_label, PageLoad load, std::string url) = 0;
  // The page navigates to `url`: answers whether `allow` let it (the URL then
  // becomes the webview's).
  virtual bool simulate_navigation(std::string_view webview_label, std::string url) = 0;
  // The page asks for a new window. Refused when `allow` refuses the URL or the
  // page has no on_new_window; otherwise the answer's pop-up window is built
  // (its webview labelled as the window, on the requested URL; a failure goes to
  // on_failed). Answers whether a pop-up window was built.
  virtual bool simulate_new_window(std::string_view webview_label, NewWindowRequest request) = 0;

  // ---- Simulated pages ----
  // Main thread. Calls `command` as the page in webview `webview_label` would,
  // with `body` sent as `content_type`. The reply is finished through the loop,
  // so the PageCall fills in once the test pumps it. A webview that is not an
  // app page cannot call: the PageCall is then finished as dropped at once.
  virtual std::shared_ptr<const PageCall> page_invoke(
      std::string_view webview_label, std::string command, std::string body,
      std::string content_type = "application/json") = 0;
  // Main thread. The page in webview `webview_label` starts or stops listening to
  // `event`, as its bridge does through "plugin:event|listen" and
  // "plugin:event|unlisten" (tests of those commands call them with page_invoke()).
  // Pages get only the events they listen to; load_url() and reload() of an app
  // webview give it a new document, which listens to nothing. False for a webview
  // that is not an app page.
  virtual bool page_listen(std::string_view webview_label, std::string_view event) = 0;
  virtual bool page_unlisten(std::string_view webview_label, std::string_view event) = 0;
  // Any thread. What reached the page of that label so far (kept across the
  // webview's destruction and its loads; reset when a webview of that label is
  // created).
  virtual std::vector<PageEvent> page_events(std::string_view webview_label) const = 0;
  virtual std::vector<PageChannelMessage> page_channel_messages(
      std::string_view webview_label) const = 0;
};

// Starts the fake on the calling thread (its main thread).
std::unique_ptr<FakeDesktop> create(FakeOptions fake_options, Options options = {});

}  // namespace platform::desktop::fake
