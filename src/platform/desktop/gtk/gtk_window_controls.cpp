// What a page's own title bar asks of the window manager: whether the window may be
// resized and maximized, minimize and maximize, move and resize drags that begin at a
// press the page heard, and the window's background.
#include "platform/desktop/gtk/gtk_desktop_impl.h"

namespace platform::desktop::gtk::impl {

namespace {

// Every function but maximizing, named one by one: window managers read the
// "all but these" form of the hint differently, or not at all. Some (openbox) keep
// offering to maximize whatever the hint says.
constexpr auto all_but_maximize = static_cast<GdkWMFunction>(GDK_FUNC_RESIZE | GDK_FUNC_MOVE |
                                                             GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE);

void tell_functions(const WindowEntry& e) {
  GdkWindow* gdk = gtk_widget_get_window(e.window);
  if (gdk == nullptr) return;  // told once it is realized
  gdk_window_set_functions(gdk, e.maximizable ? GDK_FUNC_ALL : all_but_maximize);
}

bool shown_maximized(const WindowEntry& e) {
  GdkWindow* gdk = gtk_widget_get_window(e.window);
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

GdkWindowEdge gdk_edge(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::north:
      return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::east:
      return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case WindowEdge::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case WindowEdge::west:
      return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::north_west:
      break;
  }
  return GDK_WINDOW_EDGE_NORTH_WEST;
}

// Where the pointer is on the screen while its primary button is held; none when
// the button is up. A drag handed to the window manager without the button held
// would follow the pointer until the next click.
Result<std::optional<GdkPoint>> held_pointer(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  if (pointer == nullptr) return error("no pointer device");
  GdkPoint at{0, 0};
  GdkModifierType mask{};
  gdk_window_get_device_position(
      gdk_screen_get_root_window(gdk_display_get_default_screen(display)), pointer, &at.x, &at.y,
      &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return std::optional<GdkPoint>{};
  return std::optional<GdkPoint>{at};
}

// Tells every web view under `widget` that the primary button went up at `at` (root
// coordinates). A drag handed to the window manager takes the pointer away before the
// release: the engine would otherwise still hold the button down and take the next
// press for a move with the button held, so no press and no click would reach the page
// until another release came.
void tell_release(GtkWidget* widget, GdkPoint at) {
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer point) {
          tell_release(child, *static_cast<GdkPoint*>(point));
        },
        &at);
  }
  if (!WEBKIT_IS_WEB_VIEW(widget)) return;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  if (gdk == nullptr || pointer == nullptr) return;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gdk, &origin_x, &origin_y);
  GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
  release->button.window = GDK_WINDOW(g_object_ref(gdk));
  release->button.send_event = TRUE;
  release->button.time = GDK_CURRENT_TIME;
  release->button.x = at.x - origin_x;
  release->button.y = at.y - origin_y;
  release->button.x_root = at.x;
  release->button.y_root = at.y;
  release->button.state = GDK_BUTTON1_MASK;
  release->button.button = GDK_BUTTON_PRIMARY;
  gdk_event_set_device(release, pointer);
  gtk_widget_event(widget, release);
  gdk_event_free(release);
}

}  // namespace

void GtkDesktop::on_window_realized(WindowEntry& entry) {
  if (!entry.maximizable) tell_functions(entry);
}

void GtkDesktop::on_window_state(WindowEntry& entry) {
  BV_CHECK_THREAD(main_thread_);
  fix_size_if_restored(entry);
}

// Window managers differ in what they send first when they give a maximized window
// back its size: the new size or the new state. Both signals ask, and the window is
// fixed once both have come.
void GtkDesktop::fix_size_if_restored(WindowEntry& e) {
  if (!e.fix_size_when_restored || shown_maximized(e)) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(e.window), &width, &height);
  if (std::pair{width, height} == e.maximized_size) return;
  e.fix_size_when_restored = false;
  fix_size(e);
}

void GtkDesktop::fix_size(WindowEntry& e) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(e.window), &width, &height);
  // As for a window built fixed (build_window): it takes its size from its content.
  gtk_widget_set_size_request(e.overlay, width, height);
  gtk_window_set_default_size(GTK_WINDOW(e.window), std::max(width, 1), std::max(height, 1));
  gtk_window_set_resizable(GTK_WINDOW(e.window), FALSE);
  forget_asked_size(e);
}

void GtkDesktop::apply_background(WindowEntry& e, const Rgba& color) {
  BV_CHECK_THREAD(main_thread_);
  // The window's own background shows where no webview covers it.
  const std::string css = fmt::format("window {{ background-color: rgba({},{},{},{:.3f}); }}",
                                      color.r, color.g, color.b, color.a / 255.0);
  if (!e.background) {
    e.background.reset(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(e.window),
                                   GTK_STYLE_PROVIDER(e.background.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(e.background.get(), css.c_str(), -1, nullptr);
  const GdkRGBA colour = gdk_rgba(color);
  for (const auto& w : webviews_) {
    if (w->window_label == e.label && !w->is_child) {
      webkit_web_view_set_background_color(w->view, &colour);
    }
  }
}

Status GtkDesktop::set_resizable(std::string_view label, bool resizable) {
  return with_window(label, [resizable](WindowEntry& e) -> Status {
    e.resizable = resizable;
    e.fix_size_when_restored = false;
    if (resizable) {
      forget_asked_size(e);
      gtk_widget_set_size_request(e.overlay, -1, -1);
      gtk_window_set_resizable(GTK_WINDOW(e.window), TRUE);
    } else if (shown_maximized(e)) {
      e.fix_size_when_restored = true;
      gtk_window_get_size(GTK_WINDOW(e.window), &e.maximized_size.first, &e.maximized_size.second);
    } else if (gtk_window_get_resizable(GTK_WINDOW(e.window))) {
      fix_size(e);
    }
    return {};
  });
}

Status GtkDesktop::set_maximizable(std::string_view label, bool maximizable) {
  return with_window(label, [maximizable](WindowEntry& e) -> Status {
    e.maximizable = maximizable;
    tell_functions(e);
    return {};
  });
}

Status GtkDesktop::minimize(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Status {
    gtk_window_iconify(GTK_WINDOW(e.window));
    return {};
  });
}

Status GtkDesktop::maximize(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Status {
    gtk_window_maximize(GTK_WINDOW(e.window));
    return {};
  });
}

Status GtkDesktop::unmaximize(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Status {
    gtk_window_unmaximize(GTK_WINDOW(e.window));
    return {};
  });
}

Status GtkDesktop::start_move_drag(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Status {
    if (!gtk_widget_get_visible(e.window)) return {};
    BV_ASSIGN_OR_RETURN(const std::optional<GdkPoint> at, held_pointer(e.window));
    if (!at) return {};
    tell_release(e.window, *at);
    gtk_window_begin_move_drag(GTK_WINDOW(e.window), GDK_BUTTON_PRIMARY, at->x, at->y,
                               GDK_CURRENT_TIME);
    return {};
  });
}

Status GtkDesktop::start_resize_drag(std::string_view label, WindowEdge edge) {
  return with_window(label, [edge](WindowEntry& e) -> Status {
    if (!gtk_widget_get_visible(e.window) || !gtk_window_get_resizable(GTK_WINDOW(e.window))) {
      return {};
    }
    BV_ASSIGN_OR_RETURN(const std::optional<GdkPoint> at, held_pointer(e.window));
    if (!at) return {};
    tell_release(e.window, *at);
    gtk_window_begin_resize_drag(GTK_WINDOW(e.window), gdk_edge(edge), GDK_BUTTON_PRIMARY, at->x,
                                 at->y, GDK_CURRENT_TIME);
    return {};
  });
}

Status GtkDesktop::set_background_color(std::string_view label, Rgba color) {
  return with_window(label, [this, color](WindowEntry& e) -> Status {
    apply_background(e, color);
    return {};
  });
}

}  // namespace platform::desktop::gtk::impl
