// Files dragged over one app webview, told to its page as detail/file_drop.h
// says. The watch listens to the view's GTK drag signals without taking them:
// WebKit still handles every drag itself, so the page's DOM drag events keep
// working. It asks for a drag's text/uri-list through a receiver widget of its
// own, so WebKit's requests for the same drag's data are not disturbed.
// Main thread only. The view must outlive the watch (destroy the watch from the
// view's "destroy" signal at the latest).
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string_view>

#include "platform/desktop/detail/file_drop.h"
#include "platform/desktop/gtk/gobject_ptr.h"

namespace platform::desktop::gtk {

class FileDropWatch {
 public:
  // Runs on the main thread, from the drag signals or an idle pass of the loop.
  using Tell = std::function<void(const detail::FileDrop&)>;

  FileDropWatch(GtkWidget* view, Tell tell);
  ~FileDropWatch();
  FileDropWatch(const FileDropWatch&) = delete;
  FileDropWatch& operator=(const FileDropWatch&) = delete;

  // Whether a navigation of the view to `uri` is WebKit loading a file that was
  // just dropped on it (see detail::FileDropTracker::is_dropped_file).
  bool is_dropped_file(std::string_view uri) const { return tracker_.is_dropped_file(uri); }

 private:
  static gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                            gpointer data);
  static void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data);
  static gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data);
  static void on_list(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                      guint, guint, gpointer data);
  static gboolean on_settle(gpointer data);
  void tell(const std::optional<detail::FileDrop>& drop) const;

  GtkWidget* view_;
  Tell tell_;
  detail::FileDropTracker tracker_;
  // Receives the file lists asked for; never shown. GTK keeps its own reference
  // while a request is under way, so it may outlive the watch (our handler is
  // disconnected first).
  GObjectPtr<GtkWidget> receiver_;
  gulong handlers_[3] = {0, 0, 0};  // on view_: motion, leave, drop
  gulong list_handler_ = 0;         // on receiver_
  guint settle_source_ = 0;         // the idle pass that settles a leave; 0: none
};

}  // namespace platform::desktop::gtk
