// The desktop layer: the main loop, the registry of labelled windows and their
// webviews, the app and IPC schemes, events to pages and in-process listeners, and
// channels. create() starts the GTK3 + WebKitGTK back end; unit tests use the
// recording fake of the test-support library (tests/support/fake_desktop.h).
//
// Threads. The main thread is the thread that called create(); every GTK and
// WebKit object lives there. Every function below may be called from any thread
// unless it says otherwise. A call that needs an answer from the main loop (the
// window and webview calls) runs inline on the main thread and, from any other
// thread, posts to the main loop and blocks until the loop has run it; such a call
// must not be made from a thread the main thread is waiting for.
//
// Ownership. The Desktop owns every window and webview; destroying it (on the main
// thread, after run() has returned or without ever running) closes them all. The
// InvokeHandler, listeners and the asset source are owned by the Desktop and run on
// the threads their comments name.
//
// Failure. Calls about a label that is not (or no longer) registered answer
// "window `x` not found" or "webview `x` not found"; any call that needs the main
// loop after it has ended answers "the main loop has ended".
//
//   auto desktop = platform::desktop::create({.assets = folder_source(dist)});
//   (*desktop)->set_invoke_handler([](Invocation&& call, std::shared_ptr<Reply> reply) {
//     if (call.command != "ping") return false;
//     reply->json("\"pong\"");
//     return true;
//   });
//   (*desktop)->create_window({.label = "main", .url = app_url("index.html")});
//   (*desktop)->run();  // until quit()
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/desktop/assets.h"
#include "platform/desktop/geometry.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/window_options.h"

namespace platform::desktop {

// The app scheme's name and the origin of every app page.
inline constexpr std::string_view app_scheme = "brisvale-app";
inline constexpr std::string_view app_origin = "brisvale-app://localhost";

// "brisvale-app://localhost/" followed by `path` (which must not start with '/').
std::string app_url(std::string_view path);

// The error text of calls that need the main loop once it has ended.
inline constexpr std::string_view loop_ended_text = "the main loop has ended";

// Told to an app page (emit_to its webview) about local files dragged over it
// (from a file manager, say), in a window with drag and drop enabled
// (WindowOptions::drag_drop_enabled). Payload {"kind", "paths"}: "enter" once
// when a drag of local files comes in, "over" when the files it names change,
// "drop" once when it is dropped, "leave" when it goes away without a drop;
// "paths" lists the files' absolute local paths (empty for "leave"). A drag that
// names no local file is not told.
inline constexpr std::string_view file_drop_event = "window-file-drop";

// An event as in-process listeners receive it.
struct Event {
  std::string name;
  std::string payload_json;  // "null" when the emitter gave no payload
  // The label an emit_to() named; none for an emit to everyone.
  std::optional<std::string> target;
  // The webview whose page emitted it; empty when the back end emitted it.
  std::string source_webview;
};

using ListenerId = std::uint64_t;
// Runs on the emitting thread (the main thread for page emits), before the
// event is handed to pages. It must not block for long; it may listen, unlisten
// and emit.
using EventListener = std::function<void(const Event&)>;

struct WindowInfo {
  std::string label;
  std::vector<std::string> webview_labels;  // in creation order
  bool visible = false;
  bool always_on_top = false;
  bool ignores_cursor_events = false;
  bool content_protected = false;
  bool minimized = false;   // iconified by the user or the window manager
  bool maximized = false;   // maximized by maximize() or by the window manager
  bool resizable = true;    // as last asked (WindowOptions, set_resizable())
  bool maximizable = true;  // as last asked (set_maximizable())
};

// What happens to a window that the window-event handler hears about.
enum class WindowEventKind {
  close_requested,  // the user asked to close it (title-bar button, Alt+F4)
  focused,          // it gained the keyboard focus
  unfocused,        // it lost the keyboard focus
  destroyed,        // it is gone (closed, or destroyed by destroy_window())
};

struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::focused;
};

// Runs on the main thread. For close_requested, answering true keeps the window
// open (the close is refused); the answer is ignored for the other kinds.
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

// What a watcher of one window hears (Desktop::watch_window).
enum class WindowChange {
  moved,          // its position on the screen changed
  resized,        // its inner size changed
  focused,        // it gained the keyboard focus
  unfocused,      // it lost the keyboard focus
  scale_changed,  // its scale factor changed (it went to another monitor, say)
};

// Runs on the main thread; must not block.
using WindowWatcher = std::function<void(WindowChange)>;

// A request to an extra URI scheme of the app pages (see Options::schemes).
struct SchemeRequest {
  std::string uri;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string webview_label;  // the page that asked
};

struct SchemeResponse {
  int status = 200;
  std::string mime_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers one scheme request. respond() may be called from any thread; only the
// first call counts. A responder dropped without answering answers 500.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void respond(SchemeResponse response) = 0;
};

// Runs on the main thread for every request; it must return at once and answer
// later (from any thread) through the responder.
using SchemeHandler =
    std::function<void(SchemeRequest request, std::shared_ptr<SchemeResponder> responder)>;

struct WebviewInfo {
  std::string label;
  std::string window_label;
  WebContextKind context = WebContextKind::app;
  std::string url;      // the page's current URL; "" before anything loaded
  bool visible = true;  // see set_webview_visible()
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // ---- Main loop ----------------------------------------------------------------

  virtual bool is_main_thread() const = 0;

  // Main thread only. Runs the main loop until quit(). Tasks posted before quit()
  // still run; run() then returns and the loop has ended for good.
  virtual void run() = 0;
  virtual void quit() = 0;

  // Main thread only. Runs the main loop until `done()` answers true (checked
  // after every dispatch) or `timeout` passes; answers done()'s last value. For
  // tests and start-up sequences; the loop does not end.
  virtual bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;

  // Queues `task` for the main loop; tasks run in the order they were posted.
  // Answers false, and drops the task, once the loop has ended.
  virtual bool post_to_main(std::function<void()> task) = 0;

  // Runs `task` at once on the main thread, otherwise posts it (answering false,
  // as post_to_main(), once the loop has ended).
  bool run_on_main(std::function<void()> task);

  // post_to_main() for work that may outlive the Desktop (a detached thread's
  // ticks, a delayed task). The answered function may be called from any thread at
  // any time: it queues `task` as post_to_main() does, or answers false and drops
  // it once the loop has ended or the Desktop is gone. A task queued through it
  // runs only while the Desktop exists, so it may use the Desktop.
  using LoopPoster = std::function<bool(std::function<void()>)>;
  virtual LoopPoster loop_poster() = 0;

  // Runs `f` on the main thread and waits for its result: inline on the main
  // thread (so it never waits on itself), otherwise posted. A Result-returning
  // `f` keeps its own Result; the loop's end adds loop_ended_text.
  template <class F>
  auto call_on_main(F&& f);

  // ---- Windows ------------------------------------------------------------------

  // Creates the window, and its webview when options.url is set. Labels are
  // unique: when two threads create the same label at once, exactly one wins and
  // the other gets "a window labelled `x` already exists" (webview labels
  // likewise: "a webview labelled `x` already exists"). An empty label is refused.
  virtual Status create_window(WindowOptions options) = 0;
  // Closes the window with all its webviews.
  virtual Status destroy_window(std::string_view label) = 0;
  // Asks the window to close as its close button would: the window-event handler
  // hears close_requested and may refuse it; otherwise the window is destroyed.
  // The request takes effect on the main loop, after this returns.
  virtual Status close_window(std::string_view label) = 0;
  virtual std::optional<WindowInfo> find_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;  // in creation order

  virtual Result<PhysicalPosition> outer_position(std::string_view label) = 0;
  virtual Result<PhysicalPosition> inner_position(std::string_view label) = 0;
  virtual Result<PhysicalSize> outer_size(std::string_view label) = 0;
  virtual Result<PhysicalSize> inner_size(std::string_view label) = 0;
  virtual Result<double> scale_factor(std::string_view label) = 0;
  // Moves the window's outer top-left corner.
  virtual Status set_position(std::string_view label, LogicalPosition position) = 0;
  virtual Status set_position(std::string_view label, PhysicalPosition position) = 0;
  // Resizes the window's inner area.
  virtual Status set_size(std::string_view label, LogicalSize size) = 0;
  virtual Status set_size(std::string_view label, PhysicalSize size) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status set_title(std::string_view label, std::string_view title) = 0;
  virtual Status set_focus(std::string_view label) = 0;
  virtual Status set_always_on_top(std::string_view label, bool on) = 0;
  // While on, pointer events pass through the window to what lies below it.
  virtual Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  // The hints of WindowOptions, changed on an existing window. A window that is
  // showing is unmapped and mapped again for a new kind (window managers read
  // the type only when a window appears).
  virtual Status set_skip_taskbar(std::string_view label, bool skip) = 0;
  virtual Status set_visible_on_all_workspaces(std::string_view label, bool on) = 0;
  virtual Status set_accept_focus(std::string_view label, bool accept) = 0;
  virtual Status set_window_kind(std::string_view label, WindowKind kind) = 0;
  // Keeps the flag only (see WindowOptions::content_protected).
  virtual Status set_content_protected(std::string_view label, bool on) = 0;
  // The window system's ids (X11 window ids) of the showing windows whose
  // content protection is on, in creation order: what our own screen captures
  // leave out. Empty in back ends without native windows (this default).
  virtual std::vector<std::uint64_t> content_protected_native_windows();
  // Whether the user may resize the window. A window made fixed keeps the size
  // it has; a maximized one is made fixed once the window manager gives it back
  // its own size (it stays resizable until then).
  virtual Status set_resizable(std::string_view label, bool resizable) = 0;
  // Whether the window manager offers to maximize the window (its title-bar
  // button and menu). A fixed-size window is never maximized either way.
  virtual Status set_maximizable(std::string_view label, bool maximizable) = 0;
  // Ask the window manager to minimize the window, to maximize it over the work
  // area of its monitor, or to give it back the size and place it had before;
  // the window changes when the window manager has done it, after these return.
  virtual Status minimize(std::string_view label) = 0;
  virtual Status maximize(std::string_view label) = 0;
  virtual Status unmaximize(std::string_view label) = 0;
  // Hands the window to the window manager, which moves it with the pointer
  // until the primary button is released (a drag of a title bar the page
  // draws), or resizes it from `edge`. For a press a page just heard; nothing
  // happens when the button is no longer held or the window is not showing.
  virtual Status start_move_drag(std::string_view label) = 0;
  virtual Status start_resize_drag(std::string_view label, WindowEdge edge) = 0;
  // The window's background and its own webview's (see
  // WindowOptions::background_color).
  virtual Status set_background_color(std::string_view label, Rgba color) = 0;

  // Every monitor, the primary one marked (the first when the display marks none).
  virtual Result<std::vector<Monitor>> monitors() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // Whether the pointer's primary (left) button is held down right now.
  virtual Result<bool> left_button_down() = 0;

  // ---- Webviews -----------------------------------------------------------------

  virtual Status add_webview(std::string_view window_label, WebviewOptions options) = 0;
  virtual Status close_webview(std::string_view label) = 0;
  virtual std::optional<WebviewInfo> find_webview(std::string_view label) = 0;
  virtual Status set_webview_bounds(std::string_view label, LogicalPosition position,
                                    LogicalSize size) = 0;
  // Shows or hides a webview placed with add_webview() (a hidden one keeps its
  // page; the window's own webview cannot be hidden).
  virtual Status set_webview_visible(std::string_view label, bool visible) = 0;
  // Loads `url` in the webview, or loads its page again. A browser webview whose
  // `allow` hook refuses `url` (BrowserPageHooks) does not go there, here or in
  // add_webview(): "navigation to <url> refused".
  virtual Status load_url(std::string_view label, std::string_view url) = 0;
  virtual Status reload(std::string_view label) = 0;

  // Forgets everything browser pages stored (cookies, storage, caches) and
  // removes Options::browser_data_dir. `done` runs later, on the main thread,
  // with the outcome (the removal's error text on failure).
  virtual void remove_browser_data(std::function<void(Status)> done) = 0;

  // remove_browser_data() for work that may outlive the Desktop (a delayed
  // clean-up the app may quit before). The answered function may be called from
  // any thread at any time: while the main loop runs it removes the data as
  // remove_browser_data() does (`done` on the main thread); once the loop has
  // ended, or the Desktop is gone, it removes Options::browser_data_dir itself and
  // calls `done` on the thread that did (the caller's, or the main thread while
  // the Desktop is destroyed).
  virtual std::function<void(std::function<void(Status)>)> browser_data_remover() = 0;

  // Runs `script` in the webview's page, without waiting for it. When `done` is
  // given it later receives, on the main thread, the JSON text of the script's
  // value ("null" for undefined) or the page's exception text.
  virtual Status evaluate_script(std::string_view webview_label, std::string script,
                                 std::function<void(Result<std::string>)> done = {}) = 0;

  // Main thread only. The toolkit's own object behind a webview (a WebKitWebView*
  // in the GTK back end), for development tools that drive a page directly; null
  // for an unknown label and in back ends that have none.
  virtual void* native_webview(std::string_view label);

  // ---- IPC ----------------------------------------------------------------------

  // Replaces the handler that answers pages' calls (none: every call is refused
  // as "Command x not found"). The handler runs on the main thread.
  virtual void set_invoke_handler(InvokeHandler handler) = 0;

  // Replaces the handler of window events (none: every close goes ahead).
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  // Hears the changes of the window labelled `label` (also of a window created
  // later with that label) until unlisten(id). Beside the one event handler.
  virtual ListenerId watch_window(std::string label, WindowWatcher watcher) = 0;

  // ---- Events -------------------------------------------------------------------

  // In-process listeners hear every event, emitted here or by a page, whatever
  // its target, before any page does.
  virtual ListenerId listen(std::string event, EventListener listener) = 0;
  // Hears every event whatever its name (for bridges that carry the bus further,
  // such as the test transport).
  virtual ListenerId listen_all(EventListener listener) = 0;
  // Ends a listen(), listen_all() or watch_window().
  virtual void unlisten(ListenerId id) = 0;
  // Serves the listeners, then queues {"event","payload"} for every app webview
  // (emit) or for the app webviews with that label or in the window with that
  // label (emit_to); pages get events in the order they were emitted, and only
  // the pages there, and listening to the name (EventSubscriptions, ipc.h), when
  // the main loop reaches the event: a page that does not listen runs no script
  // for it. Refuses an empty name ("event name is empty") and a payload that is
  // not JSON ("event payload is not valid JSON").
  virtual Status emit(std::string_view event, std::string payload_json) = 0;
  virtual Status emit_to(std::string_view target, std::string_view event,
                         std::string payload_json) = 0;
  // The same for an event a page emitted (the "plugin:event|emit" and
  // "plugin:event|emit_to" commands): `event.source_webview` names the page, and
  // `event.target`, when set, is the emit_to target.
  virtual Status emit_from_page(Event event) = 0;
  // Whether an emit of `event` now would reach anyone: an in-process listener of
  // that name or of every name, or an app page that listens to it. For emitters
  // whose payload is costly to build (a recording as WAV), which skip it when
  // nobody would receive it. Listeners come and go at any time: the answer is
  // only as current as the moment it was given.
  virtual bool is_heard(std::string_view event) = 0;

 protected:
  // Posts `task` and blocks until it has run, or answers loop_ended_text when it
  // was dropped. Never called on the main thread.
  virtual Status wait_on_main(std::function<void()> task) = 0;
};

// The recording fake for tests is made directly (tests/support/fake_desktop.h).
enum class Backend { gtk };

struct Options {
  Backend backend = Backend::gtk;
  // The app scheme's content; none: every app request is a 404.
  AssetSource assets;
  // Extra URI schemes of the app context, by scheme name (e.g. "lumivar-media").
  // Registered secure and CORS-enabled like the app scheme; browser pages never
  // reach them.
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  // What pages read as window.__BV__.platform.
  std::string platform = "linux";
  // Where pages load an extra scheme's resources over plain HTTP instead, by
  // scheme name (e.g. "lumivar-media" -> "http://127.0.0.1:4711"): WebKitGTK's
  // media player cannot read custom schemes. Pages read them as
  // window.__BV__.origins.
  std::vector<std::pair<std::string, std::string>> scheme_origins;
  // Where the app pages' and the browser pages' cookies, storage and caches
  // live; empty: in memory for this run only.
  std::filesystem::path app_data_dir;
  std::filesystem::path browser_data_dir;
  // The image every window shows as its icon (a PNG); empty: the toolkit's own.
  std::filesystem::path default_icon;
  // Told, on the main thread, of each navigation or window.open() an app page
  // tried toward anything but the app origin; the navigation itself is refused.
  std::function<void(std::string_view webview_label, std::string_view url)> refused_navigation;
};

// Starts the chosen back end on the calling thread, which becomes the main
// thread, and installs its native file panels (dialog.h). The GTK back end fails
// without a display ("cannot open the display"). Defined with the back ends, in
// the bv_desktop_gtk library, which a program calling this links.
Result<std::unique_ptr<Desktop>> create(Options options);

// ---- call_on_main ---------------------------------------------------------------

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, std::string>> : std::true_type {};
}  // namespace detail

template <class F>
auto Desktop::call_on_main(F&& f) {
  using T = std::invoke_result_t<F&>;
  if constexpr (detail::IsResult<T>::value) {
    if (is_main_thread()) return T(f());
    std::optional<T> out;
    const Status ran = wait_on_main([&] { out.emplace(f()); });
    if (!ran.has_value() || !out.has_value()) return T(error(std::string(loop_ended_text)));
    return std::move(*out);
  } else if constexpr (std::is_void_v<T>) {
    if (is_main_thread()) {
      f();
      return Status{};
    }
    return wait_on_main([&] { f(); });
  } else {
    if (is_main_thread()) return Result<T>(f());
    std::optional<T> out;
    const Status ran = wait_on_main([&] { out.emplace(f()); });
    if (!ran.has_value() || !out.has_value()) return Result<T>(error(std::string(loop_ended_text)));
    return Result<T>(std::move(*out));
  }
}

}  // namespace platform::desktop
