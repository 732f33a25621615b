// The X11 ids of the windows our own screen captures leave out. Apart from the
// other window code because the X11 headers define names (Status, None, Bool)
// that the rest of the back end uses for its own.
#include "platform/desktop/gtk/gtk_desktop_impl.h"
// After ours: Xlib defines Status as a macro.
#include <gdk/gdkx.h>

namespace platform::desktop::gtk::impl {

std::vector<std::uint64_t> GtkDesktop::content_protected_native_windows() {
  auto ids = call_on_main([&] {
    std::vector<std::uint64_t> found;
    for (const std::string& label : window_order_) {
      const WindowEntry* entry = find_window_entry(label);
      if (entry == nullptr || !entry->content_protected) continue;
      if (gtk_widget_get_visible(entry->window) == FALSE) continue;
      GdkWindow* gdk = gtk_widget_get_window(entry->window);
      if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) continue;
      found.push_back(static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk)));
    }
    return found;
  });
  return ids.has_value() ? std::move(*ids) : std::vector<std::uint64_t>{};
}

}  // namespace platform::desktop::gtk::impl
