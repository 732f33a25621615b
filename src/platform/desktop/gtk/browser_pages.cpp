// Browser pages: what their owner hears of them (title, loads) and decides for
// them (navigations, new windows, pop-ups built from the engine's own view), and
// what they are never given (device permissions, downloads).
#include "platform/desktop/gtk/gtk_desktop_impl.h"

namespace platform::desktop::gtk::impl {

namespace {

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri == nullptr ? std::string{} : std::string(uri);
}

using NamedGeometryPtr = std::shared_ptr<NamedGeometry>;

// Keeps what the page named of a new window's geometry. WebKit applies the window
// features a page named (size, position) to the new view's window properties
// right after the "create" handler returns, in the same dispatch, starting from an
// empty rectangle; its own frame for the window, with defaults for whatever the
// page left out (the opener's size), only arrives later from the page's process.
// So the geometry set before the next main-loop turn is what the page asked for,
// and a window.open() that named no size is told apart from one that did.
void watch_named_geometry(WebKitWebView* view, const NamedGeometryPtr& named) {
  g_signal_connect_data(
      webkit_web_view_get_window_properties(view), "notify::geometry",
      G_CALLBACK(+[](GObject* source, GParamSpec*, gpointer data) {
        NamedGeometry& n = **static_cast<NamedGeometryPtr*>(data);
        if (n.closed) return;
        webkit_window_properties_get_geometry(WEBKIT_WINDOW_PROPERTIES(source), &n.rect);
      }),
      new NamedGeometryPtr(named),
      +[](gpointer data, GClosure*) { delete static_cast<NamedGeometryPtr*>(data); },
      GConnectFlags{});
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<NamedGeometryPtr*>(data))->closed = true;
        return G_SOURCE_REMOVE;
      },
      new NamedGeometryPtr(named),
      [](gpointer data) { delete static_cast<NamedGeometryPtr*>(data); });
}

}  // namespace

void GtkDesktop::connect_browser_page(WebviewEntry& entry) {
  WebKitWebView* view = entry.view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_browser_decide_policy), &entry);
  g_signal_connect(view, "create", G_CALLBACK(&on_browser_create), &entry);
  g_signal_connect(view, "notify::title",
                   G_CALLBACK(+[](GObject* source, GParamSpec*, gpointer data) {
                     auto* e = static_cast<WebviewEntry*>(data);
                     if (!e->browser.on_title) return;
                     const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(source));
                     e->browser.on_title(title == nullptr ? std::string_view{} : title);
                   }),
                   &entry);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* source, WebKitLoadEvent event, gpointer data) {
                     auto* e = static_cast<WebviewEntry*>(data);
                     if (!e->browser.on_load) return;
                     if (event == WEBKIT_LOAD_STARTED) {
                       e->browser.on_load(PageLoad::started, view_uri(source));
                     } else if (event == WEBKIT_LOAD_FINISHED) {
                       e->browser.on_load(PageLoad::finished, view_uri(source));
                     }
                   }),
                   &entry);
  // A web page gets no microphone, camera, location or notifications here.
  g_signal_connect(
      view, "permission-request",
      G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
        webkit_permission_request_deny(request);
        return TRUE;
      }),
      nullptr);
  // window.close() in a page that has a window of its own (a pop-up) closes it.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* e = static_cast<WebviewEntry*>(data);
                     if (e->is_child) return;
                     GtkDesktop* owner = e->owner;
                     const std::string window = e->window_label;
                     owner->queue()->post([owner, window] {
                       if (WindowEntry* w = owner->find_window_entry(window)) {
                         gtk_widget_destroy(w->window);
                       }
                     });
                   }),
                   &entry);
}

gboolean GtkDesktop::on_browser_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer data) {
  auto* entry = static_cast<WebviewEntry*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string target = request_uri(action);
  if (entry->browser.allow && !entry->browser.allow(target)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* GtkDesktop::on_browser_create(WebKitWebView* view, WebKitNavigationAction* action,
                                         gpointer data) {
  auto* entry = static_cast<WebviewEntry*>(data);
  if (!entry->browser.on_new_window) return nullptr;
  const std::string url = request_uri(action);
  if (entry->browser.allow && !entry->browser.allow(url)) return nullptr;
  // The engine wants the new view now, but the size the page asked for is known
  // only once it is ready to show; until then the view stays out of any window.
  auto* related = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(view));
  g_object_ref_sink(related);
  auto pending = std::make_unique<PendingPopup>();
  pending->owner = entry->owner;
  pending->view = related;
  pending->url = url;
  pending->decide = entry->browser.on_new_window;
  watch_named_geometry(related, pending->named);
  g_signal_connect(related, "ready-to-show", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     auto* p = static_cast<PendingPopup*>(d);
                     p->owner->on_popup_ready(p);
                   }),
                   pending.get());
  entry->owner->pending_popups_.push_back(std::move(pending));
  return GTK_WIDGET(related);
}

void GtkDesktop::on_popup_ready(PendingPopup* pending) {
  BV_CHECK_THREAD(main_thread_);
  const auto it = std::find_if(pending_popups_.begin(), pending_popups_.end(),
                               [pending](const auto& p) { return p.get() == pending; });
  if (it == pending_popups_.end()) return;
  std::unique_ptr<PendingPopup> popup = std::move(*it);
  pending_popups_.erase(it);
  WebKitWebView* view = popup->view;
  g_signal_handlers_disconnect_by_data(view, popup.get());

  NewWindowRequest request{popup->url, std::nullopt, std::nullopt};
  const GdkRectangle named = popup->named->rect;
  if (named.width > 0 || named.height > 0) {
    // The engine's frame: the named size, with what the page left out filled in
    // and kept on the screen.
    GdkRectangle geometry{0, 0, 0, 0};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    request.size =
        LogicalSize{static_cast<double>(geometry.width), static_cast<double>(geometry.height)};
    if (named.x != 0 || named.y != 0) {
      request.position =
          LogicalPosition{static_cast<double>(geometry.x), static_cast<double>(geometry.y)};
    }
  }
  NewWindowAnswer answer = popup->decide ? popup->decide(request) : NewWindowAnswer{};
  auto drop = [view] {
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
  };
  if (!answer.popup) return drop();

  WindowOptions options = std::move(*answer.popup);
  options.url.clear();
  options.webview_label.clear();
  options.context = WebContextKind::browser;
  std::optional<std::string> failure;
  if (options.label.empty()) {
    failure = "a window needs a label";
  } else if (windows_.contains(options.label)) {
    failure = fmt::format("a window labelled `{}` already exists", options.label);
  } else if (find_webview_entry(options.label) != nullptr) {
    failure = fmt::format("a webview labelled `{}` already exists", options.label);
  } else if (!options.parent.empty() && find_window_entry(options.parent) == nullptr) {
    failure = window_not_found(options.parent);
  }
  if (failure) {
    drop();
    if (answer.on_failed) answer.on_failed(*failure);
    return;
  }
  const std::string label = options.label;
  build_window(std::move(options), label, view, std::move(answer.hooks));
  g_object_unref(view);  // the window holds it now
}

}  // namespace platform::desktop::gtk::impl
