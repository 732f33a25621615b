#include <string_view>

#include "platform/desktop/gtk/gtk_desktop_impl.h"

namespace platform::desktop::gtk::impl {

void GtkDesktop::on_window_destroyed(WindowEntry* entry) {
  BV_CHECK_THREAD(main_thread_);
  const std::string label = entry->label;
  std::erase(window_order_, label);
  const auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
  // Not while the Desktop itself is being torn down: the handler may use it.
  if (!shutting_down_) window_event({label, WindowEventKind::destroyed});
}

void GtkDesktop::on_webview_destroyed(WebviewEntry* entry) {
  BV_CHECK_THREAD(main_thread_);
  if (entry->ipc_message_handler != 0) {
    g_signal_handler_disconnect(webkit_web_view_get_user_content_manager(entry->view),
                                entry->ipc_message_handler);
  }
  entry->file_drop.reset();  // while the view it watches is still there
  page_gone(entry->id);
  streams_->put(entry->id, nullptr);
  std::erase_if(webviews_, [entry](const auto& w) { return w.get() == entry; });
}

void GtkDesktop::tell_file_drop(const std::string& webview_label, const detail::FileDrop& drop) {
  BV_CHECK_THREAD(main_thread_);
  const Status told = emit_to(webview_label, file_drop_event, detail::file_drop_payload(drop));
  if (!told.has_value()) {
    logging::write("{} {} not told to {}: {}", log_tag, file_drop_event, webview_label,
                   told.error());
  }
}

void GtkDesktop::on_window_geometry(WindowEntry& entry) {
  BV_CHECK_THREAD(main_thread_);
  const std::string label = entry.label;
  const int scale = gtk_widget_get_scale_factor(entry.window);
  GdkRectangle now{0, 0, 0, 0};
  gtk_window_get_position(GTK_WINDOW(entry.window), &now.x, &now.y);
  gtk_window_get_size(GTK_WINDOW(entry.window), &now.width, &now.height);
  if (entry.placing) {
    // Before the map the report may name the new place while the window manager has
    // yet to frame the window, and after it the frame may lag the report (reads would
    // give the frame's place): mapped, both must be there.
    GdkRectangle frame{now.x, now.y, 0, 0};
    GdkWindow* gdk = gtk_widget_get_window(entry.window);
    if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
    const GdkPoint at = *entry.placing;
    if (!entry.placing_mapped || now.x != at.x || now.y != at.y || frame.x != at.x ||
        frame.y != at.y) {
      return;  // on its way
    }
    entry.placing.reset();
    remove_timer(entry.placing_timer);
  }
  fix_size_if_restored(entry);
  const std::optional<GdkRectangle> before = std::exchange(entry.last_geometry, now);
  const int scale_before = std::exchange(entry.last_scale, scale);
  // The watchers may destroy the window: nothing of `entry` is read after them.
  const bool moved = !before || before->x != now.x || before->y != now.y;
  const bool resized = !before || before->width != now.width || before->height != now.height;
  const bool rescaled = scale_before != 0 && scale_before != scale;
  if (moved) window_changed(label, WindowChange::moved);
  if (resized) window_changed(label, WindowChange::resized);
  if (rescaled) window_changed(label, WindowChange::scale_changed);
}

void GtkDesktop::start_placing(WindowEntry& entry, GdkPoint at) {
  entry.placing = at;
  entry.placing_mapped = false;
  remove_timer(entry.placing_timer);
  // The window manager may put the window elsewhere (clamped to a screen, say): once
  // the time is up, reads and reports give what the window says again.
  entry.placing_timer = g_timeout_add(
      placing_limit_ms,
      +[](gpointer data) -> gboolean {
        auto* e = static_cast<WindowEntry*>(data);
        e->placing_timer = 0;
        e->placing.reset();
        e->owner->on_window_geometry(*e);
        return G_SOURCE_REMOVE;
      },
      &entry);
}

bool GtkDesktop::keep_asked_size(WindowEntry& entry, int width, int height) {
  if (!entry.asked_size) return true;
  if (std::pair{width, height} == *entry.asked_size) {
    entry.asked_shown = true;
    remove_timer(entry.settle_timer);
    remove_timer(entry.return_timer);
    return true;
  }
  if (entry.return_timer != 0) return false;  // on its way back
  if (entry.asked_shown) {
    ask_size_again(entry, width, height);
    return entry.return_timer == 0;
  }
  // Still at the size asked before: normal for the first report after a resize, a
  // resize granted at that size if it lasts.
  if (entry.asked_before && std::pair{width, height} == *entry.asked_before &&
      entry.settle_timer == 0) {
    entry.settle_timer = g_timeout_add(
        size_settle_ms,
        +[](gpointer data) -> gboolean {
          auto* e = static_cast<WindowEntry*>(data);
          e->settle_timer = 0;
          GdkWindow* gdk = gtk_widget_get_window(e->window);
          if (gdk != nullptr && !e->asked_shown && e->asked_before &&
              std::pair{gdk_window_get_width(gdk), gdk_window_get_height(gdk)} ==
                  *e->asked_before) {
            ask_size_again(*e, e->asked_before->first, e->asked_before->second);
          }
          return G_SOURCE_REMOVE;
        },
        &entry);
  }
  return true;
}

void GtkDesktop::ask_size_again(WindowEntry& entry, int width, int height) {
  GdkWindow* gdk = gtk_widget_get_window(entry.window);
  // Maximized or full screen, the window manager's size is the one.
  if (entry.asked_again >= size_asks_again || gdk == nullptr ||
      (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) !=
          0) {
    return;
  }
  const auto [asked_width, asked_height] = *entry.asked_size;
  ++entry.asked_again;
  entry.asked_shown = false;
  logging::write("{} window `{}` shows {}x{}, not the {}x{} asked for: asking again", log_tag,
                 entry.label, width, height, asked_width, asked_height);
  // The hints GTK gives a fixed-size window, then the size: a window manager that kept
  // the hints of an earlier resize reads these.
  GdkGeometry hints{};
  hints.min_width = hints.max_width = asked_width;
  hints.min_height = hints.max_height = asked_height;
  hints.win_gravity = gtk_window_get_gravity(GTK_WINDOW(entry.window));
  gdk_window_set_geometry_hints(
      gdk, &hints,
      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_BASE_SIZE |
                                  GDK_HINT_WIN_GRAVITY));
  gdk_window_resize(gdk, asked_width, asked_height);
  entry.return_timer = g_timeout_add(
      size_return_limit_ms,
      +[](gpointer data) -> gboolean {
        auto* e = static_cast<WindowEntry*>(data);
        e->return_timer = 0;
        e->owner->on_window_geometry(*e);  // what the window shows now
        return G_SOURCE_REMOVE;
      },
      &entry);
}

void GtkDesktop::forget_asked_size(WindowEntry& entry) {
  entry.asked_size.reset();
  entry.asked_before.reset();
  entry.asked_shown = false;
  entry.asked_again = 0;
  remove_timer(entry.settle_timer);
  remove_timer(entry.return_timer);
}

bool GtkDesktop::child_allocation(GtkWidget* widget, GdkRectangle* allocation) {
  BV_CHECK_THREAD(main_thread_);
  for (const auto& w : webviews_) {
    if (GTK_WIDGET(w->view) == widget && w->is_child) {
      *allocation = w->bounds;
      return true;
    }
  }
  return false;
}

namespace {

void keep_timers_when_hidden(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) ==
        "HiddenPageDOMTimerThrottling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebviewEntry& GtkDesktop::build_webview(WindowEntry& window, const std::string& label,
                                        WebContextKind context, BrowserPageHooks hooks,
                                        WebKitWebView* existing) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  if (context == WebContextKind::browser && !hooks.user_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(hooks.user_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  if (context == WebContextKind::app) {
    const std::string source =
        detail::bridge_script(label, options_.platform, options_.scheme_origins);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  WebKitWebContext* web_context =
      context == WebContextKind::app ? app_context_.get() : browser_context_.get();
  if (context == WebContextKind::browser) browser_context_used_ = true;
  // A pop-up's view shares its opener's context, settings and scripts.
  auto* view = existing != nullptr
                   ? existing
                   : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                  "user-content-manager", content.get(), nullptr));
  if (context == WebContextKind::app) {
    // The interface is flat text and forms: it gains nothing from compositing
    // layers, while composited mode renders a whole frame after every script the
    // layer runs in the page (each event and channel message) — on a software
    // GL stack that alone costs more CPU than the messages themselves.
    //
    // A see-through window is the exception. Without compositing, WebKitGTK 2.50
    // blends each repainted rectangle over the view's previous pixels (its Skia
    // backing store drops the copy operator), so where the page turns pixels
    // transparent the old ones stay: a moved or docked bar, a closed menu or a
    // faded tooltip leave a copy of themselves, and half-transparent parts grow
    // more opaque with every repaint. A composited frame replaces the last one. On a
    // software GL stack that costs the assist bar's page 5 to 10 % of a core during
    // a meeting, and its first frame after the app starts comes about 2.5 s later (the GL
    // programs are compiled then).
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(
        settings, window.see_through ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                     : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A hidden page's timers are otherwise slowed to about one a second, and the
    // live meeting paces its audio with 32 ms timers in a window that is hidden
    // most of the time.
    keep_timers_when_hidden(settings);
  }

  auto owned = std::make_unique<WebviewEntry>();
  WebviewEntry& entry = *owned;
  entry.owner = this;
  entry.id = next_webview_id();
  entry.label = label;
  entry.window_label = window.label;
  entry.context = context;
  entry.view = view;
  entry.browser = std::move(hooks);
  webviews_.push_back(std::move(owned));

  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* e = static_cast<WebviewEntry*>(data);
                     e->owner->on_webview_destroyed(e);
                   }),
                   &entry);
  if (context == WebContextKind::browser) connect_browser_page(entry);
  if (context == WebContextKind::app) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_app_decide_policy), &entry);
    g_signal_connect(view, "create", G_CALLBACK(&on_app_create), &entry);
    // A new document listens to no event until its bridge says so; what the one
    // before it listened to no longer reaches the view.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event != WEBKIT_LOAD_COMMITTED) return;
                       auto* e = static_cast<WebviewEntry*>(data);
                       e->owner->page_loaded(e->id);
                     }),
                     &entry);
    if (window.drag_drop_enabled) {
      entry.file_drop = std::make_unique<FileDropWatch>(
          GTK_WIDGET(view),
          [this, label](const detail::FileDrop& drop) { tell_file_drop(label, drop); });
    }
    const std::string handler(detail::ipc_message_handler);
    if (webkit_user_content_manager_register_script_message_handler_with_reply(
            content.get(), handler.c_str(), nullptr)) {
      const std::string signal = "script-message-with-reply-received::" + handler;
      entry.ipc_message_handler = g_signal_connect(
          content.get(), signal.c_str(),
          G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            auto* e = static_cast<WebviewEntry*>(data);
            e->owner->handle_ipc_message(*e, message, reply);
            return TRUE;
          }),
          &entry);
    }
  }
  return entry;
}

}  // namespace platform::desktop::gtk::impl
