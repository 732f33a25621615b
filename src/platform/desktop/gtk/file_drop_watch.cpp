/*
 * Follows file drags over one view from its GTK signals and passes on what the tracker makes of
 * them. Each handler turns its signal into a tracker call; leave alone reports nothing itself and
 * defers to an idle pass. The file list arrives separately: motion requests it, and GTK delivers
 * it later to the receiver label, whose handler feeds it to the same tracker under the same drag
 * id.
 */
#include "platform/desktop/gtk/file_drop_watch.h"

#include <string>
#include <utility>

#include "logging/logging.h"

namespace platform::desktop::gtk {
namespace {

constexpr std::string_view drop_log_tag = "[desktop]";

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  }
  return false;
}

// The id is the context's address and holds no reference, so signals match up only while they
// carry the same context.
detail::FileDropTracker::DragId drag_id(GdkDragContext* context) {
  return reinterpret_cast<detail::FileDropTracker::DragId>(context);
}

}  // namespace

// The label starts with a floating reference; sinking it makes it ours, which balances the unref
// in GObjectPtr. The handlers get a raw `this`, so none may stay connected after destruction.
FileDropWatch::FileDropWatch(GtkWidget* view, Tell tell)
    : view_(view),
      tell_(std::move(tell)),
      receiver_(GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr)))) {
  handlers_[0] = g_signal_connect(view_, "drag-motion", G_CALLBACK(&on_motion), this);
  handlers_[1] = g_signal_connect(view_, "drag-leave", G_CALLBACK(&on_leave), this);
  handlers_[2] = g_signal_connect(view_, "drag-drop", G_CALLBACK(&on_drop), this);
  list_handler_ =
      g_signal_connect(receiver_.get(), "drag-data-received", G_CALLBACK(&on_list), this);
}

FileDropWatch::~FileDropWatch() {
  // A pending idle pass would otherwise run with a dangling watch.
  if (settle_source_ != 0) g_source_remove(settle_source_);
  for (const gulong handler : handlers_) g_signal_handler_disconnect(view_, handler);
  g_signal_handler_disconnect(receiver_.get(), list_handler_);
}

// Connected before WebKit's own handler, which still runs: answering FALSE
// leaves the drag to it.
gboolean FileDropWatch::on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                  gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  // The tracker hears only of drags that offer a URI list. Motion repeats while the pointer moves,
  // so its answer decides whether this one requests the data.
  if (offers_uri_list(context) && watch->tracker_.motion(drag_id(context))) {
    gtk_drag_get_data(watch->receiver_.get(), context, uri_list_target(), time);
  }
  return FALSE;
}

void FileDropWatch::on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  watch->tracker_.left(drag_id(context));
  // GTK sends this leave before a drop too, within the same event: a drop has
  // taken it back by the time the loop goes idle.
  if (watch->settle_source_ == 0) watch->settle_source_ = g_idle_add(&on_settle, watch);
}

gboolean FileDropWatch::on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint,
                                gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  watch->tell(watch->tracker_.dropped(drag_id(context)));
  return FALSE;
}

void FileDropWatch::on_list(GtkWidget*, GdkDragContext* context, gint, gint,
                            GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  const gint length = gtk_selection_data_get_length(selection);
  // A length of -1 (retrieval failed) and 0 (empty data) both reach the tracker as an empty list,
  // though only -1 is logged. Otherwise the view points into GTK's selection data, valid only
  // during this signal.
  std::string_view list;
  if (length > 0) {
    list = {reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)),
            static_cast<std::size_t>(length)};
  } else if (length < 0) {
    logging::write("{} the drag source gave no file list", drop_log_tag);
  }
  watch->tell(watch->tracker_.list_received(drag_id(context), list));
}

gboolean FileDropWatch::on_settle(gpointer data) {
  auto* watch = static_cast<FileDropWatch*>(data);
  // Returning G_SOURCE_REMOVE destroys the source, so a kept id would stop on_leave from
  // scheduling another pass and have the destructor remove a source that is gone.
  watch->settle_source_ = 0;
  watch->tell(watch->tracker_.settle());
  return G_SOURCE_REMOVE;
}

void FileDropWatch::tell(const std::optional<detail::FileDrop>& drop) const {
  if (drop) tell_(*drop);
}

}  // namespace platform::desktop::gtk
