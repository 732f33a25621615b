// The native file panels of the GTK back end (GtkFileChooserNative): the panel
// runs on the main loop while the calling thread waits for its answer.
#include "platform/desktop/gtk/native_dialogs.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/dialog.h"
#include "platform/desktop/gtk/gobject_ptr.h"

namespace platform::desktop::dialog {
namespace {

constexpr std::string_view log_tag = "[dialog]";

// How often a waiting call checks that the main loop still runs: a panel left
// open when the loop ends never answers.
constexpr std::chrono::milliseconds loop_check_interval{500};

// One panel's answer, handed from the main loop to the waiting caller.
class Pending {
 public:
  // Only the first answer counts.
  void answer(Answer a) {
    {
      std::lock_guard lock(mutex_);
      if (answer_.has_value()) return;
      answer_.emplace(std::move(a));
    }
    answered_.notify_all();
  }

  // Waits for the answer; loop_ended_text once the desktop's loop has ended.
  Answer wait(Desktop& desktop) {
    std::unique_lock lock(mutex_);
    while (!answered_.wait_for(lock, loop_check_interval, [&] { return answer_.has_value(); })) {
      lock.unlock();
      const bool running = desktop.post_to_main([] {});
      lock.lock();
      if (!running && !answer_.has_value()) return error(std::string(loop_ended_text));
    }
    return std::move(*answer_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<Answer> answer_;  // guarded by mutex_
};

void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const Filter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser sinks it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& extension : f.extensions) {
      gtk_file_filter_add_pattern(filter, glob_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The chooser's chosen file as a local path.
Answer chosen_path(GtkFileChooser* chooser) {
  gtk::GCharPtr file(gtk_file_chooser_get_filename(chooser));
  if (file == nullptr) {
    logging::write("{} the chosen location has no local path", log_tag);
    return error(std::string(not_local_text));
  }
  return std::optional<std::filesystem::path>(std::filesystem::path(file.get()));
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    (*pending)->answer(chosen_path(GTK_FILE_CHOOSER(native)));
  } else {
    (*pending)->answer(std::optional<std::filesystem::path>());
  }
  // The panel is done: drop the reference taken when it was shown.
  g_object_unref(native);
}

void free_pending(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); }

// Main thread. Shows the panel; its answer reaches `pending` from the response.
void show(GtkFileChooserAction action, const std::optional<std::string>& title,
          const std::optional<std::filesystem::path>& folder, const std::vector<Filter>& filters,
          const std::optional<std::string>& name, std::shared_ptr<Pending> pending) {
  if (gdk_display_get_default() == nullptr) {
    pending->answer(error(std::string(no_display_text)));
    return;
  }
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title ? title->c_str() : nullptr, nullptr, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  add_filters(chooser, filters);
  if (folder) gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (name) gtk_file_chooser_set_current_name(chooser, name->c_str());
  }
  g_signal_connect_data(native, "response", G_CALLBACK(on_response),
                        new std::shared_ptr<Pending>(std::move(pending)), free_pending,
                        static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

class NativeDialogs final : public Dialogs {
 public:
  explicit NativeDialogs(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}

  Answer save_file(const SaveOptions& options) override {
    return run([options](std::shared_ptr<Pending> pending) {
      show(GTK_FILE_CHOOSER_ACTION_SAVE, options.title, options.default_folder, options.filters,
           options.default_name, std::move(pending));
    });
  }

  Answer open_file(const OpenOptions& options) override {
    return run([options](std::shared_ptr<Pending> pending) {
      show(GTK_FILE_CHOOSER_ACTION_OPEN, options.title, options.default_folder, options.filters,
           std::nullopt, std::move(pending));
    });
  }

 private:
  template <class Show>
  Answer run(Show show_panel) {
    if (desktop_->is_main_thread()) return error(std::string(main_thread_text));
    auto pending = std::make_shared<Pending>();
    const bool posted = desktop_->post_to_main(
        [show_panel = std::move(show_panel), pending] { show_panel(pending); });
    if (!posted) return error(std::string(loop_ended_text));
    return pending->wait(*desktop_);
  }

  std::shared_ptr<Desktop> desktop_;
};

}  // namespace

std::shared_ptr<Dialogs> native(std::shared_ptr<Desktop> desktop) {
  return std::make_shared<NativeDialogs>(std::move(desktop));
}

}  // namespace platform::desktop::dialog
