#include "platform/desktop/gtk/gtk_desktop.h"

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
#include <thread>
#include <utility>

#include "core/thread_checker.h"
#include "logging/logging.h"
#include "platform/desktop/detail/desktop_base.h"
#include "platform/desktop/detail/monitors.h"
#include "platform/desktop/detail/page_text.h"
#include "platform/desktop/detail/reply.h"
#include "platform/desktop/gtk/channel_stream.h"
#include "platform/desktop/gtk/gobject_ptr.h"
#include "platform/desktop/gtk/scheme_io.h"

namespace platform::desktop::gtk {

namespace {

constexpr std::string_view log_tag = "[desktop]";

// How many queued tasks one main-loop pass runs before letting GTK handle input
// and drawing again.
constexpr std::size_t tasks_per_pass = 64;

std::string window_not_found(std::string_view label) {
  return fmt::format("window `{}` not found", label);
}

std::string webview_not_found(std::string_view label) {
  return fmt::format("webview `{}` not found", label);
}

int to_logical(std::int64_t physical, int scale) {
  return static_cast<int>(physical / std::max(scale, 1));
}

int round_logical(double value) { return static_cast<int>(std::lround(value)); }

PhysicalRect physical_rect(const GdkRectangle& r, int scale) {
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

GtkStart& gtk_start() {
  static GtkStart start;
  return start;
}

Status start_gtk() {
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
  std::unique_ptr<ChannelStream> channel_stream;  // the page's byte path, once it asked
};

struct WindowEntry {
  GtkDesktop* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;   // a toplevel: GTK owns it until destroyed
  GtkWidget* overlay = nullptr;  // the window's child; webviews live inside
  bool always_on_top = false;
  bool ignores_cursor_events = false;
  bool content_protected = false;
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
    g_main_loop_unref(loop_);
  }

  // ---- Loop ----

  void run() override {
    if (queue()->is_closed()) {
      drain_all();
      return;
    }
    g_main_loop_run(loop_);
  }

  void quit() override {
    queue()->close();
    struct Quit {
      std::shared_ptr<detail::MainQueue> queue;
      GMainLoop* loop;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* quit = static_cast<Quit*>(data);
          // Tasks posted before quit() still run; the closed queue takes no more.
          while (quit->queue->run_some(std::numeric_limits<std::size_t>::max())) {
          }
          g_main_loop_quit(quit->loop);
          return G_SOURCE_REMOVE;
        },
        new Quit{queue(), g_main_loop_ref(loop_)},
        [](gpointer data) {
          auto* quit = static_cast<Quit*>(data);
          g_main_loop_unref(quit->loop);
          delete quit;
        });
  }

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    bool timed_out = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(std::clamp<std::int64_t>(timeout.count(), 0, G_MAXINT)),
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    bool finished = done();
    while (!finished && !timed_out) {
      g_main_context_iteration(nullptr, TRUE);
      finished = done();
    }
    if (!timed_out) g_source_remove(timer);
    return finished;
  }

  // ---- Windows ----

  Status create_window(WindowOptions options) override {
    return call_on_main([&]() -> Status {
      if (options.label.empty()) return error("a window needs a label");
      if (windows_.contains(options.label)) {
        return error(fmt::format("a window labelled `{}` already exists", options.label));
      }
      const std::string webview_label =
          options.webview_label.empty() ? options.label : options.webview_label;
      if (!options.url.empty() && find_webview_entry(webview_label) != nullptr) {
        return error(fmt::format("a webview labelled `{}` already exists", webview_label));
      }
      build_window(std::move(options), webview_label);
      return {};
    });
  }

  Status destroy_window(std::string_view label) override {
    return call_on_main([&]() -> Status {
      WindowEntry* entry = find_window_entry(label);
      if (entry == nullptr) return error(window_not_found(label));
      gtk_widget_destroy(entry->window);  // on_window_destroyed forgets it
      return {};
    });
  }

  std::optional<WindowInfo> find_window(std::string_view label) override {
    auto found = call_on_main([&]() -> std::optional<WindowInfo> {
      const WindowEntry* entry = find_window_entry(label);
      if (entry == nullptr) return std::nullopt;
      WindowInfo info;
      info.label = entry->label;
      for (const auto& w : webviews_) {
        if (w->window_label == label) info.webview_labels.push_back(w->label);
      }
      info.visible = gtk_widget_get_visible(entry->window) != FALSE;
      info.always_on_top = entry->always_on_top;
      info.ignores_cursor_events = entry->ignores_cursor_events;
      info.content_protected = entry->content_protected;
      return info;
    });
    return found.has_value() ? std::move(*found) : std::nullopt;
  }

  std::vector<std::string> window_labels() override {
    auto labels = call_on_main([&] { return window_order_; });
    return labels.has_value() ? std::move(*labels) : std::vector<std::string>{};
  }

  Result<PhysicalPosition> outer_position(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Result<PhysicalPosition> {
      const int scale = gtk_widget_get_scale_factor(e.window);
      GdkWindow* gdk = gtk_widget_get_window(e.window);
      if (gdk != nullptr && gtk_widget_get_mapped(e.window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        return PhysicalPosition{frame.x * scale, frame.y * scale};
      }
      int x = 0;
      int y = 0;
      gtk_window_get_position(GTK_WINDOW(e.window), &x, &y);
      return PhysicalPosition{x * scale, y * scale};
    });
  }

  Result<PhysicalPosition> inner_position(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Result<PhysicalPosition> {
      const int scale = gtk_widget_get_scale_factor(e.window);
      GdkWindow* gdk = gtk_widget_get_window(e.window);
      int x = 0;
      int y = 0;
      if (gdk != nullptr && gtk_widget_get_mapped(e.window)) {
        gdk_window_get_origin(gdk, &x, &y);
      } else {
        gtk_window_get_position(GTK_WINDOW(e.window), &x, &y);
      }
      return PhysicalPosition{x * scale, y * scale};
    });
  }

  Result<PhysicalSize> outer_size(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Result<PhysicalSize> {
      const int scale = gtk_widget_get_scale_factor(e.window);
      GdkWindow* gdk = gtk_widget_get_window(e.window);
      int width = 0;
      int height = 0;
      if (gdk != nullptr && gtk_widget_get_mapped(e.window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        width = frame.width;
        height = frame.height;
      } else {
        gtk_window_get_size(GTK_WINDOW(e.window), &width, &height);
      }
      return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                          static_cast<std::uint32_t>(std::max(height, 0) * scale)};
    });
  }

  Result<PhysicalSize> inner_size(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Result<PhysicalSize> {
      const int scale = gtk_widget_get_scale_factor(e.window);
      int width = 0;
      int height = 0;
      gtk_window_get_size(GTK_WINDOW(e.window), &width, &height);
      return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                          static_cast<std::uint32_t>(std::max(height, 0) * scale)};
    });
  }

  Result<double> scale_factor(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Result<double> {
      return static_cast<double>(gtk_widget_get_scale_factor(e.window));
    });
  }

  Status set_position(std::string_view label, LogicalPosition position) override {
    return with_window(label, [position](WindowEntry& e) -> Status {
      gtk_window_move(GTK_WINDOW(e.window), round_logical(position.x), round_logical(position.y));
      return {};
    });
  }

  Status set_position(std::string_view label, PhysicalPosition position) override {
    return with_window(label, [position](WindowEntry& e) -> Status {
      const int scale = gtk_widget_get_scale_factor(e.window);
      gtk_window_move(GTK_WINDOW(e.window), to_logical(position.x, scale),
                      to_logical(position.y, scale));
      return {};
    });
  }

  Status set_size(std::string_view label, LogicalSize size) override {
    return with_window(label, [size](WindowEntry& e) -> Status {
      resize(e, round_logical(size.width), round_logical(size.height));
      return {};
    });
  }

  Status set_size(std::string_view label, PhysicalSize size) override {
    return with_window(label, [size](WindowEntry& e) -> Status {
      const int scale = gtk_widget_get_scale_factor(e.window);
      resize(e, to_logical(size.width, scale), to_logical(size.height, scale));
      return {};
    });
  }

  Status show(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Status {
      gtk_widget_show(e.window);
      return {};
    });
  }

  Status hide(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Status {
      gtk_widget_hide(e.window);
      return {};
    });
  }

  Status set_focus(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Status {
      // Presenting a hidden window would also show it; focus alone must not.
      if (gtk_widget_get_visible(e.window)) gtk_window_present(GTK_WINDOW(e.window));
      return {};
    });
  }

  Status set_always_on_top(std::string_view label, bool on) override {
    return with_window(label, [on](WindowEntry& e) -> Status {
      gtk_window_set_keep_above(GTK_WINDOW(e.window), on ? TRUE : FALSE);
      e.always_on_top = on;
      return {};
    });
  }

  Status set_ignore_cursor_events(std::string_view label, bool ignore) override {
    return with_window(label, [ignore](WindowEntry& e) -> Status {
      apply_input_shape(e.window, ignore);
      e.ignores_cursor_events = ignore;
      return {};
    });
  }

  Status set_skip_taskbar(std::string_view label, bool skip) override {
    return with_window(label, [skip](WindowEntry& e) -> Status {
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(e.window), skip ? TRUE : FALSE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(e.window), skip ? TRUE : FALSE);
      return {};
    });
  }

  Status set_visible_on_all_workspaces(std::string_view label, bool on) override {
    return with_window(label, [on](WindowEntry& e) -> Status {
      if (on) {
        gtk_window_stick(GTK_WINDOW(e.window));
      } else {
        gtk_window_unstick(GTK_WINDOW(e.window));
      }
      return {};
    });
  }

  Status set_accept_focus(std::string_view label, bool accept) override {
    return with_window(label, [accept](WindowEntry& e) -> Status {
      gtk_window_set_accept_focus(GTK_WINDOW(e.window), accept ? TRUE : FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(e.window), accept ? TRUE : FALSE);
      return {};
    });
  }

  Status set_window_kind(std::string_view label, WindowKind kind) override {
    return with_window(label, [kind](WindowEntry& e) -> Status {
      const bool mapped = gtk_widget_get_mapped(e.window) != FALSE;
      if (mapped) gtk_widget_unmap(e.window);
      gtk_window_set_type_hint(GTK_WINDOW(e.window), type_hint(kind));
      if (mapped) gtk_widget_map(e.window);
      return {};
    });
  }

  Status set_content_protected(std::string_view label, bool on) override {
    return with_window(label, [on](WindowEntry& e) -> Status {
      e.content_protected = on;
      return {};
    });
  }

  Result<std::vector<Monitor>> monitors() override {
    return call_on_main([]() -> Result<std::vector<Monitor>> {
      GdkDisplay* display = gdk_display_get_default();
      if (display == nullptr) return error("cannot open the display");
      std::vector<Monitor> monitors;
      const int count = gdk_display_get_n_monitors(display);
      for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor == nullptr) continue;
        const int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle geometry;
        GdkRectangle work_area;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work_area);
        const char* model = gdk_monitor_get_model(monitor);
        monitors.push_back({model == nullptr ? std::string{} : std::string(model),
                            physical_rect(geometry, scale), physical_rect(work_area, scale),
                            static_cast<double>(scale), gdk_monitor_is_primary(monitor) != FALSE});
      }
      detail::mark_primary(monitors);
      return monitors;
    });
  }

  Result<PhysicalPosition> cursor_position() override {
    return call_on_main([]() -> Result<PhysicalPosition> {
      GdkDisplay* display = gdk_display_get_default();
      if (display == nullptr) return error("cannot open the display");
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
      if (pointer == nullptr) return error("no pointer device");
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
      const int scale = monitor == nullptr ? 1 : gdk_monitor_get_scale_factor(monitor);
      return PhysicalPosition{x * scale, y * scale};
    });
  }

  Result<bool> left_button_down() override {
    return call_on_main([]() -> Result<bool> {
      GdkDisplay* display = gdk_display_get_default();
      if (display == nullptr) return error("cannot open the display");
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
      if (pointer == nullptr) return error("no pointer device");
      GdkModifierType mask{};
      gdk_window_get_device_position(
          gdk_screen_get_root_window(gdk_display_get_default_screen(display)), pointer, nullptr,
          nullptr, &mask);
      return (mask & GDK_BUTTON1_MASK) != 0;
    });
  }

  // ---- Webviews ----

  Status add_webview(std::string_view window_label, WebviewOptions options) override {
    return call_on_main([&]() -> Status {
      if (options.label.empty()) return error("a webview needs a label");
      WindowEntry* window = find_window_entry(window_label);
      if (window == nullptr) return error(window_not_found(window_label));
      if (find_webview_entry(options.label) != nullptr) {
        return error(fmt::format("a webview labelled `{}` already exists", options.label));
      }
      WebviewEntry& entry = build_webview(*window, options.label, options.context);
      entry.is_child = true;
      entry.bounds = {round_logical(options.position.x), round_logical(options.position.y),
                      round_logical(options.size.width), round_logical(options.size.height)};
      gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(entry.view));
      gtk_widget_show(GTK_WIDGET(entry.view));
      if (!options.url.empty()) webkit_web_view_load_uri(entry.view, options.url.c_str());
      return {};
    });
  }

  Status close_webview(std::string_view label) override {
    return call_on_main([&]() -> Status {
      WebviewEntry* entry = find_webview_entry(label);
      if (entry == nullptr) return error(webview_not_found(label));
      gtk_widget_destroy(GTK_WIDGET(entry->view));  // on_webview_destroyed forgets it
      return {};
    });
  }

  std::optional<WebviewInfo> find_webview(std::string_view label) override {
    auto found = call_on_main([&]() -> std::optional<WebviewInfo> {
      const WebviewEntry* entry = find_webview_entry(label);
      if (entry == nullptr) return std::nullopt;
      const char* uri = webkit_web_view_get_uri(entry->view);
      return WebviewInfo{entry->label, entry->window_label, entry->context,
                         uri == nullptr ? std::string{} : std::string(uri)};
    });
    return found.has_value() ? std::move(*found) : std::nullopt;
  }

  Status set_webview_bounds(std::string_view label, LogicalPosition position,
                            LogicalSize size) override {
    return call_on_main([&]() -> Status {
      WebviewEntry* entry = find_webview_entry(label);
      if (entry == nullptr) return error(webview_not_found(label));
      if (!entry->is_child) return error("the window's own webview always fills the window");
      entry->bounds = {round_logical(position.x), round_logical(position.y),
                       round_logical(size.width), round_logical(size.height)};
      gtk_widget_queue_resize(GTK_WIDGET(entry->view));
      return {};
    });
  }

  Status evaluate_script(std::string_view webview_label, std::string script,
                         std::function<void(Result<std::string>)> done) override {
    return call_on_main([&]() -> Status {
      WebviewEntry* entry = find_webview_entry(webview_label);
      if (entry == nullptr) return error(webview_not_found(webview_label));
      evaluate(entry->view, script, std::move(done));
      return {};
    });
  }

  // ---- Scheme requests (main thread, from WebKit) ----

  void handle_app_request(WebKitURISchemeRequest* request) {
    BV_CHECK_THREAD(main_thread_);
    const auto path = detail::app_path(webkit_uri_scheme_request_get_uri(request));
    std::optional<Asset> asset;
    if (path && options_.assets) {
      try {
        asset = options_.assets(*path);
      } catch (...) {
        // A source must not throw; the page gets a failed load, the loop goes on.
        logging::write("{} asset source failed for {}", log_tag, *path);
        fail_request(request, "asset source failed");
        return;
      }
    }
    if (!asset) {
      const std::string text = "not found";
      finish_request(request, {404, "text/plain; charset=utf-8", {text.begin(), text.end()}});
      return;
    }
    finish_request(request, {200, std::move(asset->mime_type), std::move(asset->body)},
                   asset->headers);
  }

  void handle_ipc_request(WebKitURISchemeRequest* request) {
    BV_CHECK_THREAD(main_thread_);
    const WebviewEntry* caller =
        find_webview_entry(webkit_uri_scheme_request_get_web_view(request));
    if (caller == nullptr || caller->context != WebContextKind::app) {
      fail_request(request, "unknown caller");
      return;
    }
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const Headers cors{{"Access-Control-Allow-Origin", std::string(app_origin)}};
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && std::string_view(method) == "GET" &&
        detail::ipc_command(uri) == detail::channel_stream_name) {
      open_channel_stream(caller->id, request, cors);
      return;
    }
    if (method == nullptr || std::string_view(method) != "POST") {
      const std::string text = "IPC calls are POST requests";
      finish_request(request, {405, "text/plain; charset=utf-8", {text.begin(), text.end()}}, cors);
      return;
    }
    auto command = detail::ipc_command(uri);
    if (!command) {
      finish_request(request, detail::rejection_response(fmt::format("Command {} not found", uri)),
                     cors);
      return;
    }
    auto held = std::make_shared<RequestRef>(request, queue()->main_thread());
    auto reply = std::make_shared<detail::PendingReply>(
        queue(), [held, cors](std::optional<detail::Response> response) {
          if (response) {
            finish_request(held->get(), std::move(*response), cors);
          } else {
            fail_request(held->get(), "the command ended without an answer");
          }
        });
    dispatch_request({caller->id, caller->label, caller->window_label}, std::move(*command),
                     request_header(request, "Content-Type"), read_body(request), std::move(reply));
  }

  // A page's GET of the channel stream: a body that never ends, into which
  // binary channel messages for that page are written from now on (replacing
  // the stream of an earlier load of the page).
  void open_channel_stream(std::uint64_t webview_id, WebKitURISchemeRequest* request,
                           const Headers& cors) {
    Result<ChannelStream::Opened> opened = ChannelStream::open();
    if (!opened.has_value()) {
      logging::write("[IPC] {}", opened.error());
      fail_request(request, opened.error());
      return;
    }
    GObjectPtr<GInputStream> body(opened->body);
    for (const auto& w : webviews_) {
      if (w->id == webview_id) w->channel_stream = std::move(opened->stream);
    }
    Headers headers = cors;
    headers.emplace_back("Cache-Control", "no-store");
    finish_with_stream(request, body.get(), "application/octet-stream", headers);
  }

  // ---- Signals (main thread, from GTK) ----

  void on_window_destroyed(WindowEntry* entry) {
    BV_CHECK_THREAD(main_thread_);
    const std::string label = entry->label;
    std::erase(window_order_, label);
    const auto it = windows_.find(label);
    if (it != windows_.end()) windows_.erase(it);
    // Not while the Desktop itself is being torn down: the handler may use it.
    if (!shutting_down_) window_event({label, WindowEventKind::destroyed});
  }

  void on_webview_destroyed(WebviewEntry* entry) {
    BV_CHECK_THREAD(main_thread_);
    std::erase_if(webviews_, [entry](const auto& w) { return w.get() == entry; });
  }

  bool child_allocation(GtkWidget* widget, GdkRectangle* allocation) {
    BV_CHECK_THREAD(main_thread_);
    for (const auto& w : webviews_) {
      if (GTK_WIDGET(w->view) == widget && w->is_child) {
        *allocation = w->bounds;
        return true;
      }
    }
    return false;
  }

 protected:
  std::vector<detail::PageRef> app_pages() override {
    BV_CHECK_THREAD(main_thread_);
    std::vector<detail::PageRef> pages;
    for (const auto& w : webviews_) {
      if (w->context == WebContextKind::app) pages.push_back({w->id, w->label, w->window_label});
    }
    return pages;
  }

  void deliver_to_page(std::uint64_t webview_id, const detail::PageMessage& message) override {
    BV_CHECK_THREAD(main_thread_);
    for (const auto& w : webviews_) {
      if (w->id != webview_id) continue;
      // Binary channel messages take the page's stream while it takes frames.
      if (message.kind == detail::PageMessage::Kind::channel && message.data_kind == "bytes" &&
          w->channel_stream &&
          w->channel_stream->write(message.channel, message.index, message.bytes)) {
        return;
      }
      evaluate(w->view, message.script(), {});
      return;
    }
  }

 private:
  GObjectPtr<WebKitWebContext> make_context(const std::filesystem::path& data_dir) {
    GObjectPtr<WebKitWebsiteDataManager> manager;
    if (data_dir.empty()) {
      manager.reset(webkit_website_data_manager_new_ephemeral());
    } else {
      const std::string data = (data_dir / "data").string();
      const std::string cache = (data_dir / "cache").string();
      manager.reset(webkit_website_data_manager_new(
          "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    }
    return GObjectPtr<WebKitWebContext>(
        webkit_web_context_new_with_website_data_manager(manager.get()));
  }

  void register_app_schemes() {
    app_target_ = new SchemeTarget{this};
    // Both handlers share one target; the second registration frees it with
    // the context.
    const std::string asset_scheme(app_scheme);
    webkit_web_context_register_uri_scheme(
        app_context_.get(), asset_scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
          auto* target = static_cast<SchemeTarget*>(data);
          if (target->desktop == nullptr) return fail_request(request, "shutting down");
          target->desktop->handle_app_request(request);
        },
        app_target_, nullptr);
    webkit_web_context_register_uri_scheme(
        app_context_.get(), "ipc",
        [](WebKitURISchemeRequest* request, gpointer data) {
          auto* target = static_cast<SchemeTarget*>(data);
          if (target->desktop == nullptr) return fail_request(request, "shutting down");
          target->desktop->handle_ipc_request(request);
        },
        app_target_, [](gpointer data) { delete static_cast<SchemeTarget*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(app_context_.get());
    for (const char* scheme : {asset_scheme.c_str(), "ipc"}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    for (const auto& [name, handler] : options_.schemes) {
      auto* target = new ExtraSchemeTarget{this, handler};
      extra_targets_.push_back(target);
      webkit_web_context_register_uri_scheme(
          app_context_.get(), name.c_str(),
          [](WebKitURISchemeRequest* request, gpointer data) {
            auto* t = static_cast<ExtraSchemeTarget*>(data);
            if (t->desktop == nullptr) return fail_request(request, "shutting down");
            t->desktop->handle_extra_request(request, t->handler);
          },
          target, [](gpointer data) { delete static_cast<ExtraSchemeTarget*>(data); });
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
  }

  void handle_extra_request(WebKitURISchemeRequest* request, const SchemeHandler& handler) {
    const WebviewEntry* caller =
        find_webview_entry(webkit_uri_scheme_request_get_web_view(request));
    if (caller == nullptr || caller->context != WebContextKind::app) {
      fail_request(request, "unknown caller");
      return;
    }
    SchemeRequest in;
    in.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    in.method = method == nullptr ? "GET" : method;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, headers);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&it, &name, &value))
        in.headers.emplace_back(name, value);
    }
    in.webview_label = caller->label;
    auto responder = std::make_shared<GtkSchemeResponder>(
        std::make_shared<RequestRef>(request, queue()->main_thread()), queue());
    try {
      handler(std::move(in), std::move(responder));
    } catch (...) {
      // A handler must not throw; the dropped responder answers 500.
      logging::write("{} scheme handler failed", log_tag);
    }
  }

  void build_window(WindowOptions options, const std::string& webview_label) {
    BV_CHECK_THREAD(main_thread_);
    auto owned = std::make_unique<WindowEntry>();
    WindowEntry& entry = *owned;
    entry.owner = this;
    entry.label = options.label;
    entry.always_on_top = options.always_on_top;
    entry.content_protected = options.content_protected;

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    entry.window = GTK_WIDGET(window);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, round_logical(options.inner_size.width),
                                round_logical(options.inner_size.height));
    gtk_window_set_resizable(window, options.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, options.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(window, options.always_on_top ? TRUE : FALSE);
    if (options.visible_on_all_workspaces) gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(window, options.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, options.focus && options.accept_focus ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, options.accept_focus ? TRUE : FALSE);
    gtk_window_set_type_hint(window, type_hint(options.kind));
    if (options.min_inner_size) {
      GdkGeometry hints{};
      hints.min_width = round_logical(options.min_inner_size->width);
      hints.min_height = round_logical(options.min_inner_size->height);
      gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (options.position) {
      gtk_window_move(window, round_logical(options.position->x),
                      round_logical(options.position->y));
    }
    if (options.transparent) {
      GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(entry.window));
      if (visual != nullptr) gtk_widget_set_visual(entry.window, visual);
      gtk_widget_set_app_paintable(entry.window, TRUE);
    }

    entry.overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), entry.overlay);
    if (!options.resizable) {
      // A window that cannot be resized takes its size from its content.
      gtk_widget_set_size_request(entry.overlay, round_logical(options.inner_size.width),
                                  round_logical(options.inner_size.height));
    }
    g_signal_connect(entry.overlay, "get-child-position",
                     G_CALLBACK(+[](GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation,
                                    gpointer data) -> gboolean {
                       auto* e = static_cast<WindowEntry*>(data);
                       return e->owner->child_allocation(widget, allocation) ? TRUE : FALSE;
                     }),
                     &entry);
    g_signal_connect(entry.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* e = static_cast<WindowEntry*>(data);
                       e->owner->on_window_destroyed(e);
                     }),
                     &entry);
    g_signal_connect(
        entry.window, "delete-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
          auto* e = static_cast<WindowEntry*>(data);
          return e->owner->window_event(WindowEvent(e->label, WindowEventKind::close_requested))
                     ? TRUE
                     : FALSE;
        }),
        &entry);
    g_signal_connect(entry.window, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       auto* e = static_cast<WindowEntry*>(data);
                       e->owner->window_event(WindowEvent(e->label, WindowEventKind::focused));
                       return FALSE;
                     }),
                     &entry);
    g_signal_connect(entry.window, "focus-out-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       auto* e = static_cast<WindowEntry*>(data);
                       e->owner->window_event(WindowEvent(e->label, WindowEventKind::unfocused));
                       return FALSE;
                     }),
                     &entry);
    windows_.emplace(entry.label, std::move(owned));
    window_order_.push_back(entry.label);

    if (!options.url.empty()) {
      WebviewEntry& view = build_webview(entry, webview_label, options.context);
      if (options.background_color) {
        const GdkRGBA colour = gdk_rgba(*options.background_color);
        webkit_web_view_set_background_color(view.view, &colour);
      } else if (options.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view.view, &clear);
      }
      gtk_container_add(GTK_CONTAINER(entry.overlay), GTK_WIDGET(view.view));
      webkit_web_view_load_uri(view.view, options.url.c_str());
    }
    gtk_widget_show_all(entry.overlay);
    if (options.visible) gtk_widget_show(entry.window);
  }

  WebviewEntry& build_webview(WindowEntry& window, const std::string& label,
                              WebContextKind context) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (context == WebContextKind::app) {
      const std::string source = detail::bridge_script(label, options_.platform);
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content.get(), script);
      webkit_user_script_unref(script);
    }
    WebKitWebContext* web_context =
        context == WebContextKind::app ? app_context_.get() : browser_context_.get();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content.get(), nullptr));
    if (context == WebContextKind::app) {
      // The interface is flat text and forms: it gains nothing from compositing
      // layers, while composited mode renders a whole frame after every script the
      // layer runs in the page (each event and channel message) — on a software
      // GL stack that alone costs more CPU than the messages themselves.
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    auto owned = std::make_unique<WebviewEntry>();
    WebviewEntry& entry = *owned;
    entry.owner = this;
    entry.id = next_webview_id();
    entry.label = label;
    entry.window_label = window.label;
    entry.context = context;
    entry.view = view;
    webviews_.push_back(std::move(owned));

    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* e = static_cast<WebviewEntry*>(data);
                       e->owner->on_webview_destroyed(e);
                     }),
                     &entry);
    if (context == WebContextKind::app) {
      g_signal_connect(view, "decide-policy", G_CALLBACK(&on_app_decide_policy), &entry);
      g_signal_connect(view, "create", G_CALLBACK(&on_app_create), &entry);
    }
    return entry;
  }

  // App pages stay on the app origin: a navigation anywhere else (a link, a
  // script setting location, a form) is refused, as is every new-window request.
  static gboolean on_app_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
    auto* entry = static_cast<WebviewEntry*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string target = request_uri(action);
    // about:blank and about:srcdoc are the empty documents of frames.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (detail::is_app_url(target) || target.starts_with("about:"))) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    entry->owner->refused(*entry, target);
    return TRUE;
  }

  // window.open() from an app page gets nothing.
  static GtkWidget* on_app_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* entry = static_cast<WebviewEntry*>(data);
    entry->owner->refused(*entry, request_uri(action));
    return nullptr;
  }

  static std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
    return uri == nullptr ? std::string{} : std::string(uri);
  }

  void refused(const WebviewEntry& entry, std::string_view url) {
    logging::write("{} refused navigation of webview {} to {}", log_tag, entry.label, url);
    if (options_.refused_navigation) options_.refused_navigation(entry.label, url);
  }

  static GdkWindowTypeHint type_hint(WindowKind kind) {
    switch (kind) {
      case WindowKind::utility:
        return GDK_WINDOW_TYPE_HINT_UTILITY;
      case WindowKind::dock:
        return GDK_WINDOW_TYPE_HINT_DOCK;
      case WindowKind::normal:
        break;
    }
    return GDK_WINDOW_TYPE_HINT_NORMAL;
  }

  static GdkRGBA gdk_rgba(const Rgba& c) {
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  }

  static void resize(WindowEntry& e, int width, int height) {
    if (!gtk_window_get_resizable(GTK_WINDOW(e.window))) {
      gtk_widget_set_size_request(e.overlay, width, height);
      // GTK keeps a fixed-size window at least as large as its default size, so
      // the default moves too, or the window could never shrink.
      gtk_window_set_default_size(GTK_WINDOW(e.window), std::max(width, 1), std::max(height, 1));
    }
    gtk_window_resize(GTK_WINDOW(e.window), std::max(width, 1), std::max(height, 1));
  }

  static void apply_input_shape(GtkWidget* window, bool ignore) {
    if (!ignore) {
      gtk_widget_input_shape_combine_region(window, nullptr);
      return;
    }
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, empty);
    cairo_region_destroy(empty);
  }

  static void evaluate(WebKitWebView* view, const std::string& script,
                       std::function<void(Result<std::string>)> done) {
    if (!done) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      return;
    }
    auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Result<std::string>)>> finish(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          GError* raw_error = nullptr;
          GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
              WEBKIT_WEB_VIEW(source), result, &raw_error));
          GErrorPtr failure(raw_error);
          if (failure) return (*finish)(error(failure->message));
          if (!value || jsc_value_is_undefined(value.get())) return (*finish)(std::string("null"));
          GCharPtr json(jsc_value_to_json(value.get(), 0));
          (*finish)(json ? std::string(json.get()) : std::string("null"));
        },
        callback);
  }

  template <class F>
  auto with_window(std::string_view label, F body) -> decltype(body(std::declval<WindowEntry&>())) {
    return call_on_main([&]() -> decltype(body(std::declval<WindowEntry&>())) {
      WindowEntry* entry = find_window_entry(label);
      if (entry == nullptr) return error(window_not_found(label));
      return body(*entry);
    });
  }

  WindowEntry* find_window_entry(std::string_view label) {
    BV_CHECK_THREAD(main_thread_);
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  WebviewEntry* find_webview_entry(std::string_view label) {
    BV_CHECK_THREAD(main_thread_);
    for (const auto& w : webviews_) {
      if (w->label == label) return w.get();
    }
    return nullptr;
  }

  WebviewEntry* find_webview_entry(WebKitWebView* view) {
    BV_CHECK_THREAD(main_thread_);
    for (const auto& w : webviews_) {
      if (w->view == view) return w.get();
    }
    return nullptr;
  }

  void drain_all() {
    while (queue()->run_some(std::numeric_limits<std::size_t>::max())) {
    }
  }

  const Options options_;
  const std::shared_ptr<Waker> waker_;
  GMainLoop* loop_;
  GObjectPtr<WebKitWebContext> app_context_;
  GObjectPtr<WebKitWebContext> browser_context_;
  SchemeTarget* app_target_ = nullptr;             // freed by the app context
  std::vector<ExtraSchemeTarget*> extra_targets_;  // freed by the app context
  bool shutting_down_ = false;
  // The thread that created the desktop: its main thread. What follows is touched
  // there only, which the accessors above check in debug builds.
  [[no_unique_address]] core::ThreadChecker main_thread_;
  // Main thread only.
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::vector<std::string> window_order_;
  std::vector<std::unique_ptr<WebviewEntry>> webviews_;  // in creation order
};

}  // namespace

Result<std::unique_ptr<Desktop>> create(Options options) {
  BV_TRY(start_gtk());
  return std::unique_ptr<Desktop>(
      std::make_unique<GtkDesktop>(std::move(options), std::make_shared<Waker>()));
}

}  // namespace platform::desktop::gtk
