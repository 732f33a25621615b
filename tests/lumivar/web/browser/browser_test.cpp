// The in-app browser's tabs, pop-ups and placement on the recording desktop. The
// environment seam gives the test the clock, the async tasks (kept until the test
// runs them) and the follower's start; the process-wide state is emptied before
// each test.
#include "lumivar/web/browser.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "lumivar/web/address.h"
#include "lumivar/web/commands.h"
#include "lumivar/web/environment.h"
#include "lumivar/web/follow.h"
#include "lumivar/web/placement.h"
#include "lumivar/web/state.h"
#include "platform/desktop/opener.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace {

namespace pd = platform::desktop;
namespace web = lumivar::web;
using namespace std::chrono_literals;

// The tests compare the main window's URL with this one to show that no tab command navigated it.
constexpr std::string_view app_page = "brisvale-app://localhost/index.html";

// One call to run_later, kept instead of started. The delay is only recorded for the tests to
// check, so no test has to wait for it.
struct Task {
  std::chrono::milliseconds delay;
  std::function<void()> run;
};

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state belongs to the process and outlives the fixture. Resetting it also sets the
    // counter back, and the labels written out in the tests, such as "lumivar-web-tab-1", depend
    // on that.
    web::state::STATE().with([](web::BrowserState& s) { s = {}; });
    // The callbacks below capture this fixture, so the environment must not stay in place after
    // it; TearDown() puts the former one back.
    web::Environment env;
    env.clock = &clock_;
    env.run_later = [this](std::chrono::milliseconds delay, std::function<void()> task) {
      tasks_.push_back({delay, std::move(task)});
    };
    // Starts are only counted. Tests that need a follower tick call follow_tick() themselves.
    env.start_follower = [this](std::weak_ptr<pd::Desktop>) { ++followers_; };
    // The member is read at each call, so a test can change it after SetUp().
    env.content_protected = [this] { return protected_; };
    previous_env_ = web::set_environment(std::move(env));
    // Both pointers share one desktop: fake_ gives the tests the simulating and recording calls,
    // and desktop_ is what the browser code receives.
    fake_ = std::shared_ptr<pd::fake::FakeDesktop>(pd::fake::create({}));
    desktop_ = fake_;
    // A tab can only be opened while the main window exists, so every test starts with one.
    ASSERT_TRUE(
        fake_->create_window({.label = "main", .decorations = false, .url = std::string(app_page)})
            .has_value());
    // The payloads are kept parsed and in the order they were sent. Tests clear the list to look
    // at the events of one step.
    fake_->listen(std::string(web::changed_event), [this](const pd::Event& e) {
      announced_.push_back(nlohmann::json::parse(e.payload_json));
    });
  }

  void TearDown() override { web::set_environment(std::move(previous_env_)); }

  // The tasks queued so far, run in order (tasks they queue wait for the next call).
  void run_tasks() {
    // The list is emptied before the tasks run. A task that queues another one then adds to the
    // fresh tasks_ and does not disturb the vector being walked.
    std::vector<Task> now = std::exchange(tasks_, {});
    for (Task& t : now) t.run();
  }

  // A failure is reported without stopping the test, and the caller gets an empty tab.
  web::WebTab open(const std::string& url = "https://example.com/") {
    Result<web::WebTab> tab = web::open_tab(desktop_, url, true);
    EXPECT_TRUE(tab.has_value()) << tab.error();
    return tab.value_or(web::WebTab{});
  }

  // Runs the command to its end on an event loop of its own. run() returns once no work is left,
  // and if the command's completion was not reached by then, the result is an error instead of an
  // access to an empty optional.
  Result<web::WebTab> web_open(std::optional<std::string> url) {
    boost::asio::io_context io;
    std::optional<Result<web::WebTab>> out;
    boost::asio::co_spawn(io, web::web_open(desktop_, std::move(url)),
                          [&](std::exception_ptr, Result<web::WebTab> r) { out = std::move(r); });
    io.run();
    return out.value_or(error("did not finish"));
  }

  // Gives the browser both the page area and the wish to be seen. Neither is enough alone: the
  // host stays hidden until it has both, along with a front tab and a shown main window.
  void show_pages(web::PageArea area = {0, 40, 600, 400}) {
    web::web_layout(desktop_, area.x, area.y, area.width, area.height);
    web::web_set_visible(desktop_, true);
  }

  // A webview that does not exist counts as not visible, so a check for a hidden page also passes
  // for a closed one.
  bool webview_visible(const std::string& id) {
    const auto view = fake_->find_webview(id);
    return view && view->visible;
  }

  bool host_visible() {
    const auto host = fake_->window_state(web::host_label);
    return host && host->visible;
  }

  core::clock::ManualClock clock_;
  std::vector<Task> tasks_;
  int followers_ = 0;
  bool protected_ = false;
  // Held from SetUp() to TearDown(), which hands it back.
  web::Environment previous_env_;
  std::shared_ptr<pd::fake::FakeDesktop> fake_;
  std::shared_ptr<pd::Desktop> desktop_;
  std::vector<nlohmann::json> announced_;
};

TEST_F(BrowserTest, opening_the_home_page_builds_the_host_and_a_front_tab) {
  // Set before opening, because the host window is built during that call and takes its protection
  // then.
  protected_ = true;
  const Result<web::WebTab> tab = web_open(std::nullopt);
  ASSERT_TRUE(tab.has_value()) << tab.error();
  const Result<std::string> home = web::address("");
  ASSERT_TRUE(home.has_value());
  // The returned record says front is false although the tab is the front one. Only the
  // announcement below carries true, and web_active() answers the question at other times.
  EXPECT_EQ(*tab, (web::WebTab{"lumivar-web-tab-1", "", *home, true, false, false}));

  ASSERT_EQ(announced_.size(), 1u);
  // This JSON type sorts its keys, so comparing the two dumps checks the exact set of fields and
  // their values, not the order in which they were sent.
  EXPECT_EQ(announced_[0].dump(), nlohmann::json({{"id", "lumivar-web-tab-1"},
                                                  {"title", ""},
                                                  {"url", *home},
                                                  {"loading", true},
                                                  {"closed", false},
                                                  {"front", true}})
                                      .dump());
  EXPECT_EQ(web::web_active(), "lumivar-web-tab-1");

  // The host has no frame, cannot be resized by the user and does not take the focus, as it is a
  // child of the main window and is placed over its page area.
  const auto host = fake_->window_state(web::host_label);
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->options.title, "Lumivar Browser");
  EXPECT_FALSE(host->options.decorations);
  EXPECT_FALSE(host->options.resizable);
  EXPECT_FALSE(host->options.visible);
  EXPECT_FALSE(host->options.focus);
  EXPECT_EQ(host->options.background_color, (pd::Rgba{10, 10, 12, 255}));
  EXPECT_EQ(host->options.parent, "main");
  EXPECT_TRUE(host->content_protected);
  EXPECT_TRUE(host->options.url.empty());
  // No page area yet: the default size, and the host stays hidden.
  EXPECT_FALSE(host_visible());
  EXPECT_EQ(followers_, 1);
}

// The refusal comes before any change: no tab, front, event or host window is left behind, and the
// follower is not started.
TEST_F(BrowserTest, without_the_main_window_nothing_opens) {
  ASSERT_TRUE(fake_->destroy_window("main").has_value());
  const Result<web::WebTab> tab = web::open_tab(desktop_, "https://example.com/", true);
  ASSERT_FALSE(tab.has_value());
  EXPECT_EQ(tab.error(), "Brisvale's window isn't ready yet.");
  EXPECT_TRUE(web::web_tabs().empty());
  EXPECT_EQ(web::web_active(), std::nullopt);
  EXPECT_TRUE(announced_.empty());
  EXPECT_FALSE(fake_->window_state(web::host_label).has_value());
  EXPECT_EQ(followers_, 0);
}

TEST_F(BrowserTest, failures_to_build_the_host_or_the_page_change_no_tab) {
  // The host's creation is the first recorded operation after the look-ups.
  const std::size_t before = fake_->operation_count();
  // Operations are numbered from the start of the desktop, so the next one is the count so far
  // plus one.
  fake_->fail_call(before + 1);
  Result<web::WebTab> tab = web::open_tab(desktop_, "https://example.com/", true);
  ASSERT_FALSE(tab.has_value());
  EXPECT_EQ(tab.error(), "Couldn't open the browser: fake failure");

  // With the host already built, the next recorded operation is the creation of the tab's webview,
  // which is the one to fail now.
  ASSERT_TRUE(web::host(desktop_).has_value());
  fake_->fail_call(fake_->operation_count() + 1);  // the tab's webview
  tab = web::open_tab(desktop_, "https://example.com/", true);
  ASSERT_FALSE(tab.has_value());
  EXPECT_EQ(tab.error(), "Couldn't open the page: fake failure");
  EXPECT_TRUE(web::web_tabs().empty());
  EXPECT_TRUE(announced_.empty());
  // The number was used up; the host that was built stays.
  EXPECT_EQ(open().id, "lumivar-web-tab-2");
}

// One counter numbers tabs and pop-ups alike. Two tabs take 1 and 2, the pop-up takes 3, and the
// next tab is therefore 4.
TEST_F(BrowserTest, tabs_and_pop_ups_share_the_numbering) {
  const web::WebTab first = open();
  open();
  // A request that names a size is answered with a pop-up window of that size. Its title is the
  // URL until the page gives one.
  ASSERT_TRUE(fake_->simulate_new_window(
      first.id,
      {"https://example.com/popup", pd::LogicalSize{300, 200}, pd::LogicalPosition{5, 6}}));
  EXPECT_EQ(open().id, "lumivar-web-tab-4");

  const auto popup = fake_->window_state("lumivar-web-popup-3");
  ASSERT_TRUE(popup.has_value());
  EXPECT_EQ(popup->options.title, "https://example.com/popup");
  EXPECT_EQ(popup->options.parent, "main");
  EXPECT_EQ(popup->options.inner_size, (pd::LogicalSize{300, 200}));
  // Pop-ups are not tabs and are not announced.
  EXPECT_EQ(web::web_tabs().size(), 3u);
  for (const auto& record : announced_) EXPECT_NE(record["id"], "lumivar-web-popup-3");

  // The pop-up's window title follows its page.
  fake_->simulate_title("lumivar-web-popup-3", "Sign in");
  EXPECT_EQ(fake_->window_state("lumivar-web-popup-3")->title, "Sign in");
  // Its own requests for windows are refused.
  EXPECT_FALSE(fake_->simulate_new_window("lumivar-web-popup-3",
                                          {"https://example.com/x", pd::LogicalSize{1, 1}, {}}));
}

TEST_F(BrowserTest, a_request_without_a_size_becomes_a_new_front_tab) {
  const web::WebTab first = open();
  // The page gets no window in return. The tab is opened by a queued task with no delay, so the
  // list still has one entry until run_tasks().
  EXPECT_FALSE(fake_->simulate_new_window(first.id, {"https://example.com/next", {}, {}}));
  EXPECT_EQ(web::web_tabs().size(), 1u);
  ASSERT_EQ(tasks_.size(), 1u);
  EXPECT_EQ(tasks_[0].delay, 0ms);
  run_tasks();
  const auto tabs = web::web_tabs();
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[1].id, "lumivar-web-tab-2");
  EXPECT_EQ(tabs[1].url, "https://example.com/next");
  EXPECT_EQ(web::web_active(), "lumivar-web-tab-2");
}

// Pop-ups and requests for new tabs share one limit over the last 60 seconds. The URL filter comes
// before the count.
TEST_F(BrowserTest, new_windows_are_limited_to_ten_a_minute_and_refused_urls_do_not_count) {
  const web::WebTab first = open();
  // Each URL is tried through the page and by a direct call, four refusals in all. If they
  // counted, only six of the ten requests below would be admitted.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)"}) {
    EXPECT_FALSE(fake_->simulate_new_window(first.id, {refused, pd::LogicalSize{10, 10}, {}}));
    EXPECT_FALSE(web::new_window(desktop_, {refused, pd::LogicalSize{10, 10}, {}}).popup);
  }
  // The ten requests are admitted at 0 s to 9 s, and the clock then stands at 10 s, where the
  // eleventh is refused.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(
        web::new_window(desktop_, {"https://example.com/", pd::LogicalSize{10, 10}, {}}).popup)
        << i;
    clock_.advance(1s);
  }
  EXPECT_FALSE(
      web::new_window(desktop_, {"https://example.com/", pd::LogicalSize{10, 10}, {}}).popup);
  EXPECT_FALSE(web::new_window(desktop_, {"https://example.com/", {}, {}}).popup);
  EXPECT_TRUE(tasks_.empty());  // the refused tab request queued nothing
  // Refused requests were not recorded: once the first admitted one is 60 s old,
  // exactly one more fits.
  clock_.advance(50s);
  // The clock is now at 60 s. The request from 0 s no longer counts, but the one from 1 s still
  // does, so there is room for this request and not for the next.
  EXPECT_TRUE(
      web::new_window(desktop_, {"https://example.com/", pd::LogicalSize{10, 10}, {}}).popup);
  EXPECT_FALSE(
      web::new_window(desktop_, {"https://example.com/", pd::LogicalSize{10, 10}, {}}).popup);
  // Refused requests take no number either, so the counter shows exactly what was created.
  const std::uint64_t counter =
      web::state::STATE().with([](const web::BrowserState& s) { return s.counter; });
  EXPECT_EQ(counter, 12u);  // one tab and eleven pop-ups
}

// Unlike a tab, a pop-up does not need the main window: it is still handed out, just without a
// parent.
TEST_F(BrowserTest, a_pop_up_without_a_main_window_has_no_parent) {
  open();
  ASSERT_TRUE(fake_->destroy_window("main").has_value());
  const pd::NewWindowAnswer answer =
      web::new_window(desktop_, {"https://example.com/", pd::LogicalSize{10, 10}, {}});
  ASSERT_TRUE(answer.popup.has_value());
  EXPECT_TRUE(answer.popup->parent.empty());
}

// One way of closing a tab and the tab that should be in front afterwards.
struct Succession {
  const char* name;
  std::size_t tabs;
  std::size_t front;   // index of the front tab
  std::size_t closed;  // index of the tab closed
  // Counted in the list after the closed tab has been taken out. With three tabs, closing the
  // front one at index 1 leaves the former third tab at index 1, so that one comes to the front.
  // It is empty when no tab remains.
  std::optional<std::size_t> expected_front;
};

TEST_F(BrowserTest, closing_a_tab_passes_the_front_on) {
  const Succession cases[] = {
      {"front in the middle: the next one", 3, 1, 1, 1},
      {"front last: the new last one", 3, 2, 2, 1},
      {"front first: the next one", 3, 0, 0, 0},
      {"not the front: the front stays", 3, 2, 0, 1},
      {"the only tab: none", 1, 0, 0, std::nullopt},
  };
  for (const Succession& c : cases) {
    SCOPED_TRACE(c.name);
    // This removes the tabs of the row before but does not reset the counter, so the labels are
    // taken from open() and not written out.
    web::close_all(*desktop_);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < c.tabs; ++i) ids.push_back(open().id);
    web::web_activate(desktop_, ids[c.front]);
    announced_.clear();
    web::web_close(desktop_, ids[c.closed]);
    // The local list is shortened in the same way, so that expected_front can index it.
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(c.closed));
    EXPECT_EQ(web::web_active(),
              c.expected_front ? std::optional<std::string>(ids[*c.expected_front]) : std::nullopt);
    // The closed tab is the only one announced. The tab that takes over the front gets no event of
    // its own.
    ASSERT_EQ(announced_.size(), 1u);
    EXPECT_EQ(announced_[0]["closed"], true);
    EXPECT_EQ(announced_[0]["front"], false);
    EXPECT_EQ(web::web_tabs().size(), c.tabs - 1);
  }
}

TEST_F(BrowserTest, closing_an_unknown_tab_does_nothing) {
  open();
  announced_.clear();
  // An unknown id must not lead to any recorded desktop operation, so the count has to stay the
  // same.
  const std::size_t operations = fake_->operation_count();
  web::web_close(desktop_, "lumivar-web-tab-9");
  EXPECT_TRUE(announced_.empty());
  EXPECT_EQ(fake_->operation_count(), operations);
  EXPECT_EQ(web::web_tabs().size(), 1u);
}

// The second tab is the front one, and even its listed record says false; the front is asked for
// with web_active().
TEST_F(BrowserTest, listed_tabs_never_say_front) {
  open();
  open();
  EXPECT_EQ(web::web_active(), "lumivar-web-tab-2");
  for (const web::WebTab& tab : web::web_tabs()) EXPECT_FALSE(tab.front) << tab.id;
}

// Each page event changes the stored record and then announces it in full, so a later event
// repeats what an earlier one set. The URL is taken at both the start and the end of a load, which
// is how the "#x" arrives.
TEST_F(BrowserTest, page_titles_and_loads_update_and_announce_the_tab) {
  const web::WebTab tab = open();
  announced_.clear();
  fake_->simulate_load(tab.id, pd::PageLoad::started, "https://example.com/a");
  fake_->simulate_title(tab.id, "A page");
  fake_->simulate_load(tab.id, pd::PageLoad::finished, "https://example.com/a#x");
  ASSERT_EQ(announced_.size(), 3u);
  EXPECT_EQ(announced_[0]["loading"], true);
  EXPECT_EQ(announced_[0]["url"], "https://example.com/a");
  EXPECT_EQ(announced_[1]["title"], "A page");
  EXPECT_EQ(announced_[2]["loading"], false);
  EXPECT_EQ(announced_[2]["url"], "https://example.com/a#x");
  EXPECT_EQ(announced_[2]["front"], true);
  const auto tabs = web::web_tabs();
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0],
            (web::WebTab{tab.id, "A page", "https://example.com/a#x", false, false, false}));

  // The page filter keeps tabs off local files and the app's own pages.
  EXPECT_FALSE(fake_->simulate_navigation(tab.id, "file:///etc/passwd"));
  EXPECT_TRUE(fake_->simulate_navigation(tab.id, "https://example.org/"));
}

// The pop-up opened here takes number 3, which matters for the label expected at the end.
TEST_F(BrowserTest, close_all_announces_removes_and_lets_the_next_tab_build_a_new_host) {
  const web::WebTab first = open();
  open();
  fake_->simulate_title(first.id, "Mail");
  ASSERT_TRUE(
      fake_->simulate_new_window(first.id, {"https://example.com/p", pd::LogicalSize{1, 1}, {}}));
  announced_.clear();

  web::close_all(*desktop_);
  // Two tabs give two events; the pop-up is closed without one. The closing records carry no title
  // or URL, though the first tab had the title "Mail".
  ASSERT_EQ(announced_.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(announced_[i].dump(), nlohmann::json({{"id", web::tab_label(i + 1)},
                                                    {"title", ""},
                                                    {"url", ""},
                                                    {"loading", false},
                                                    {"closed", true},
                                                    {"front", false}})
                                        .dump());
  }
  // The host and the pop-up are gone along with the tabs.
  EXPECT_EQ(fake_->window_labels(), std::vector<std::string>{"main"});
  EXPECT_TRUE(web::web_tabs().empty());
  EXPECT_EQ(web::web_active(), std::nullopt);

  // The stored data goes a second later.
  ASSERT_EQ(tasks_.size(), 1u);
  EXPECT_EQ(tasks_[0].delay, 1000ms);
  // The removal takes two steps: the delayed task passes it to the desktop, and the desktop's loop
  // carries it out when run_pending() is called.
  run_tasks();
  fake_->run_pending();
  const auto ops = fake_->operations();
  EXPECT_TRUE(std::any_of(ops.begin(), ops.end(),
                          [](const auto& op) { return op.kind == "remove_browser_data"; }));

  // Window changes and follower ticks find no host and change nothing.
  const std::size_t operations = fake_->operation_count();
  web::apply(*desktop_);
  EXPECT_EQ(web::follow_tick(*desktop_, std::nullopt), true);
  EXPECT_EQ(fake_->operation_count(), operations);

  // The counter was not reset by close_all(), so labels used before are not given out again.
  EXPECT_EQ(open().id, "lumivar-web-tab-4");
  EXPECT_TRUE(fake_->window_state(web::host_label).has_value());
  EXPECT_EQ(followers_, 1);  // the follower is started once per process
}

// The app may quit within the second close_all() waits, and its Desktop go: the
// stored data is then removed without it, never through a destroyed Desktop.
TEST_F(BrowserTest, the_delayed_data_removal_outlives_the_desktop) {
  // The cases differ in when the desktop ends. loop_ended stops its loop and desktop_gone destroys
  // it, both before the delayed task runs. In the last case the task has already passed the
  // removal to the loop, and the desktop is destroyed before the loop gets to it.
  enum class End { loop_runs, loop_ended, desktop_gone, gone_before_the_loop_ran_it };
  struct Case {
    const char* name;
    End end;
    bool removed_by_the_desktop;
  };
  const Case cases[] = {
      {"the loop runs", End::loop_runs, true},
      {"the loop has ended", End::loop_ended, false},
      {"the desktop is gone", End::desktop_gone, false},
      {"gone before its loop ran the removal", End::gone_before_the_loop_ran_it, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir scratch("bv-web-data");
    const std::filesystem::path data = scratch.path() / "browser";
    std::filesystem::create_directories(data);
    test_support::write_file(data / "cookies", "kept");
    pd::Options options;
    options.browser_data_dir = data;
    // This desktop has a single owner, so reset() below really destroys it. The fixture's shared
    // desktop could not be used for that.
    std::unique_ptr<pd::fake::FakeDesktop> desktop = pd::fake::create({}, options);
    // Drops what an earlier step queued, so that the only task left is the one from close_all().
    tasks_.clear();
    web::close_all(*desktop);
    ASSERT_EQ(tasks_.size(), 1u);
    if (c.end == End::loop_ended) {
      // The quit is requested first, so that run() comes back instead of holding up the test.
      desktop->quit();
      desktop->run();
    }
    if (c.end == End::desktop_gone) desktop.reset();
    run_tasks();
    if (c.end == End::gone_before_the_loop_ran_it) desktop.reset();
    // Where the loop still runs, this is what carries out the removal. After loop_ended the
    // desktop still exists, but the files have to be gone without its help.
    if (desktop) desktop->run_pending();
    // When the desktop does the removal, its recorded operation is the proof; in the other cases
    // the folder itself must have disappeared.
    if (c.removed_by_the_desktop) {
      const auto ops = desktop->operations();
      EXPECT_TRUE(std::any_of(ops.begin(), ops.end(),
                              [](const auto& op) { return op.kind == "remove_browser_data"; }));
    } else {
      EXPECT_FALSE(std::filesystem::exists(data));
    }
  }
}

// Neither the page nor the browser's own calls take a tab to a refused address.
TEST_F(BrowserTest, a_tab_is_never_loaded_with_a_refused_address) {
  const web::WebTab tab = open();
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "brisvale-app://localhost/"}) {
    SCOPED_TRACE(url);
    // Loading by a call goes through the same filter as a page's own navigation, which is
    // simulated below. A refusal is an error that names the URL, and the tab stays on its page.
    const Status loaded = fake_->load_url(tab.id, url);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), std::string("navigation to ") + url + " refused");
    EXPECT_EQ(fake_->find_webview(tab.id)->url, "https://example.com/");
    EXPECT_FALSE(fake_->simulate_navigation(tab.id, url));
  }
  // An allowed address still loads, so the refusals above are not those of a tab that takes
  // nothing.
  EXPECT_TRUE(fake_->load_url(tab.id, "https://example.org/").has_value());
  EXPECT_EQ(fake_->find_webview(tab.id)->url, "https://example.org/");
}

// Each row switches off one of the four conditions for showing the host and leaves the others on.
struct Hidden {
  const char* name;
  bool layout;
  bool visible;
  bool front;
  bool main_shown;
};

TEST_F(BrowserTest, the_host_is_hidden_unless_every_condition_holds) {
  const Hidden cases[] = {
      {"no page area", false, true, true, true},
      {"not wanted", true, false, true, true},
      {"no front tab", true, true, false, true},
      {"main window hidden", true, true, true, false},
  };
  for (const Hidden& c : cases) {
    SCOPED_TRACE(c.name);
    web::close_all(*desktop_);
    // The page area and the wish to be seen are not tied to a tab, so they are cleared by hand; a
    // row would otherwise start with the values of the one before.
    web::state::STATE().with([](web::BrowserState& s) {
      s.layout.reset();
      s.visible = false;
    });
    // The last row hides the main window, so each row makes sure that it is shown.
    ASSERT_TRUE(fake_->show("main").has_value());
    const web::WebTab tab = open();
    if (c.layout) web::web_layout(desktop_, 0, 40, 600, 400);
    web::web_set_visible(desktop_, true);
    // The host has to be seen first, so that its hiding below is due to the one condition taken
    // away. Only the row without a page area never shows it.
    ASSERT_TRUE(host_visible() == (c.layout));
    if (!c.visible) web::web_set_visible(desktop_, false);
    if (!c.front) web::web_close(desktop_, tab.id);
    if (!c.main_shown) {
      ASSERT_TRUE(fake_->hide("main").has_value());
      // This test has not called watch_main_window(), so the host is brought up to date by a
      // direct call.
      web::apply(*desktop_);
    }
    EXPECT_FALSE(host_visible());
  }
}

TEST_F(BrowserTest, only_the_front_page_is_shown) {
  const std::string a = open().id;
  const std::string b = open().id;
  const std::string c = open().id;
  // The middle tab is chosen, so that neither the first nor the newest can pass as the front page
  // by accident.
  web::web_activate(desktop_, b);
  show_pages();
  EXPECT_TRUE(host_visible());
  EXPECT_FALSE(webview_visible(a));
  EXPECT_TRUE(webview_visible(b));
  EXPECT_FALSE(webview_visible(c));
  web::web_activate(desktop_, c);
  EXPECT_FALSE(webview_visible(a));
  EXPECT_FALSE(webview_visible(b));
  EXPECT_TRUE(webview_visible(c));
  // An id that is no tab becomes the front, and no page is shown.
  web::web_activate(desktop_, "lumivar-web-tab-77");
  EXPECT_EQ(web::web_active(), "lumivar-web-tab-77");
  EXPECT_FALSE(webview_visible(a) || webview_visible(b) || webview_visible(c));
}

TEST_F(BrowserTest, a_layout_before_the_first_tab_sizes_and_places_it) {
  // There is no host yet. The area is remembered and used when the first tab builds one.
  show_pages({10, 20, 640, 480});
  const std::string id = open().id;
  const auto ops = fake_->operations();
  const auto added = std::find_if(ops.begin(), ops.end(), [&](const auto& op) {
    return op.kind == "add_webview" && op.label == id;
  });
  ASSERT_NE(added, ops.end());
  EXPECT_TRUE(host_visible());
  const auto host = fake_->window_state(web::host_label);
  const auto inner = fake_->inner_position("main");
  ASSERT_TRUE(inner.has_value());
  // The area counts from the inside of the main window, not from its frame. The main window's
  // scale is 1 here, so 10 and 20 are added unchanged.
  EXPECT_EQ(host->outer_position, (pd::PhysicalPosition{inner->x + 10, inner->y + 20}));
  EXPECT_EQ(host->inner_size, (pd::PhysicalSize{640, 480}));
  // Moving the main window and telling its watchers moves the host along.
  web::watch_main_window(desktop_);
  ASSERT_TRUE(fake_->set_position("main", pd::PhysicalPosition{300, 200}).has_value());
  // set_position() changes the window, and this call tells the watchers about it. The host then
  // goes to 300 + 10 and 200 + 20.
  fake_->simulate_window_change("main", pd::WindowChange::moved);
  EXPECT_EQ(fake_->window_state(web::host_label)->outer_position, (pd::PhysicalPosition{310, 220}));
}

// A tick is given what the tick before returned, whether the main window was shown, and returns
// the present answer. Without an earlier answer nullopt is passed.
TEST_F(BrowserTest, the_follower_places_only_when_the_main_window_shows_or_hides) {
  open();
  show_pages();
  EXPECT_TRUE(web::follow_tick(*desktop_, std::nullopt));
  std::size_t operations = fake_->operation_count();
  EXPECT_TRUE(web::follow_tick(*desktop_, true));
  // An unchanged tick asks the main window and nothing else.
  for (std::size_t i = operations; i < fake_->operation_count(); ++i) {
    EXPECT_EQ(fake_->operations()[i].label, "main");
  }
  // A minimized window counts as hidden. The answer changes from true to false, so this tick
  // places the host again and hides it.
  fake_->set_minimized("main", true);
  EXPECT_FALSE(web::follow_tick(*desktop_, true));
  EXPECT_FALSE(host_visible());
  fake_->set_minimized("main", false);
  // Passing false makes this a change once more, and the host comes back without any other call.
  EXPECT_TRUE(web::follow_tick(*desktop_, false));
  EXPECT_TRUE(host_visible());
}

// A page area in logical units, the main window's inner position and scale, and the physical
// rectangle that should come out.
struct Placed {
  const char* name;
  pd::PhysicalPosition inner;
  double scale;
  web::PageArea area;
  pd::PhysicalRect expected;
};

TEST(Placement, scales_and_rounds_half_away_from_zero) {
  // In the first row x is 100 + 10.25 × 2 = 120.5, which rounds to 121, and the height 0.2 × 2 =
  // 0.4 rounds to 0 and is raised to 1. Halves move away from zero, so -0.5 gives -1 and 2.5 gives
  // 3. Sizes are never below one pixel, even for a height of -4. Positions stop at the limits of a
  // signed 32-bit number and sizes at the limit of an unsigned one.
  const Placed cases[] = {
      {"scale 2", {100, 50}, 2, {10.25, 20, 300.5, 0.2}, {{121, 90}, {601, 1}}},
      {"halves go outward", {0, 0}, 1, {-0.5, 0.5, 2.5, 1.5}, {{-1, 1}, {3, 2}}},
      {"empty area is one pixel", {0, 0}, 1, {0, 0, 0, -4}, {{0, 0}, {1, 1}}},
      {"huge values saturate",
       {2'000'000'000, 0},
       1,
       {1e12, -1e12, 1e12, 10},
       {{2'147'483'647, -2'147'483'648}, {4'294'967'295u, 10}}},
  };
  for (const Placed& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(web::placement(c.inner, c.scale, c.area), c.expected);
  }
}

TEST_F(BrowserTest, tab_commands_act_only_on_open_tabs) {
  const web::WebTab tab = open();
  struct Case {
    const char* name;
    std::function<Status(const std::string&)> call;
  };
  // The order matters, as all rows use the same tab: "go" takes it to example.org first, and "open
  // outside" then passes on that address.
  const Case cases[] = {
      {"go", [this](const std::string& id) { return web::web_go(desktop_, id, "example.org"); }},
      {"back", [this](const std::string& id) { return web::web_back(desktop_, id); }},
      {"forward", [this](const std::string& id) { return web::web_forward(desktop_, id); }},
      {"reload", [this](const std::string& id) { return web::web_reload(desktop_, id); }},
      {"open outside",
       [this](const std::string& id) { return web::web_open_outside(desktop_, id); }},
  };
  std::vector<std::string> opened;
  // The opener is shared by the process. Replacing it keeps the test from starting a real browser,
  // and as the new one refers to the local list, the former one has to be put back before the test
  // ends.
  const pd::opener::OpenFn previous = pd::opener::set_opener([&](std::string_view url) -> Status {
    opened.emplace_back(url);
    return {};
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The application's own window, a closed tab and a label never used.
    for (const char* id : {"main", "lumivar-web-tab-9", "lumivar-web-host"}) {
      const Status done = c.call(id);
      ASSERT_FALSE(done.has_value()) << id;
      EXPECT_EQ(done.error(), "This tab is closed.");
    }
    EXPECT_TRUE(c.call(tab.id).has_value());
  }
  pd::opener::set_opener(previous);
  EXPECT_EQ(fake_->find_webview("main")->url, app_page);  // never navigated
  EXPECT_EQ(fake_->find_webview(tab.id)->url, "https://example.org/");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/"});
  const auto ops = fake_->operations();
  // Back and forward work by running a script in the page. Exactly two scripts also shows that the
  // calls with other ids ran none.
  std::vector<std::string> scripts;
  for (const auto& op : ops) {
    if (op.kind == "evaluate_script") scripts.push_back(op.detail);
  }
  EXPECT_EQ(scripts, (std::vector<std::string>{"history.back()", "history.forward()"}));
}

// These URLs pass the page filter, so a tab can be on them, but they mean nothing to another
// program and are refused there.
TEST_F(BrowserTest, only_web_addresses_are_opened_outside) {
  const web::WebTab tab = open();
  std::vector<std::string> opened;
  const pd::opener::OpenFn previous = pd::opener::set_opener([&](std::string_view url) -> Status {
    opened.emplace_back(url);
    return {};
  });
  for (const char* url : {"data:text/html,<b>x</b>", "about:blank", "blob:https://a.example/1"}) {
    // The navigation changes the page that the tab is on, and that page's address is what
    // web_open_outside() judges.
    ASSERT_TRUE(fake_->simulate_navigation(tab.id, url));
    const Status done = web::web_open_outside(desktop_, tab.id);
    ASSERT_FALSE(done.has_value()) << url;
    EXPECT_EQ(done.error(), "This page can't be opened outside.");
  }
  pd::opener::set_opener(previous);
  EXPECT_TRUE(opened.empty());
}

}  // namespace
