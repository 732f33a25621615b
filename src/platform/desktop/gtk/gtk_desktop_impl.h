// The GTK back end's desktop: the class and what its parts share. Private to
// the back end: gtk_desktop.cpp (the loop, start and create), gtk_windows.cpp,
// gtk_webviews.cpp (webviews, schemes and page delivery), script_ipc.cpp (calls
// through the page's script message handler) and gtk_signals.cpp.
#pragma once
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/thread_checker.h"
#include "logging/logging.h"
#include "platform/desktop/detail/desktop_base.h"
#include "platform/desktop/detail/monitors.h"
#include "platform/desktop/detail/page_text.h"
#include "platform/desktop/detail/reply.h"
#include "platform/desktop/gtk/channel_stream.h"
#include "platform/desktop/gtk/file_drop_watch.h"
#include "platform/desktop/gtk/gobject_ptr.h"
#include "platform/desktop/gtk/gtk_desktop.h"
#include "platform/desktop/gtk/scheme_io.h"

namespace platform::desktop::gtk::impl {

constexpr std::string_view log_tag = "[desktop]";

// How many queued tasks one main-loop pass runs before letting GTK handle input
// and drawing again.
constexpr std::size_t tasks_per_pass = 64;
// How long a window that just showed answers the place it was sent to (WindowEntry::placing).
constexpr guint placing_limit_ms = 1000;
// How often a fixed-size window put back to another size is asked for its size again,
// how long it may stay at the size asked before the last before that counts as put back,
// and how long its way back may take (WindowEntry::asked_size).
constexpr int size_asks_again = 2;
constexpr guint size_settle_ms = 300;
constexpr guint size_return_limit_ms = 1000;

// Removes the GLib timer `id` names, if any, and clears it.
inline void remove_timer(guint& id) {
  if (id != 0) g_source_remove(std::exchange(id, 0));
}

inline std::string window_not_found(std::string_view label) {
  return fmt::format("window `{}` not found", label);
}

inline std::string webview_not_found(std::string_view label) {
  return fmt::format("webview `{}` not found", label);
}

inline std::string navigation_refused(std::string_view url) {
  return fmt::format("navigation to {} refused", url);
}

inline int to_logical(std::int64_t physical, int scale) {
  return static_cast<int>(physical / std::max(scale, 1));
}

inline int round_logical(double value) { return static_cast<int>(std::lround(value)); }

inline PhysicalRect physical_rect(const GdkRectangle& r, int scale) {
  return {{r.x * scale, r.y * scale},
          {static_cast<std::uint32_t>(std::max(r.width, 0) * scale),
           static_cast<std::uint32_t>(std::max(r.height, 0) * scale)}};
}

// GTK is initialised once per process, on the thread that will be its main thread.
struct GtkStart {
  std::once_flag once;
  bool ok = false;
  std::thread::id thread;
};

inline GtkStart& gtk_start() {
  static GtkStart start;
  return start;
}

inline Status start_gtk() {
  GtkStart& start = gtk_start();
  std::call_once(start.once, [&] {
    start.thread = std::this_thread::get_id();
    start.ok = gtk_init_check(nullptr, nullptr) != FALSE;
  });
  if (!start.ok) return error("cannot open the display");
  if (start.thread != std::this_thread::get_id()) {
    return error("the desktop must be created on the thread that first started it");
  }
  return {};
}

// Schedules one pass of the main queue on the GLib loop. Holds the queue
// weakly: a pass scheduled after the Desktop is gone finds nothing to do.
struct Waker {
  std::weak_ptr<detail::MainQueue> queue;

  void wake() const {
    auto queue_now = queue.lock();
    if (!queue_now) return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& q = *static_cast<std::shared_ptr<detail::MainQueue>*>(data);
          return q->run_some(tasks_per_pass) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new std::shared_ptr<detail::MainQueue>(std::move(queue_now)),
        [](gpointer data) { delete static_cast<std::shared_ptr<detail::MainQueue>*>(data); });
  }
};

// A reference to a scheme request kept until its reply is finished. WebKit
// objects may only be released on the main thread: a holder destroyed elsewhere
// (only when the loop has ended) leaves the reference behind on purpose.
class RequestRef {
 public:
  RequestRef(WebKitURISchemeRequest* request, std::thread::id main)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), main_(main) {}
  ~RequestRef() {
    if (std::this_thread::get_id() == main_) g_object_unref(request_);
  }
  RequestRef(const RequestRef&) = delete;
  RequestRef& operator=(const RequestRef&) = delete;
  WebKitURISchemeRequest* get() const { return request_; }

 private:
  WebKitURISchemeRequest* request_;
  std::thread::id main_;
};

// Answers one request of an extra scheme: respond() from any thread posts the
// finish to the main loop. Dropped unanswered, it answers 500 there.
class GtkSchemeResponder final : public SchemeResponder {
 public:
  GtkSchemeResponder(std::shared_ptr<RequestRef> request, std::weak_ptr<detail::MainQueue> queue)
      : request_(std::move(request)), queue_(std::move(queue)) {}
  ~GtkSchemeResponder() override {
    if (!answered_.exchange(true)) {
      const std::string text = "the scheme handler ended without an answer";
      finish({.status = 500,
              .mime_type = "text/plain; charset=utf-8",
              .body = {text.begin(), text.end()}});
    }
  }

  void respond(SchemeResponse response) override {
    if (answered_.exchange(true)) return;
    finish(std::move(response));
  }

 private:
  void finish(SchemeResponse response) {
    auto queue = queue_.lock();
    if (!queue) return;  // the Desktop is gone; WebKit drops the request itself
    // App pages read these answers with fetch() too, from the app origin.
    const bool has_cors = std::ranges::any_of(response.headers, [](const auto& h) {
      return g_ascii_strcasecmp(h.first.c_str(), "Access-Control-Allow-Origin") == 0;
    });
    if (!has_cors) response.headers.emplace_back("Access-Control-Allow-Origin", app_origin);
    queue->run_on_main([request = request_, response = std::move(response)]() mutable {
      finish_request(request->get(),
                     {static_cast<unsigned>(response.status), std::move(response.mime_type),
                      std::move(response.body)},
                     response.headers);
    });
  }

  std::shared_ptr<RequestRef> request_;
  std::weak_ptr<detail::MainQueue> queue_;
  std::atomic<bool> answered_{false};
};

class GtkDesktop;

// The pages' channel streams by webview id. Shared with the pages' channels,
// whose senders write into a stream from their own threads.
class StreamTable {
 public:
  std::shared_ptr<ChannelStream> find(std::uint64_t webview_id) const {
    std::lock_guard lock(mutex_);
    const auto it = by_webview_.find(webview_id);
    return it == by_webview_.end() ? nullptr : it->second;
  }
  // Main thread: `stream` replaces (and closes) the page's earlier one; null removes it.
  void put(std::uint64_t webview_id, std::shared_ptr<ChannelStream> stream) {
    std::shared_ptr<ChannelStream> old;
    {
      std::lock_guard lock(mutex_);
      auto& slot = by_webview_[webview_id];
      old = std::exchange(slot, std::move(stream));
      if (!slot) by_webview_.erase(webview_id);
    }
    if (old) old->close();
  }
  // Main thread: closes every stream.
  void clear() {
    std::map<std::uint64_t, std::shared_ptr<ChannelStream>> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(by_webview_);
    }
    for (auto& [id, stream] : all) stream->close();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<ChannelStream>> by_webview_;  // guarded by mutex_
};

// What a scheme handler's user data points to. The context may outlive the
// Desktop (WebKit keeps its own references), so the Desktop clears `desktop`
// when it goes and late requests fail cleanly.
struct SchemeTarget {
  GtkDesktop* desktop = nullptr;
};

// The user data of an extra scheme: its handler, and the Desktop it belongs to
// (cleared when the Desktop goes, as SchemeTarget).
struct ExtraSchemeTarget {
  GtkDesktop* desktop = nullptr;
  SchemeHandler handler;
};

struct WindowEntry;

struct WebviewEntry {
  GtkDesktop* owner = nullptr;
  std::uint64_t id = 0;
  std::string label;
  std::string window_label;
  WebContextKind context = WebContextKind::app;
  WebKitWebView* view = nullptr;    // owned by its GTK parent
  bool is_child = false;            // placed with bounds, above the window's own webview
  GdkRectangle bounds{0, 0, 0, 0};  // logical, inside the window, children only
  gulong ipc_message_handler = 0;   // on the view's content manager (app webviews)
  // App webviews of a window with drag and drop enabled; gone with the view.
  std::unique_ptr<FileDropWatch> file_drop;
  BrowserPageHooks browser;  // browser webviews only
};

// Whether a browser webview's `allow` hook lets it go to `url` (app webviews: yes).
inline bool browser_may_go(const WebviewEntry& entry, const std::string& url) {
  return entry.context != WebContextKind::browser || !entry.browser.allow ||
         entry.browser.allow(url);
}

// What a page's new-window request named of the window's geometry: the fields it
// left out stay 0 (see watch_named_geometry in browser_pages.cpp).
struct NamedGeometry {
  GdkRectangle rect{0, 0, 0, 0};
  bool closed = false;  // later changes are the engine's own, not the page's
};

// A view the engine opened for a browser page's new-window request, held until
// the engine says it is ready to show (when the requested size is known).
struct PendingPopup {
  GtkDesktop* owner = nullptr;
  WebKitWebView* view = nullptr;  // one reference of ours
  std::string url;
  std::shared_ptr<NamedGeometry> named = std::make_shared<NamedGeometry>();
  std::function<NewWindowAnswer(const NewWindowRequest&)> decide;
};

struct WindowEntry {
  GtkDesktop* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;   // a toplevel: GTK owns it until destroyed
  GtkWidget* overlay = nullptr;  // the window's child; webviews live inside
  bool always_on_top = false;
  bool ignores_cursor_events = false;
  bool content_protected = false;
  // Transparent on a compositing screen: an RGBA window whose page shows what lies beneath.
  bool see_through = false;
  bool drag_drop_enabled = true;  // see WindowOptions
  bool resizable = true;          // as last asked
  bool maximizable = true;        // as last asked; told to the window manager once realized
  // Made fixed when the window manager gives a maximized window back its own size:
  // once it is no longer maximized and its size is no longer this one.
  bool fix_size_when_restored = false;
  std::pair<int, int> maximized_size{0, 0};
  // The window's own background (WindowOptions::background_color, set_background_color()).
  GObjectPtr<GtkCssProvider> background;
  // A move asked for while the window was hidden (logical): made again once it shows, as
  // a window manager may place a window where it clamped an earlier move instead.
  std::optional<GdkPoint> move_when_shown;
  // Where a window that showed with a move pending was sent (logical), until, once the
  // display has mapped it, a configure reports it there with its frame, or
  // placing_limit_ms passes. Just after the map the frame may still be where the window
  // manager made it (0,0, a pixel wide), and the first configure may report that place or
  // already the new one: meanwhile reads answer this place and the window's own size, and
  // no other place is told as a move (a page that resized around it would push it off
  // screen).
  std::optional<GdkPoint> placing;
  guint placing_timer = 0;      // ends `placing` when its time is up
  bool placing_mapped = false;  // the display mapped the window since `placing` began
  // The last geometry and scale the window reported, to tell moves from resizes.
  std::optional<GdkRectangle> last_geometry;
  int last_scale = 0;
  // The size last asked for a fixed-size window (logical), the one asked before it, and
  // whether the window has shown the last since. With resizes in quick succession (a
  // height grip asks once a frame) a window manager can grant the last at the size
  // before, or put the window back to it after granting it, and GTK, having asked
  // already, does not ask again. The size is then asked for again, at most
  // size_asks_again times for one size; on its way back, until the window shows it or
  // size_return_limit_ms pass, the other size is not told.
  std::optional<std::pair<int, int>> asked_size;
  std::optional<std::pair<int, int>> asked_before;
  bool asked_shown = false;
  int asked_again = 0;
  guint settle_timer = 0;  // nonzero while the window shows `asked_before`
  guint return_timer = 0;  // nonzero while the window is on its way back

  WindowEntry() = default;
  WindowEntry(const WindowEntry&) = delete;
  WindowEntry& operator=(const WindowEntry&) = delete;
  ~WindowEntry() {
    remove_timer(placing_timer);
    remove_timer(return_timer);
    remove_timer(settle_timer);
  }
};

class GtkDesktop final : public detail::DesktopBase {
 public:
  GtkDesktop(Options options, std::shared_ptr<Waker> waker)
      : DesktopBase([waker] { waker->wake(); }),
        options_(std::move(options)),
        waker_(std::move(waker)),
        loop_(g_main_loop_new(nullptr, FALSE)) {
    waker_->queue = queue();
    app_context_ = make_context(options_.app_data_dir);
    browser_context_ = make_context(options_.browser_data_dir);
    // Browser pages save nothing to disk: a download is cancelled as it starts.
    g_signal_connect(browser_context_.get(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);
    register_app_schemes();
  }

  ~GtkDesktop() override {
    shutting_down_ = true;
    end_loop();
    std::vector<GtkWidget*> windows;
    for (const auto& [label, entry] : windows_) windows.push_back(entry->window);
    for (GtkWidget* window : windows) gtk_widget_destroy(window);
    app_target_->desktop = nullptr;
    for (ExtraSchemeTarget* target : extra_targets_) target->desktop = nullptr;
    for (auto& pending : pending_popups_) {
      gtk_widget_destroy(GTK_WIDGET(pending->view));
      g_object_unref(pending->view);
    }
    pending_popups_.clear();
    streams_->clear();
    g_main_loop_unref(loop_);
  }

  // ---- Loop ----

  void run() override;
  void quit() override;
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;

  // ---- Windows ----

  Status create_window(WindowOptions options) override;
  Status destroy_window(std::string_view label) override;
  Status close_window(std::string_view label) override;
  std::optional<WindowInfo> find_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<PhysicalPosition> outer_position(std::string_view label) override;
  Result<PhysicalPosition> inner_position(std::string_view label) override;
  Result<PhysicalSize> outer_size(std::string_view label) override;
  Result<PhysicalSize> inner_size(std::string_view label) override;
  Result<double> scale_factor(std::string_view label) override;
  Status set_position(std::string_view label, LogicalPosition position) override;
  Status set_position(std::string_view label, PhysicalPosition position) override;
  Status set_size(std::string_view label, LogicalSize size) override;
  Status set_size(std::string_view label, PhysicalSize size) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status set_title(std::string_view label, std::string_view title) override;
  Status set_focus(std::string_view label) override;
  Status set_always_on_top(std::string_view label, bool on) override;
  Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
  Status set_skip_taskbar(std::string_view label, bool skip) override;
  Status set_visible_on_all_workspaces(std::string_view label, bool on) override;
  Status set_accept_focus(std::string_view label, bool accept) override;
  Status set_window_kind(std::string_view label, WindowKind kind) override;
  Status set_content_protected(std::string_view label, bool on) override;
  std::vector<std::uint64_t> content_protected_native_windows() override;
  Status set_resizable(std::string_view label, bool resizable) override;
  Status set_maximizable(std::string_view label, bool maximizable) override;
  Status minimize(std::string_view label) override;
  Status maximize(std::string_view label) override;
  Status unmaximize(std::string_view label) override;
  Status start_move_drag(std::string_view label) override;
  Status start_resize_drag(std::string_view label, WindowEdge edge) override;
  Status set_background_color(std::string_view label, Rgba color) override;
  Result<std::vector<Monitor>> monitors() override;
  Result<PhysicalPosition> cursor_position() override;
  Result<bool> left_button_down() override;

  // ---- Webviews ----

  Status add_webview(std::string_view window_label, WebviewOptions options) override;
  Status close_webview(std::string_view label) override;
  std::optional<WebviewInfo> find_webview(std::string_view label) override;
  void* native_webview(std::string_view label) override;
  Status set_webview_bounds(std::string_view label, LogicalPosition position,
                            LogicalSize size) override;
  Status set_webview_visible(std::string_view label, bool visible) override;
  Status load_url(std::string_view label, std::string_view url) override;
  Status reload(std::string_view label) override;
  void remove_browser_data(std::function<void(Status)> done) override;

  Status evaluate_script(std::string_view webview_label, std::string script,
                         std::function<void(Result<std::string>)> done) override;

  // ---- Scheme requests (main thread, from WebKit) ----

  void handle_app_request(WebKitURISchemeRequest* request);
  void handle_ipc_request(WebKitURISchemeRequest* request);

  // A page's GET of the channel stream: a body that never ends, into which
  // binary channel messages for that page are written from now on (replacing
  // the stream of an earlier load of the page).
  void open_channel_stream(std::uint64_t webview_id, WebKitURISchemeRequest* request,
                           const Headers& cors);

  // A call through the page's script message handler (detail::ipc_message_handler):
  // the same dispatch as the IPC scheme, answered through `reply`.
  void handle_ipc_message(const WebviewEntry& caller, JSCValue* message,
                          WebKitScriptMessageReply* reply);

  // ---- Signals (main thread, from GTK) ----

  void on_window_destroyed(WindowEntry* entry);
  void on_webview_destroyed(WebviewEntry* entry);
  // Hands a file drag on an app webview to its page (file_drop_event).
  void tell_file_drop(const std::string& webview_label, const detail::FileDrop& drop);
  bool child_allocation(GtkWidget* widget, GdkRectangle* allocation);
  // A configure event or a scale change of a window: tells its watchers.
  void on_window_geometry(WindowEntry& entry);
  // The window just showed and was moved to `at` (logical): see WindowEntry::placing.
  static void start_placing(WindowEntry& entry, GdkPoint at);
  // A configure event reported the window's size: false when the window is on its way
  // back to the size asked for, and the report is not told (see WindowEntry::asked_size).
  static bool keep_asked_size(WindowEntry& entry, int width, int height);
  static void ask_size_again(WindowEntry& entry, int width, int height);
  static void forget_asked_size(WindowEntry& entry);
  // The window manager changed the window's state (maximized, minimized...).
  void on_window_state(WindowEntry& entry);
  // The window's GDK window exists: what it keeps for the window manager is told.
  static void on_window_realized(WindowEntry& entry);
  // The engine is ready to show a pop-up's view: its owner decides (browser_pages.cpp).
  void on_popup_ready(PendingPopup* pending);

 protected:
  std::vector<detail::PageRef> app_pages() override;
  std::filesystem::path browser_data_dir() const override { return options_.browser_data_dir; }
  void deliver_to_page(std::uint64_t webview_id, const detail::PageMessage& message) override;
  detail::DirectBytes direct_bytes(std::uint64_t webview_id) override;

 private:
  GObjectPtr<WebKitWebContext> make_context(const std::filesystem::path& data_dir);
  void register_app_schemes();
  void handle_extra_request(WebKitURISchemeRequest* request, const SchemeHandler& handler);
  // `existing`: a view the engine made for a page (a pop-up), put in the window
  // instead of a new one, with `hooks`.
  void build_window(WindowOptions options, const std::string& webview_label,
                    WebKitWebView* existing = nullptr, BrowserPageHooks hooks = {});
  WebviewEntry& build_webview(WindowEntry& window, const std::string& label, WebContextKind context,
                              BrowserPageHooks hooks = {}, WebKitWebView* existing = nullptr);
  // The browser page signals (browser_pages.cpp).
  void connect_browser_page(WebviewEntry& entry);
  static gboolean on_browser_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_browser_create(WebKitWebView* view, WebKitNavigationAction* action,
                                      gpointer data);

  // App pages stay on the app origin: a navigation anywhere else (a link, a
  // script setting location, a form) is refused, as is every new-window request.
  static gboolean on_app_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data);

  // window.open() from an app page gets nothing.
  static GtkWidget* on_app_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
  static std::string request_uri(WebKitNavigationAction* action);
  void refused(const WebviewEntry& entry, std::string_view url);
  static GdkWindowTypeHint type_hint(WindowKind kind);
  static GdkRGBA gdk_rgba(const Rgba& c);
  static void resize(WindowEntry& e, int width, int height);
  // Fixes the window at the size it has now.
  static void fix_size(WindowEntry& e);
  // Fixes a window made fixed while it was maximized once the window manager has
  // given it back its own size (see WindowEntry::fix_size_when_restored).
  static void fix_size_if_restored(WindowEntry& e);
  // The window's and its own webviews' background.
  void apply_background(WindowEntry& e, const Rgba& color);
  static void apply_input_shape(GtkWidget* window, bool ignore);
  static void evaluate(WebKitWebView* view, const std::string& script,
                       std::function<void(Result<std::string>)> done);

  template <class F>
  auto with_window(std::string_view label, F body) -> decltype(body(std::declval<WindowEntry&>())) {
    return call_on_main([&]() -> decltype(body(std::declval<WindowEntry&>())) {
      WindowEntry* entry = find_window_entry(label);
      if (entry == nullptr) return error(window_not_found(label));
      return body(*entry);
    });
  }

  WindowEntry* find_window_entry(std::string_view label);
  WebviewEntry* find_webview_entry(std::string_view label);
  WebviewEntry* find_webview_entry(WebKitWebView* view);
  void drain_all();

  const Options options_;
  const std::shared_ptr<Waker> waker_;
  GMainLoop* loop_;
  GObjectPtr<WebKitWebContext> app_context_;
  GObjectPtr<WebKitWebContext> browser_context_;
  // Whether a browser page was ever made: the engine's data manager of a context
  // that never had a page must not be asked to clear (it crashes); the folder
  // alone is removed then.
  bool browser_context_used_ = false;
  SchemeTarget* app_target_ = nullptr;             // freed by the app context
  std::vector<ExtraSchemeTarget*> extra_targets_;  // freed by the app context
  const std::shared_ptr<StreamTable> streams_ = std::make_shared<StreamTable>();
  bool shutting_down_ = false;
  // The thread that created the desktop: its main thread. What follows is touched
  // there only, which the accessors above check in debug builds.
  [[no_unique_address]] core::ThreadChecker main_thread_;
  // Main thread only.
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::vector<std::string> window_order_;
  std::vector<std::unique_ptr<WebviewEntry>> webviews_;  // in creation order
  GObjectPtr<JSCContext> message_context_;  // of the last script message (script_ipc.cpp)
  std::vector<std::unique_ptr<PendingPopup>> pending_popups_;
};

}  // namespace platform::desktop::gtk::impl
