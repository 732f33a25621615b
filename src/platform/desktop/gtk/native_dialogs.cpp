// The native file panels of the GTK back end (GtkFileChooserNative): the panel
// runs on the main loop while the calling thread waits for its answer.
#include "platform/desktop/gtk/native_dialogs.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  void answer(Answers a) {
    {
      std::lock_guard lock(mutex_);
      if (answer_.has_value()) return;
      answer_.emplace(std::move(a));
    }
    answered_.notify_all();
  }

  // Waits for the answer; loop_ended_text once the desktop's loop has ended.
  Answers wait(Desktop& desktop) {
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
  std::optional<Answers> answer_;  // guarded by mutex_
};

// What a panel is asked for.
struct Panel {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::filesystem::path> folder;
  std::vector<Filter> filters;
  std::optional<std::string> name;  // save panels: the suggested file name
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

// The chooser's chosen files or folders as local paths. A location without one
// (a remote place a portal offers) fails the whole answer rather than being left
// out unseen.
Answers chosen_paths(GtkFileChooser* chooser) {
  GSList* files = gtk_file_chooser_get_files(chooser);
  std::vector<std::filesystem::path> paths;
  bool all_local = true;
  for (GSList* item = files; item != nullptr; item = item->next) {
    gtk::GCharPtr path(g_file_get_path(G_FILE(item->data)));
    if (path == nullptr) {
      all_local = false;
    } else {
      paths.emplace_back(path.get());
    }
  }
  g_slist_free_full(files, g_object_unref);
  if (!all_local) {
    logging::write("{} a chosen location has no local path", log_tag);
    return error(std::string(not_local_text));
  }
  if (paths.empty()) {
    logging::write("{} the panel was accepted with nothing chosen", log_tag);
    return std::optional<std::vector<std::filesystem::path>>();
  }
  return std::optional<std::vector<std::filesystem::path>>(std::move(paths));
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    (*pending)->answer(chosen_paths(GTK_FILE_CHOOSER(native)));
  } else {
    (*pending)->answer(std::optional<std::vector<std::filesystem::path>>());
  }
  // The panel is done: drop the reference taken when it was shown.
  g_object_unref(native);
}

void free_pending(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); }

// Main thread. Shows the panel; its answer reaches `pending` from the response.
void show(const Panel& panel, std::shared_ptr<Pending> pending) {
  if (gdk_display_get_default() == nullptr) {
    pending->answer(error(std::string(no_display_text)));
    return;
  }
  const bool saving = panel.action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const char* accept = saving                                                  ? "_Save"
                       : panel.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                               : "_Open";
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      panel.title ? panel.title->c_str() : nullptr, nullptr, panel.action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, panel.multiple ? TRUE : FALSE);
  // A name pattern would hide the folders themselves from a folder panel.
  if (panel.action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) add_filters(chooser, panel.filters);
  if (panel.folder) gtk_file_chooser_set_current_folder(chooser, panel.folder->c_str());
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (panel.name) gtk_file_chooser_set_current_name(chooser, panel.name->c_str());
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
    BV_ASSIGN_OR_RETURN(std::optional<std::vector<std::filesystem::path>> chosen,
                        run({.action = GTK_FILE_CHOOSER_ACTION_SAVE,
                             .title = options.title,
                             .folder = options.default_folder,
                             .filters = options.filters,
                             .name = options.default_name}));
    if (!chosen) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::move(chosen->front()));
  }

  Answers open(const OpenOptions& options) override {
    return run({.action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN,
                .multiple = options.multiple,
                .title = options.title,
                .folder = options.default_folder,
                .filters = options.filters});
  }

 private:
  Answers run(Panel panel) {
    if (desktop_->is_main_thread()) return error(std::string(main_thread_text));
    auto pending = std::make_shared<Pending>();
    const bool posted =
        desktop_->post_to_main([panel = std::move(panel), pending] { show(panel, pending); });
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
