// The native file panels on a real display, answered as a user would with
// xdotool: the save panel offers the suggested name in the given folder and
// answers the chosen path, Escape cancels, the open panel answers a path typed
// into its location field or every file selected in its list, and the folder
// panel answers a folder. The panel runs on the GTK main loop while a worker
// waits for it, as the spool commands use it.
//
// Needs a display (DISPLAY, as tools/test.sh provides) and xdotool; it drives
// the keyboard focus of that display, so it runs alone (SERIAL).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/dialog.h"
#include "platform/desktop/gtk/native_dialogs.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace pd = platform::desktop;
namespace dialog = platform::desktop::dialog;
using namespace std::chrono_literals;

constexpr auto wait_limit = 30s;

// Runs a fixed command line; answers its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
    out += buffer.data();
  ::pclose(pipe);
  return out;
}

// Waits for this process's visible panel window and gives it the keyboard focus.
// The focus is set directly, not asked of a window manager: the test display has
// none, and one that left without clearing its marks on the root window would
// make an activation request wait for an answer that never comes.
void focus_panel() {
  const std::string pid = std::to_string(::getpid());
  const std::string window =
      run("timeout 20 xdotool search --sync --onlyvisible --pid " + pid + " | tail -n 1");
  ASSERT_FALSE(window.empty()) << "no panel window appeared";
  const std::string id = window.substr(0, window.find('\n'));
  run("timeout 10 xdotool windowfocus --sync " + id);
}

// Main thread: answers every visible panel of this process with Cancel.
void cancel_panels() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
  }
  g_list_free(windows);
}

// Focuses the panel and sends `keys` (an xdotool command tail: "key Return",
// "type ...").
void answer_panel(const std::string& keys) {
  focus_panel();
  run("xdotool " + keys);
}

// Main thread: how many entries the panel this process shows has selected (GTK's
// own chooser dialog: there is no desktop portal on the test display).
std::size_t selected_in_panel() {
  std::size_t count = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (!GTK_IS_FILE_CHOOSER(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(w->data));
    count = g_slist_length(files);
    g_slist_free_full(files, g_object_unref);
  }
  g_list_free(windows);
  return count;
}

class DialogPanelsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
    if (run("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
    auto created = pd::create({.backend = pd::Backend::gtk});
    ASSERT_TRUE(created.has_value()) << created.error();
    desktop_ = std::shared_ptr<pd::Desktop>(std::move(*created));
    panels_ = dialog::native(desktop_);
  }

  // Runs `ask` on a worker and `act` on a driver while the main loop runs;
  // `watch` runs on the main thread after each pass of the loop.
  template <class Ask>
  auto drive(Ask ask, const std::function<void()>& act, const std::function<void()>& watch = {})
      -> decltype(ask()) {
    auto answer = std::async(std::launch::async, ask);
    std::thread driver(act);
    const bool done = desktop_->run_until(
        [&] {
          if (watch) watch();
          return answer.wait_for(0s) == std::future_status::ready;
        },
        wait_limit);
    driver.join();
    if (!done) {
      // The waiting call returns only once its panel answers: cancel it, so the
      // test fails instead of waiting for ever.
      desktop_->run_until(
          [&] {
            cancel_panels();
            return answer.wait_for(0s) == std::future_status::ready;
          },
          wait_limit);
      return error("the panel did not answer");
    }
    return answer.get();
  }

  template <class Ask>
  auto drive(Ask ask, const std::string& keys) -> decltype(ask()) {
    return drive(ask, [keys] { answer_panel(keys); });
  }

  test_support::TempDir folder_{"bv-dialog-x11"};
  std::shared_ptr<pd::Desktop> desktop_;
  std::shared_ptr<dialog::Dialogs> panels_;
};

TEST_F(DialogPanelsX11, save_panel_answers_the_suggested_name_in_the_folder) {
  const dialog::SaveOptions options{.default_name = "m1-transcript.md",
                                    .default_folder = folder_.path(),
                                    .filters = {{"Markdown", {"md"}}}};
  const dialog::Answer saved = drive([&] { return panels_->save_file(options); }, "key Return");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, std::optional<fs::path>(folder_.path() / "m1-transcript.md"));
}

TEST_F(DialogPanelsX11, escape_cancels_the_save_panel) {
  const dialog::SaveOptions options{.default_name = "m1-transcript.md",
                                    .default_folder = folder_.path()};
  const dialog::Answer saved = drive([&] { return panels_->save_file(options); }, "key Escape");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, std::nullopt);
}

TEST_F(DialogPanelsX11, open_panel_answers_the_file_typed_into_its_location) {
  const fs::path file = folder_.path() / "M1-TRANSCRIPT.MD";
  test_support::write_file(file, "# Live meeting transcript\n");
  const dialog::OpenOptions options{.default_folder = folder_.path(),
                                    .filters = {{"Brisvale transcript", {"md"}}}};
  const dialog::Answer opened =
      drive([&] { return panels_->open_file(options); },
            "key ctrl+l type --delay 20 '" + file.string() + "' && xdotool key Return");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, std::optional<fs::path>(file));
}

TEST_F(DialogPanelsX11, open_panel_answers_every_file_chosen_in_a_list) {
  const fs::path first = folder_.path() / "agenda.md";
  const fs::path second = folder_.path() / "notes été.md";
  test_support::write_file(first, "# Agenda\n");
  test_support::write_file(second, "# Notes\n");
  test_support::write_file(folder_.path() / "slides.pdf", "%PDF-1.4\n");  // filtered out
  const dialog::OpenOptions options{
      .default_folder = folder_.path(), .filters = {{"Markdown", {"md"}}}, .multiple = true};
  // The panel lists the folder once it has read it: select all until both files
  // are selected, then accept.
  std::atomic<std::size_t> selected = 0;
  const dialog::Answers opened =
      drive([&] { return panels_->open(options); },
            [&] {
              focus_panel();
              const auto deadline = std::chrono::steady_clock::now() + wait_limit;
              while (selected.load() < 2 && std::chrono::steady_clock::now() < deadline) {
                run("xdotool key ctrl+a");
                std::this_thread::sleep_for(100ms);
              }
              run("xdotool key Return");
            },
            [&] { selected = selected_in_panel(); });
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_TRUE(opened->has_value());
  std::vector<fs::path> chosen = **opened;
  std::ranges::sort(chosen);
  EXPECT_EQ(chosen, (std::vector<fs::path>{first, second}));
}

TEST_F(DialogPanelsX11, folder_panel_answers_the_folder_typed_into_its_location) {
  const fs::path project = folder_.path() / "project";
  fs::create_directories(project);
  test_support::write_file(project / "readme.md", "# Project\n");
  const dialog::OpenOptions options{.default_folder = folder_.path(), .directory = true};
  const dialog::Answers opened =
      drive([&] { return panels_->open(options); },
            "key ctrl+l type --delay 20 '" + project.string() + "' && xdotool key Return");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, std::optional<std::vector<fs::path>>({project}));
}

}  // namespace
