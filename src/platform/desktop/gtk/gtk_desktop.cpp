/*
 * Drives the GLib main loop together with the queue of main-thread tasks, and creates the desktop
 * once GTK has started. Quitting closes the queue first, then an idle callback runs what was
 * already queued and stops the loop.
 */
#include "platform/desktop/gtk/gtk_desktop_impl.h"

namespace platform::desktop::gtk::impl {

void GtkDesktop::run() {
  // After an early quit(), run_until() may already have dispatched the idle callback that stops
  // the loop, and entering it now could block for good.
  if (queue()->is_closed()) {
    drain_all();
    return;
  }
  g_main_loop_run(loop_);
}

void GtkDesktop::quit() {
  queue()->close();
  struct Quit {
    std::shared_ptr<detail::MainQueue> queue;
    GMainLoop* loop;
  };
  // The callback owns references to the queue and loop, so it does not depend on the desktop; the
  // destroy notify frees them even if it never runs.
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

bool GtkDesktop::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool timed_out = false;
  // A timeout of -5 becomes 0, and 3000000000 is capped at 2147483647. This timer also wakes the
  // blocking iteration below when nothing else happens.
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
  // A fired timer has removed itself; an unfired one must go, as it points at a local flag.
  if (!timed_out) g_source_remove(timer);
  return finished;
}

void GtkDesktop::drain_all() {
  while (queue()->run_some(std::numeric_limits<std::size_t>::max())) {
  }
}

}  // namespace platform::desktop::gtk::impl

namespace platform::desktop::gtk {

using impl::GtkDesktop;
using impl::start_gtk;
using impl::Waker;

Result<std::unique_ptr<Desktop>> create(Options options) {
  BV_TRY(start_gtk());
  if (!options.default_icon.empty()) {
    GError* failure = nullptr;
    if (gtk_window_set_default_icon_from_file(options.default_icon.c_str(), &failure) == FALSE) {
      logging::write("{} default icon {} not loaded: {}", impl::log_tag,
                     options.default_icon.string(),
                     failure != nullptr ? failure->message : "unknown error");
      if (failure != nullptr) g_error_free(failure);
    }
  }
  return std::unique_ptr<Desktop>(
      std::make_unique<GtkDesktop>(std::move(options), std::make_shared<Waker>()));
}

}  // namespace platform::desktop::gtk
