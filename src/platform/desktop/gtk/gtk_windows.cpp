/*
 * Builds top-level GTK windows, keeps one WindowEntry for each label, and reads or changes those
 * windows on later calls by label. build_window creates the widgets, connects the signals to the
 * entry and registers it in windows_ and window_order_; the signal handlers then pass close,
 * focus, geometry and state changes on to the owner. GTK works in logical pixels, so physical
 * values are multiplied by the integer scale factor on the way out and converted back on the way
 * in. Moves of a hidden window and sizes asked of a fixed one are remembered in the entry, because
 * the display cannot confirm them at once.
 */
#include "platform/desktop/gtk/gtk_desktop_impl.h"

namespace platform::desktop::gtk::impl {

Status GtkDesktop::create_window(WindowOptions options) {
  // The lambda captures the arguments by reference, which holds because its result is returned
  // from here: it has run before this frame ends.
  return call_on_main([&]() -> Status {
    if (options.label.empty()) return error("a window needs a label");
    if (windows_.contains(options.label)) {
      return error(fmt::format("a window labelled `{}` already exists", options.label));
    }
    // All checks come before build_window, which returns nothing and so cannot report a missing
    // parent or a duplicate label.
    if (!options.parent.empty() && find_window_entry(options.parent) == nullptr) {
      return error(window_not_found(options.parent));
    }
    // A separate copy, not a reference into options, since options is moved away in the same call
    // that passes this label.
    const std::string webview_label =
        options.webview_label.empty() ? options.label : options.webview_label;
    // The webview label matters only when there is a page to load. With an empty url no webview is
    // built here, so a clash is no error.
    if (!options.url.empty() && find_webview_entry(webview_label) != nullptr) {
      return error(fmt::format("a webview labelled `{}` already exists", webview_label));
    }
    build_window(std::move(options), webview_label);
    return {};
  });
}

Status GtkDesktop::destroy_window(std::string_view label) {
  return call_on_main([&]() -> Status {
    WindowEntry* entry = find_window_entry(label);
    if (entry == nullptr) return error(window_not_found(label));
    // The entry pointer must not be used after this call, because the destroy handler runs inside
    // it.
    gtk_widget_destroy(entry->window);  // on_window_destroyed forgets it
    return {};
  });
}

Status GtkDesktop::close_window(std::string_view label) {
  return call_on_main([&]() -> Status {
    WindowEntry* entry = find_window_entry(label);
    if (entry == nullptr) return error(window_not_found(label));
    // Queues a delete event: the "delete-event" handler asks window_event(),
    // and GTK destroys the window only when that does not refuse.
    gtk_window_close(GTK_WINDOW(entry->window));
    return {};
  });
}

std::optional<WindowInfo> GtkDesktop::find_window(std::string_view label) {
  // Two kinds of nothing meet here: a failed call to the main thread and an unknown label both
  // reach the caller as nullopt.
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
    GdkWindow* gdk = gtk_widget_get_window(entry->window);
    // A window not yet realized has no GdkWindow and so no state bits; it is reported as neither
    // minimized nor maximized.
    const GdkWindowState state = gdk == nullptr ? GdkWindowState{} : gdk_window_get_state(gdk);
    info.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    info.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // Taken from the entry and not from GTK: a window made fixed while maximized stays resizable
    // to GTK until it is restored, yet the answer here is already false.
    info.resizable = entry->resizable;
    info.maximizable = entry->maximizable;
    return info;
  });
  return found.has_value() ? std::move(*found) : std::nullopt;
}

std::vector<std::string> GtkDesktop::window_labels() {
  // The copy is made on the main thread, where build_window appends to the list, so labels come in
  // creation order. A failed call gives an empty list.
  auto labels = call_on_main([&] { return window_order_; });
  return labels.has_value() ? std::move(*labels) : std::vector<std::string>{};
}

Result<PhysicalPosition> GtkDesktop::outer_position(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Result<PhysicalPosition> {
    const int scale = gtk_widget_get_scale_factor(e.window);
    // While the window is on its way to a place, the target is reported instead of what the
    // display shows meanwhile. A target of 100,50 at scale 2 gives 200,100.
    if (e.placing) return PhysicalPosition{e.placing->x * scale, e.placing->y * scale};
    GdkWindow* gdk = gtk_widget_get_window(e.window);
    // Frame extents, title bar and borders included, mean something only once the window is
    // mapped; before that GTK's own idea of the position is used.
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

Result<PhysicalPosition> GtkDesktop::inner_position(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Result<PhysicalPosition> {
    const int scale = gtk_widget_get_scale_factor(e.window);
    if (e.placing) return PhysicalPosition{e.placing->x * scale, e.placing->y * scale};
    GdkWindow* gdk = gtk_widget_get_window(e.window);
    int x = 0;
    int y = 0;
    if (gdk != nullptr && gtk_widget_get_mapped(e.window)) {
      // The origin is the corner of the content, inside the frame the window manager draws, so it
      // can differ from outer_position by the title bar and border. While placing, both methods
      // give the same point.
      gdk_window_get_origin(gdk, &x, &y);
    } else {
      gtk_window_get_position(GTK_WINDOW(e.window), &x, &y);
    }
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<PhysicalSize> GtkDesktop::outer_size(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Result<PhysicalSize> {
    const int scale = gtk_widget_get_scale_factor(e.window);
    GdkWindow* gdk = gtk_widget_get_window(e.window);
    int width = 0;
    int height = 0;
    // Until the window is mapped and placed its frame is not relied on, and the content size
    // stands in for it, so outer_size then equals inner_size.
    if (gdk != nullptr && gtk_widget_get_mapped(e.window) && !e.placing) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    } else {
      gtk_window_get_size(GTK_WINDOW(e.window), &width, &height);
    }
    // Clamped before the cast, since a negative int would wrap to a huge unsigned value. A width
    // of 800 at scale 2 gives 1600.
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                        static_cast<std::uint32_t>(std::max(height, 0) * scale)};
  });
}

Result<PhysicalSize> GtkDesktop::inner_size(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Result<PhysicalSize> {
    const int scale = gtk_widget_get_scale_factor(e.window);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(e.window), &width, &height);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                        static_cast<std::uint32_t>(std::max(height, 0) * scale)};
  });
}

Result<double> GtkDesktop::scale_factor(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Result<double> {
    return static_cast<double>(gtk_widget_get_scale_factor(e.window));
  });
}

namespace {

// Moves a visible window at once. For a hidden one the request is also stored, because a window
// manager may pick its own place when the window maps; show() then repeats the move. The latest
// request wins in both cases.
void move_window(WindowEntry& e, int x, int y) {
  gtk_window_move(GTK_WINDOW(e.window), x, y);
  if (gtk_widget_get_visible(e.window)) {
    // A visible window has nothing left to replay; a stale target kept here would pull it back at
    // the next show().
    e.move_when_shown.reset();
    // Only a placement already under way gets a new target. Setting one otherwise would make the
    // position getters report the request instead of the real place.
    if (e.placing) e.placing = GdkPoint{x, y};  // still on its way, now to here
  } else {
    e.move_when_shown = GdkPoint{x, y};
  }
}

}  // namespace

Status GtkDesktop::set_position(std::string_view label, LogicalPosition position) {
  return with_window(label, [position](WindowEntry& e) -> Status {
    move_window(e, round_logical(position.x), round_logical(position.y));
    return {};
  });
}

Status GtkDesktop::set_position(std::string_view label, PhysicalPosition position) {
  return with_window(label, [position](WindowEntry& e) -> Status {
    // The window's own scale is used, the same one outer_position multiplies by, so a position
    // read there can be handed back here.
    const int scale = gtk_widget_get_scale_factor(e.window);
    move_window(e, to_logical(position.x, scale), to_logical(position.y, scale));
    return {};
  });
}

Status GtkDesktop::set_size(std::string_view label, LogicalSize size) {
  return with_window(label, [size](WindowEntry& e) -> Status {
    resize(e, round_logical(size.width), round_logical(size.height));
    return {};
  });
}

Status GtkDesktop::set_size(std::string_view label, PhysicalSize size) {
  return with_window(label, [size](WindowEntry& e) -> Status {
    const int scale = gtk_widget_get_scale_factor(e.window);
    resize(e, to_logical(size.width, scale), to_logical(size.height, scale));
    return {};
  });
}

Status GtkDesktop::show(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Status {
    gtk_widget_show(e.window);
    // The stored target is taken and cleared in one step, so it is applied once. Without a target,
    // showing the window leaves its position to GTK and the window manager.
    if (const std::optional<GdkPoint> to = std::exchange(e.move_when_shown, std::nullopt)) {
      gtk_window_move(GTK_WINDOW(e.window), to->x, to->y);
      start_placing(e, *to);
    }
    return {};
  });
}

Status GtkDesktop::hide(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Status {
    gtk_widget_hide(e.window);
    return {};
  });
}

Status GtkDesktop::set_title(std::string_view label, std::string_view title) {
  // The title is copied into a std::string because GTK needs a terminated C string, which a
  // string_view does not promise.
  return with_window(label, [title = std::string(title)](WindowEntry& e) -> Status {
    gtk_window_set_title(GTK_WINDOW(e.window), title.c_str());
    return {};
  });
}

Status GtkDesktop::set_focus(std::string_view label) {
  return with_window(label, [](WindowEntry& e) -> Status {
    // Presenting a hidden window would also show it; focus alone must not.
    if (gtk_widget_get_visible(e.window)) gtk_window_present(GTK_WINDOW(e.window));
    return {};
  });
}

Status GtkDesktop::set_always_on_top(std::string_view label, bool on) {
  return with_window(label, [on](WindowEntry& e) -> Status {
    // To GTK this is a request that the window manager may ignore; the flag stored next is what
    // was asked for, and find_window reports that.
    gtk_window_set_keep_above(GTK_WINDOW(e.window), on ? TRUE : FALSE);
    e.always_on_top = on;
    return {};
  });
}

Status GtkDesktop::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return with_window(label, [ignore](WindowEntry& e) -> Status {
    apply_input_shape(e.window, ignore);
    e.ignores_cursor_events = ignore;
    return {};
  });
}

Status GtkDesktop::set_skip_taskbar(std::string_view label, bool skip) {
  return with_window(label, [skip](WindowEntry& e) -> Status {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(e.window), skip ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(e.window), skip ? TRUE : FALSE);
    return {};
  });
}

Status GtkDesktop::set_visible_on_all_workspaces(std::string_view label, bool on) {
  return with_window(label, [on](WindowEntry& e) -> Status {
    if (on) {
      gtk_window_stick(GTK_WINDOW(e.window));
    } else {
      gtk_window_unstick(GTK_WINDOW(e.window));
    }
    return {};
  });
}

Status GtkDesktop::set_accept_focus(std::string_view label, bool accept) {
  return with_window(label, [accept](WindowEntry& e) -> Status {
    gtk_window_set_accept_focus(GTK_WINDOW(e.window), accept ? TRUE : FALSE);
    // Both hints go together: the first says whether the window takes focus at all, the second
    // whether it asks for focus as it maps.
    gtk_window_set_focus_on_map(GTK_WINDOW(e.window), accept ? TRUE : FALSE);
    return {};
  });
}

Status GtkDesktop::set_window_kind(std::string_view label, WindowKind kind) {
  return with_window(label, [kind](WindowEntry& e) -> Status {
    const bool mapped = gtk_widget_get_mapped(e.window) != FALSE;
    // Window managers read the type hint when a window maps, so a mapped one is taken off the
    // screen and put back around the change. Unmapping, unlike hiding, leaves the widget's visible
    // flag alone, so other methods still see a shown window.
    if (mapped) gtk_widget_unmap(e.window);
    gtk_window_set_type_hint(GTK_WINDOW(e.window), type_hint(kind));
    if (mapped) gtk_widget_map(e.window);
    return {};
  });
}

Status GtkDesktop::set_content_protected(std::string_view label, bool on) {
  return with_window(label, [on](WindowEntry& e) -> Status {
    e.content_protected = on;
    return {};
  });
}

Result<std::vector<Monitor>> GtkDesktop::monitors() {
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
      // Each rectangle is scaled by its own monitor's factor, so monitors with different scales do
      // not share one logical grid in the result. A monitor without a model name gets an empty
      // string.
      monitors.push_back({model == nullptr ? std::string{} : std::string(model),
                          physical_rect(geometry, scale), physical_rect(work_area, scale),
                          static_cast<double>(scale), gdk_monitor_is_primary(monitor) != FALSE});
    }
    // Needs the full list, since GDK may call none of the monitors primary.
    detail::mark_primary(monitors);
    return monitors;
  });
}

Result<PhysicalPosition> GtkDesktop::cursor_position() {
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
    // There is no window to take a scale from, so the monitor under the pointer supplies it:
    // 300,200 on a monitor of scale 2 becomes 600,400. Without a monitor the values pass unscaled.
    const int scale = monitor == nullptr ? 1 : gdk_monitor_get_scale_factor(monitor);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<bool> GtkDesktop::left_button_down() {
  return call_on_main([]() -> Result<bool> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return error("cannot open the display");
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    if (pointer == nullptr) return error("no pointer device");
    GdkModifierType mask{};
    // Asked of the root window, so the button state is read wherever the pointer is; the
    // coordinates are not needed and are passed as null.
    gdk_window_get_device_position(
        gdk_screen_get_root_window(gdk_display_get_default_screen(display)), pointer, nullptr,
        nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
  });
}

// Creates the window, fills it and registers it, in that order, and shows it last. With an
// existing view the page is adopted instead of loaded. A parent label that is not found leaves the
// window without a parent, so callers that care must check first.
void GtkDesktop::build_window(WindowOptions options, const std::string& webview_label,
                              WebKitWebView* existing, BrowserPageHooks hooks) {
  BV_CHECK_THREAD(main_thread_);
  // The entry lives on the heap because the signal handlers below keep its raw address; moving the
  // unique_ptr into the map does not change that address.
  auto owned = std::make_unique<WindowEntry>();
  WindowEntry& entry = *owned;
  entry.owner = this;
  entry.label = options.label;
  entry.always_on_top = options.always_on_top;
  entry.content_protected = options.content_protected;
  entry.drag_drop_enabled = options.drag_drop_enabled;
  entry.resizable = options.resizable;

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
  // Asks for focus on mapping only if both options are set; a window that accepts no focus must
  // not request it either.
  gtk_window_set_focus_on_map(window, options.focus && options.accept_focus ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, options.accept_focus ? TRUE : FALSE);
  gtk_window_set_type_hint(window, type_hint(options.kind));
  if (!options.parent.empty()) {
    if (WindowEntry* parent = find_window_entry(options.parent)) {
      gtk_window_set_transient_for(window, GTK_WINDOW(parent->window));
    }
  }
  if (options.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = round_logical(options.min_inner_size->width);
    hints.min_height = round_logical(options.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (options.position) {
    gtk_window_move(window, round_logical(options.position->x), round_logical(options.position->y));
  }
  // See-through needs a compositor: without one the X server ignores alpha, and the parts
  // of the window that a page leaves transparent keep whatever was drawn there before
  // (stale text of earlier frames). Such a window is painted opaque black instead, which
  // is what its transparent parts show on such a screen anyway.
  const bool see_through =
      options.transparent && gdk_screen_is_composited(gtk_widget_get_screen(entry.window));
  entry.see_through = see_through;
  if (see_through) {
    // The visual has to be chosen before the window is realized, which is why this is done before
    // anything is shown. Marking it app-paintable then keeps GTK from drawing the theme's
    // background over the transparent parts.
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
  // TRUE means the allocation was filled in and is used as is; FALSE lets the overlay place the
  // child by its default rules.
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
  // TRUE stops the close and keeps the window. FALSE lets GTK destroy it, which then runs the
  // destroy handler above.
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
                     // Label and owner are copied out first, so the second call does not touch the
                     // entry, which a listener to the first may have caused to be destroyed. The
                     // focus-out handler does the same.
                     const std::string label = e->label;
                     GtkDesktop* owner = e->owner;
                     owner->window_event(WindowEvent(label, WindowEventKind::focused));
                     owner->window_changed(label, WindowChange::focused);
                     return FALSE;
                   }),
                   &entry);
  g_signal_connect(entry.window, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* e = static_cast<WindowEntry*>(data);
                     const std::string label = e->label;
                     GtkDesktop* owner = e->owner;
                     owner->window_event(WindowEvent(label, WindowEventKind::unfocused));
                     owner->window_changed(label, WindowChange::unfocused);
                     return FALSE;
                   }),
                   &entry);
  g_signal_connect(entry.window, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
                     auto* e = static_cast<WindowEntry*>(data);
                     // Sizes that keep_asked_size turns down are not reported as geometry changes;
                     // GTK still handles the event, as FALSE is returned either way.
                     if (keep_asked_size(*e, event->width, event->height)) {
                       e->owner->on_window_geometry(*e);
                     }
                     return FALSE;
                   }),
                   &entry);
  // The display maps the window once the window manager has framed and placed it.
  g_signal_connect(entry.window, "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* e = static_cast<WindowEntry*>(data);
                     // Set on every map, but geometry is looked at again only while a placement is
                     // pending, because it may have been waiting for this.
                     e->placing_mapped = true;
                     if (e->placing) e->owner->on_window_geometry(*e);
                     return FALSE;
                   }),
                   &entry);
  g_signal_connect(entry.window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState*, gpointer data) -> gboolean {
                     auto* e = static_cast<WindowEntry*>(data);
                     e->owner->on_window_state(*e);
                     return FALSE;
                   }),
                   &entry);
  // Connected after the default handler, which creates the GdkWindow. Run earlier, tell_functions
  // would find none and return without giving the hint.
  g_signal_connect_after(entry.window, "realize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                           on_window_realized(*static_cast<WindowEntry*>(data));
                         }),
                         &entry);
  // A new scale changes the physical size and position even when the logical ones stay: 800 wide
  // goes from 800 to 1600 physical pixels when the scale goes from 1 to 2.
  g_signal_connect(entry.window, "notify::scale-factor",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* e = static_cast<WindowEntry*>(data);
                     e->owner->on_window_geometry(*e);
                   }),
                   &entry);
  // Registered before the webview is built and the window shown, so lookups by label succeed
  // during those steps. The reference entry stays valid after the move.
  windows_.emplace(entry.label, std::move(owned));
  window_order_.push_back(entry.label);

  if (!options.url.empty() || existing != nullptr) {
    WebviewEntry& view =
        build_webview(entry, webview_label, options.context, std::move(hooks), existing);
    // An explicit background colour wins and is applied further down. Otherwise a transparent page
    // gets alpha 0 with a compositor and opaque black without one.
    if (!options.background_color && options.transparent) {
      const GdkRGBA backdrop{0, 0, 0, see_through ? 0.0 : 1.0};
      webkit_web_view_set_background_color(view.view, &backdrop);
    }
    gtk_container_add(GTK_CONTAINER(entry.overlay), GTK_WIDGET(view.view));
    // An adopted view keeps its own page; loading a url here would replace it.
    if (existing == nullptr) webkit_web_view_load_uri(view.view, options.url.c_str());
  }
  // Comes after build_webview because apply_background also colours the window's webviews that it
  // finds in webviews_.
  if (options.background_color) apply_background(entry, *options.background_color);
  // Shows the content only, not the window, so a window built hidden is ready to appear with a
  // plain show().
  gtk_widget_show_all(entry.overlay);
  if (options.visible) gtk_widget_show(entry.window);
}

GdkWindowTypeHint GtkDesktop::type_hint(WindowKind kind) {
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

GdkRGBA GtkDesktop::gdk_rgba(const Rgba& c) {
  // Dividing by 255.0 avoids integer division, which would turn all values below 255 into 0. A
  // channel of 51 becomes 0.2.
  return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// Resizes to at least 1 by 1, as GTK rejects smaller sizes: 0 by 200 becomes 1 by 200. A fixed
// window also needs its content request and default size changed, and has the request recorded in
// the entry for keep_asked_size to judge later configure events.
void GtkDesktop::resize(WindowEntry& e, int width, int height) {
  const bool fixed = !gtk_window_get_resizable(GTK_WINDOW(e.window));
  if (fixed) {
    gtk_widget_set_size_request(e.overlay, width, height);
    // GTK keeps a fixed-size window at least as large as its default size, so
    // the default moves too, or the window could never shrink.
    gtk_window_set_default_size(GTK_WINDOW(e.window), std::max(width, 1), std::max(height, 1));
  }
  gtk_window_resize(GTK_WINDOW(e.window), std::max(width, 1), std::max(height, 1));
  // Read before forget_asked_size, so the previous request is still at hand to be stored as
  // asked_before.
  const std::optional<std::pair<int, int>> before = e.asked_size;
  forget_asked_size(e);
  // A resizable window keeps no asked size, since the user may change its size at will.
  if (!fixed) return;
  e.asked_size = std::pair{std::max(width, 1), std::max(height, 1)};
  e.asked_before = before;
  // Asked for the size it shows, the window reports nothing new.
  GdkWindow* gdk = gtk_widget_get_window(e.window);
  e.asked_shown = gdk != nullptr && gtk_widget_get_mapped(e.window) &&
                  std::pair{gdk_window_get_width(gdk), gdk_window_get_height(gdk)} == *e.asked_size;
}

void GtkDesktop::apply_input_shape(GtkWidget* window, bool ignore) {
  if (!ignore) {
    // A null region removes the shape, so the whole window takes input again.
    gtk_widget_input_shape_combine_region(window, nullptr);
    return;
  }
  // An empty region is not the same as null: no point of the window takes input, and clicks go to
  // whatever lies beneath. GTK does not take over the region, so the local reference is released
  // here.
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(window, empty);
  cairo_region_destroy(empty);
}

// The returned pointer is borrowed from windows_ and is good only on the main thread and until the
// window is destroyed; an unknown label gives nullptr.
WindowEntry* GtkDesktop::find_window_entry(std::string_view label) {
  BV_CHECK_THREAD(main_thread_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

}  // namespace platform::desktop::gtk::impl
