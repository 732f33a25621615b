// Files dragged onto a page window for real. A GTK window of this process
// offers a text/uri-list as a drag source, as a file manager does; xdotool holds
// the pointer button on it and moves the pointer (XTest) onto the page window,
// then lets go there or goes back. What the page is told ("window-file-drop"),
// that WebKit's own DOM drag events still reach it, and that the dropped file is
// not loaded are checked, with drag and drop on and off.
//
// Needs a display (DISPLAY, as tools/test.sh provides) and xdotool; it drives
// the pointer of that display, so it runs alone (SERIAL). The display has no
// window manager: windows stay where they are put.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop/desktop.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace pd = platform::desktop;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous: the first page of a process starts WebKit's helper processes.
constexpr auto wait_limit = 30s;

struct Point {
  int x = 0;
  int y = 0;
};

// Main thread. A window whose whole area is a drag source of `uris`.
class DragSource {
 public:
  explicit DragSource(std::vector<std::string> uris) : uris_(std::move(uris)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 200);
    gtk_window_move(GTK_WINDOW(window_), 40, 40);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window_), area);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(&on_data_get), this);
    g_signal_connect(area, "drag-begin", G_CALLBACK(&on_begin), this);
    // A drag let go where nothing takes it is done at once: GTK would otherwise
    // slide its icon back over the source, where the next press would land.
    g_signal_connect(
        area, "drag-failed",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) { return TRUE; }),
        nullptr);
    gtk_widget_add_events(area, GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(area, "enter-notify-event", G_CALLBACK(&on_enter), this);
    g_signal_connect(area, "drag-end", G_CALLBACK(&on_end), this);
    gtk_widget_show_all(window_);
  }
  ~DragSource() {
    gtk_widget_destroy(window_);
    if (drag_ != nullptr) g_object_unref(drag_);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  bool is_mapped() const { return gtk_widget_get_mapped(window_) != FALSE; }
  // The middle of the window on the screen.
  Point middle() const {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
    return {x + 100, y + 100};
  }
  // Set once the pointer was over the window: the display shows it and gives it
  // input (mapping it is not enough to know that). Read by the driver thread.
  const std::atomic<bool>& pointer_came() const { return pointer_came_; }
  // Whether the drop site under the pointer said it would take a drop now: only
  // then does letting go drop (otherwise the drag is cancelled).
  bool is_accepted() const {
    return drag_ != nullptr && gdk_drag_context_get_selected_action(drag_) != 0;
  }
  // Whether a drag began and has ended (GTK ends a cancelled one after its
  // animation).
  bool has_ended() const { return began_ && drag_ == nullptr; }
  const std::atomic<bool>& drag_began() const { return began_; }

 private:
  static void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                          gpointer self) {
    const auto& uris = static_cast<DragSource*>(self)->uris_;
    std::vector<gchar*> list;
    for (const std::string& uri : uris) list.push_back(const_cast<gchar*>(uri.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  }

  static gboolean on_enter(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<DragSource*>(self)->pointer_came_ = true;
    return FALSE;
  }
  static void on_begin(GtkWidget*, GdkDragContext* drag, gpointer self) {
    auto* source = static_cast<DragSource*>(self);
    if (source->drag_ != nullptr) g_object_unref(source->drag_);
    source->drag_ = GDK_DRAG_CONTEXT(g_object_ref(drag));
    source->began_ = true;
  }
  static void on_end(GtkWidget*, GdkDragContext*, gpointer self) {
    auto* source = static_cast<DragSource*>(self);
    if (source->drag_ != nullptr) g_object_unref(source->drag_);
    source->drag_ = nullptr;
  }

  GtkWidget* window_ = nullptr;
  std::vector<std::string> uris_;
  GdkDragContext* drag_ = nullptr;  // the drag under way
  std::atomic<bool> began_ = false;
  std::atomic<bool> pointer_came_ = false;
};

std::string file_uri(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri == nullptr ? std::string() : std::string(uri);
  g_free(uri);
  return out;
}

void xdotool(const std::string& args) { (void)test_support::command_output("xdotool " + args); }

void move_to(Point p) { xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)); }

// Driver thread: moves the pointer by small steps at `p` until `seen` holds (GTK
// tells a drop site of pointer motion only); false when it never does.
bool hover_until(Point p, const std::atomic<bool>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  for (int step = 0; !seen.load(); ++step) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    move_to({p.x + step % 3, p.y});
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class FileDropX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
    if (test_support::command_output("command -v xdotool").empty()) {
      GTEST_SKIP() << "needs xdotool";
    }
    pd::Options options;
    options.assets = pd::folder_source(BRISVALE_DESKTOP_FIXTURES);
    options.refused_navigation = [this](std::string_view, std::string_view url) {
      refused_.emplace_back(url);
    };
    auto made = pd::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error();
    desktop_ = std::move(*made);
    desktop_->set_invoke_handler([this](pd::Invocation&& call, std::shared_ptr<pd::Reply> reply) {
      // Stands in for the command table's listen row (ipc/event_commands.h).
      if (call.command == "plugin:event|listen") {
        call.subscriptions->listen(
            json::parse(std::get<std::string>(call.payload)).at("event").get<std::string>());
        reply->json("null");
        return true;
      }
      if (call.command != "test_report") return false;
      const json args = json::parse(std::get<std::string>(call.payload));
      const std::string id = args.at("id").get<std::string>();
      reports_[id] = args.at("outcome");
      if (id == "dom dragenter") dom_entered_ = true;
      reply->json("null");
      return true;
    });
    desktop_->listen(std::string(pd::file_drop_event), [this](const pd::Event& event) {
      const json payload = json::parse(event.payload_json);
      told_.push_back({event.target.value_or(""), payload});
      if (payload.at("kind") == "enter") told_enter_ = true;
      if (payload.at("kind") == "leave") told_leave_ = true;
    });

    const fs::path agenda = files_.path() / "agenda.md";
    const fs::path notes = files_.path() / "notes été #2.md";
    test_support::write_file(agenda, "# Agenda\n");
    test_support::write_file(notes, "# Notes\n");
    paths_ = {agenda.string(), notes.string()};
    source_ = std::make_unique<DragSource>(std::vector{file_uri(agenda), file_uri(notes)});
  }

  void TearDown() override {
    source_.reset();
    desktop_.reset();
  }

  // Opens the page window beside the source and waits until both show.
  void open_page(bool drag_drop_enabled) {
    pd::WindowOptions options;
    options.label = "drop";
    options.title = "drop target";
    options.inner_size = {600, 400};
    options.position = pd::LogicalPosition{400, 40};
    options.drag_drop_enabled = drag_drop_enabled;
    options.url = pd::app_url("drop.html");
    const Status created = desktop_->create_window(std::move(options));
    ASSERT_TRUE(created.has_value()) << created.error();
    ASSERT_TRUE(wait_for([&] { return reports_.contains("ready") && source_->is_mapped(); }));
  }

  Point page_middle() {
    const auto at = desktop_->inner_position("drop");
    const auto size = desktop_->inner_size("drop");
    EXPECT_TRUE(at.has_value() && size.has_value());
    if (!at || !size) return {};
    return {static_cast<int>(at->x) + static_cast<int>(size->width / 2),
            static_cast<int>(at->y) + static_cast<int>(size->height / 2)};
  }

  // Drags the source's files onto the page until `over_page` holds and the page
  // would take a drop, then drops them there, or (drop false) takes them back
  // over the source until the page was told "leave" and lets go there. Runs the
  // main loop meanwhile.
  void drag(const std::atomic<bool>& over_page, bool drop) {
    const Point from = source_->middle();
    const Point to = page_middle();
    std::atomic<bool> accepted = false;
    std::atomic<bool> done = false;
    // The step the drag got stuck at, if it did.
    std::string stuck;
    std::thread driver([&] {
      // Each step waits for what the display shows back, so a slow display only
      // makes the drag slower.
      const auto step = [&](std::string_view name, Point at, const std::atomic<bool>& seen) {
        if (!stuck.empty()) return;
        if (!hover_until(at, seen)) stuck = name;
      };
      step("pointer over the source", from, source_->pointer_came());
      if (stuck.empty()) {
        xdotool("mousedown 1");
        // Past GTK's drag threshold, then across to the page.
        step("drag begun", {from.x + 12, from.y + 12}, source_->drag_began());
        step("over the page", to, over_page);
        step("drop accepted", to, accepted);
        if (!drop) step("told leave", from, told_leave_);
        xdotool("mouseup 1");
      }
      done = true;
    });
    const bool finished = desktop_->run_until(
        [&] {
          if (source_->is_accepted()) accepted = true;
          return done.load();
        },
        2 * wait_limit);
    driver.join();
    ASSERT_TRUE(finished);
    ASSERT_EQ(stuck, "") << "the drag got stuck before this step";
    // The next drag of the display must not begin while this one still ends.
    ASSERT_TRUE(wait_for([&] { return source_->has_ended(); }));
  }

  bool wait_for(const std::function<bool()>& done) { return desktop_->run_until(done, wait_limit); }

  json told(const std::string& kind, const std::vector<std::string>& paths) {
    return {{"kind", kind}, {"paths", paths}};
  }

  test_support::TempDir files_{"bv-file-drop"};
  std::vector<std::string> paths_;
  std::unique_ptr<pd::Desktop> desktop_;
  std::unique_ptr<DragSource> source_;
  // Main thread, except the flags the driver reads.
  std::map<std::string, json> reports_;
  std::vector<std::pair<std::string, json>> told_;  // target webview, payload
  std::vector<std::string> refused_;
  std::atomic<bool> told_enter_ = false;
  std::atomic<bool> told_leave_ = false;
  std::atomic<bool> dom_entered_ = false;
};

TEST_F(FileDropX11, a_drop_is_told_to_the_page_and_the_file_is_not_loaded) {
  open_page(true);
  drag(told_enter_, true);
  ASSERT_TRUE(wait_for([&] { return reports_.contains("told drop"); }));
  const std::vector<std::pair<std::string, json>> expected = {{"drop", told("enter", paths_)},
                                                              {"drop", told("drop", paths_)}};
  EXPECT_EQ(told_, expected);
  EXPECT_EQ(reports_.at("told enter"), told("enter", paths_));
  EXPECT_EQ(reports_.at("told drop"), told("drop", paths_));
  // WebKit's own drag events still reach the page.
  EXPECT_TRUE(reports_.contains("dom dragenter"));
  // The page left the drop to WebKit, whose default is to load the file as a page
  // (here it tries on some runs only): the page is still in place afterwards and
  // no navigation was refused (a refused one would be handed to the opener).
  std::optional<Result<std::string>> href;
  ASSERT_TRUE(desktop_->evaluate_script("drop", "location.href",
                                        [&](Result<std::string> r) { href = std::move(r); }));
  ASSERT_TRUE(wait_for([&] { return href.has_value(); }));
  EXPECT_EQ(*href, Result<std::string>("\"brisvale-app://localhost/drop.html\""));
  EXPECT_TRUE(refused_.empty()) << refused_.front();
}

TEST_F(FileDropX11, a_page_that_takes_drops_itself_gets_webkit_s_drop_as_well) {
  open_page(true);
  ASSERT_TRUE(desktop_->evaluate_script("drop", "acceptDrops()"));
  drag(told_enter_, true);
  ASSERT_TRUE(
      wait_for([&] { return reports_.contains("told drop") && reports_.contains("dom drop"); }));
  EXPECT_EQ(reports_.at("told drop"), told("drop", paths_));
  // WebKit names the offered kinds but keeps the files' names and paths from an
  // app page, with or without the watch: the told event is how the page gets them.
  const json types = reports_.at("dom drop").at("types");
  EXPECT_NE(std::find(types.begin(), types.end(), "text/uri-list"), types.end()) << types;
}

TEST_F(FileDropX11, a_drag_taken_away_again_is_told_enter_then_leave) {
  open_page(true);
  drag(told_enter_, false);
  const std::vector<std::pair<std::string, json>> expected = {{"drop", told("enter", paths_)},
                                                              {"drop", told("leave", {})}};
  EXPECT_EQ(told_, expected);
  ASSERT_TRUE(wait_for([&] { return reports_.contains("told leave"); }));
  EXPECT_FALSE(reports_.contains("told drop"));
}

TEST_F(FileDropX11, a_window_without_drag_and_drop_is_told_nothing) {
  open_page(false);
  // The drop is done once the drag has ended (drag() waits for that), and a told
  // drop would have been told by then.
  drag(dom_entered_, true);
  EXPECT_TRUE(told_.empty());
  EXPECT_FALSE(reports_.contains("told enter"));
}

}  // namespace
