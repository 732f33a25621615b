/*
 * Drives the fake desktop as a back end and its pages would, and checks what it records and
 * delivers. The thread that creates the desktop is its main thread: window calls made there act at
 * once, while script results, replies and page deliveries wait until the test turns the loop with
 * `run_pending`, `run_until` or `run`. A test therefore acts, turns the loop where needed, and
 * then reads operations, window state or page events. The page tests share one fixture of windows
 * and webviews, and their calls go through the invoke handler that the test installs.
 */
#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/encoding.h"

namespace platform::desktop::fake {
// Readable failure messages.
void PrintTo(const PageEvent& e, std::ostream* out) { *out << e.event << " " << e.payload_json; }
// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they print.
void PrintTo(const PageChannelMessage& m, std::ostream* out) {
  *out << m.channel << "#" << m.index << " " << m.kind << " " << m.data;
}
void PrintTo(const Operation& o, std::ostream* out) {
  *out << o.kind << "(" << o.label << ", " << o.detail << ")" << (o.failed ? " failed" : "");
}
}  // namespace platform::desktop::fake

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using namespace std::chrono_literals;
using nlohmann::json;

// Leaves the webview label unset, so the webview takes the label of its window.
pd::WindowOptions page_window(std::string label) {
  pd::WindowOptions options;
  options.label = std::move(label);
  options.url = pd::app_url("index.html");
  return options;
}

// The prefix shows which alternative the payload held, so text and bytes of the same content do
// not compare equal.
std::string text_of(const std::variant<std::string, std::vector<std::uint8_t>>& payload) {
  if (const auto* text = std::get_if<std::string>(&payload)) return "text:" + *text;
  const auto& bytes = std::get<std::vector<std::uint8_t>>(payload);
  return "bytes:" + std::string(bytes.begin(), bytes.end());
}

class FakeDesktopTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so operation counts and labels start
  // afresh every time.
  std::unique_ptr<fake::FakeDesktop> desktop_ = fake::create({});
};

TEST_F(FakeDesktopTest, windows_are_unique_by_label_and_recorded) {
  ASSERT_TRUE(desktop_->create_window(page_window("a")).has_value());

  struct Case {
    std::string name;
    pd::WindowOptions options;
    std::string error;
  };
  // Window label "b" is free, so only the clash of webview labels can refuse this one. Webview "a"
  // exists because window "a" was made without a webview label of its own.
  pd::WindowOptions same_webview = page_window("b");
  same_webview.webview_label = "a";
  const Case refused[] = {
      {"same window label", page_window("a"), "a window labelled `a` already exists"},
      {"same webview label", same_webview, "a webview labelled `a` already exists"},
      {"empty label", page_window(""), "a window needs a label"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const Status made = desktop_->create_window(c.options);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), c.error);
  }
  // A refused creation leaves nothing behind: neither the list of labels nor that of created
  // windows grows.
  EXPECT_EQ(desktop_->window_labels(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(desktop_->created_windows().size(), 1u);
  const auto info = desktop_->find_window("a");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->webview_labels, (std::vector<std::string>{"a"}));
  const auto ops = desktop_->operations();
  // Refused calls are recorded too: one window made and three refused give four operations.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0], (fake::Operation{"create_window", "a", pd::app_url("index.html"), false}));
  EXPECT_EQ(ops[3].label, "");

  ASSERT_TRUE(desktop_->destroy_window("a").has_value());
  // Destroying the window takes its webview with it, and both labels stop resolving.
  EXPECT_FALSE(desktop_->find_window("a").has_value());
  EXPECT_FALSE(desktop_->find_webview("a").has_value());
  EXPECT_EQ(desktop_->destroy_window("a").error(), "window `a` not found");
}

// The requested size is that of the content, so a title bar adds to the outer height and pushes
// the inner position down. The bar scales with the rest: at 1.5x it is 28 * 1.5 = 42 pixels, so
// the inner y is 30 + 42 = 72 and the outer height 300 + 42 = 342. Without decorations the inner
// and outer values are the same.
TEST(fake_desktop, geometry_follows_scale_and_title_bar) {
  struct Case {
    std::string name;
    bool decorations;
    double scale;
    pd::PhysicalPosition outer_position;
    pd::PhysicalPosition inner_position;
    pd::PhysicalSize inner_size;
    pd::PhysicalSize outer_size;
  };
  // Created at logical (10, 20), 300 x 200, with a 28-pixel title bar.
  const Case cases[] = {
      {"decorated", true, 1.0, {10, 20}, {10, 48}, {300, 200}, {300, 228}},
      {"undecorated at 2x", false, 2.0, {20, 40}, {20, 40}, {600, 400}, {600, 400}},
      {"decorated at 1.5x", true, 1.5, {15, 30}, {15, 72}, {450, 300}, {450, 342}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scale is fixed when the desktop is made, so each case needs a desktop of its own.
    auto desktop = fake::create({.scale_factor = c.scale});
    pd::WindowOptions options;
    options.label = "w";
    options.position = pd::LogicalPosition{10, 20};
    options.inner_size = {300, 200};
    options.decorations = c.decorations;
    ASSERT_TRUE(desktop->create_window(options).has_value());
    EXPECT_EQ(desktop->outer_position("w").value(), c.outer_position);
    EXPECT_EQ(desktop->inner_position("w").value(), c.inner_position);
    EXPECT_EQ(desktop->inner_size("w").value(), c.inner_size);
    EXPECT_EQ(desktop->outer_size("w").value(), c.outer_size);
    EXPECT_EQ(desktop->scale_factor("w").value(), c.scale);
  }
}

// The cases share one window and build on each other, so their order matters: the resizes expect
// the position left by the physical move. Until the first resize the size is 1600 x 1200, which is
// 800 x 600 logical at scale 2.
TEST(fake_desktop, moves_and_resizes_in_either_unit) {
  auto desktop = fake::create({.scale_factor = 2.0});
  ASSERT_TRUE(desktop->create_window({.label = "w", .decorations = false}).has_value());
  struct Case {
    std::string name;
    std::function<Status()> change;
    pd::PhysicalPosition position;
    pd::PhysicalSize size;
    std::string detail;
  };
  const Case cases[] = {
      {"logical move",
       [&] {
         // At scale 2, 5.5 becomes 11 and 7 becomes 14.
         return desktop->set_position("w", pd::LogicalPosition{5.5, 7});
       },
       {11, 14},
       {1600, 1200},
       "logical:5.5,7"},
      {"physical move",
       [&] {
         return desktop->set_position("w", pd::PhysicalPosition{-3, 9});
       },
       {-3, 9},
       {1600, 1200},
       "physical:-3,9"},
      {"logical resize",
       [&] {
         // 100.25 * 2 is 200.5, which rounds to 201 physical pixels.
         return desktop->set_size("w", pd::LogicalSize{100.25, 50});
       },
       {-3, 9},
       {201, 100},
       "logical:100.25x50"},
      {"physical resize",
       [&] {
         return desktop->set_size("w", pd::PhysicalSize{333, 77});
       },
       {-3, 9},
       {333, 77},
       "physical:333x77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.change().has_value());
    // The recorded detail keeps the unit and the numbers as the caller gave them, before scaling.
    EXPECT_EQ(desktop->operations().back().detail, c.detail);
    EXPECT_EQ(desktop->outer_position("w").value(), c.position);
    EXPECT_EQ(desktop->inner_size("w").value(), c.size);
  }
}

TEST(fake_desktop, visibility_and_focus) {
  struct Case {
    std::string name;
    bool visible;
    bool focus;
    std::vector<std::string> steps;
    bool expect_visible;
    bool expect_focused;
  };
  // A window that ends up hidden ends up without focus as well, even after a focus call that
  // succeeded. The wish for focus given at creation is not lost, though: it takes effect when the
  // hidden window is shown.
  const Case cases[] = {
      {"shown at creation", true, true, {}, true, true},
      {"shown without focus", true, false, {}, true, false},
      {"hidden at creation", false, true, {}, false, false},
      {"hidden then shown", false, true, {"show"}, true, true},
      {"shown without focus, then focused", true, false, {"focus"}, true, true},
      {"focus does not show", false, true, {"focus"}, false, false},
      {"hidden loses focus", true, true, {"hide"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = fake::create({});
    ASSERT_TRUE(
        desktop->create_window({.label = "w", .visible = c.visible, .focus = c.focus}).has_value());
    for (const std::string& step : c.steps) {
      // Any step other than "show" and "hide" counts as focus, so a new kind of step needs its own
      // arm here.
      const Status done = step == "show"   ? desktop->show("w")
                          : step == "hide" ? desktop->hide("w")
                                           : desktop->set_focus("w");
      ASSERT_TRUE(done.has_value());
    }
    const auto state = desktop->window_state("w");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->visible, c.expect_visible);
    EXPECT_EQ(state->focused, c.expect_focused);
    // Visibility can be read in two places, the window state and the window info, and they have to
    // agree.
    EXPECT_EQ(desktop->find_window("w")->visible, c.expect_visible);
  }
}

TEST(fake_desktop, failing_call_n_changes_nothing) {
  struct Case {
    std::string name;
    std::size_t n;
    fake::FailMode mode;
    std::vector<bool> failed;  // per operation below
  };
  const Case cases[] = {
      {"none", 0, fake::FailMode::once, {false, false, false, false}},
      {"the first", 1, fake::FailMode::once, {true, false, false, false}},
      {"the second once", 2, fake::FailMode::once, {false, true, false, false}},
      {"from the third on", 3, fake::FailMode::from_then_on, {false, false, true, true}},
      {"past the end", 9, fake::FailMode::from_then_on, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = fake::create({});
    // Calls are counted from one, so 0 picks none and 9 lies beyond the four calls below.
    desktop->fail_call(c.n, c.mode);
    const Status created = desktop->create_window({.label = "w", .visible = false});
    const Status moved = desktop->set_position("w", pd::PhysicalPosition{7, 8});
    const Status shown = desktop->show("w");
    const Status emitted = desktop->emit("e", "null");
    // All four calls are made whatever the earlier ones returned, so index i means the same call
    // in `results`, `ops` and `failed`.
    const std::vector<Status> results = {created, moved, shown, emitted};
    const auto ops = desktop->operations();
    // A call made to fail is still recorded, so the count is four in every case.
    ASSERT_EQ(ops.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(ops[i].kind);
      EXPECT_EQ(ops[i].failed, c.failed[i]);
      // The move and the show also need the window the first call made.
      const bool needs_window = i == 1 || i == 2;
      // The `failed` flag marks the injected failure only. In the case "the first", the move has
      // `failed` false and yet returns an error, because window "w" was never made. The emit needs
      // no window and succeeds.
      EXPECT_EQ(results[i].has_value(), !c.failed[i] && !(needs_window && c.failed[0]));
      if (c.failed[i]) {
        EXPECT_EQ(results[i].error(), fake::failure_text);
      }
    }
    const auto state = desktop->window_state("w");
    // When the creation itself failed there is no window to ask about, so the checks on position
    // and visibility are skipped.
    EXPECT_EQ(state.has_value(), !c.failed[0]);
    if (state) {
      // Compared as two truth values, so a failed move must also be shown to have left the window
      // somewhere else than (7, 8).
      EXPECT_EQ(state->outer_position == (pd::PhysicalPosition{7, 8}), !c.failed[1]);
      EXPECT_EQ(state->visible, !c.failed[2]);
    }
  }
}

TEST_F(FakeDesktopTest, simulated_window_events_follow_the_handler) {
  std::vector<pd::WindowEventKind> seen;
  // Returning true asks to keep the window open, which this handler does for the label "keep"
  // alone.
  desktop_->set_window_event_handler([&](const pd::WindowEvent& event) {
    seen.push_back(event.kind);
    return event.label == "keep";
  });
  ASSERT_TRUE(desktop_->create_window({.label = "keep"}).has_value());
  ASSERT_TRUE(desktop_->create_window({.label = "go"}).has_value());
  using K = pd::WindowEventKind;

  // The result tells whether the close was refused.
  EXPECT_TRUE(desktop_->simulate_window_event({"keep", K::close_requested}));
  EXPECT_TRUE(desktop_->find_window("keep").has_value());
  EXPECT_FALSE(desktop_->simulate_window_event({"go", K::close_requested}));
  // A close that is not refused destroys the window at once, with no turn of the loop.
  EXPECT_FALSE(desktop_->find_window("go").has_value());
  // A refusal only counts for close requests.
  EXPECT_FALSE(desktop_->simulate_window_event({"keep", K::focused}));
  EXPECT_TRUE(desktop_->window_state("keep")->focused);
  desktop_->simulate_window_event({"keep", K::unfocused});
  EXPECT_FALSE(desktop_->window_state("keep")->focused);
  // The `destroyed` entry has no simulated event of its own: the desktop sends it when the close
  // of "go" goes through.
  EXPECT_EQ(seen, (std::vector{K::close_requested, K::close_requested, K::destroyed, K::focused,
                               K::unfocused}));
}

TEST_F(FakeDesktopTest, window_hints_are_kept_and_changed) {
  ASSERT_TRUE(desktop_
                  ->create_window({.label = "bar",
                                   .visible_on_all_workspaces = true,
                                   .skip_taskbar = true,
                                   .accept_focus = false,
                                   .kind = pd::WindowKind::utility})
                  .has_value());
  auto state = desktop_->window_state("bar");
  EXPECT_TRUE(state->skip_taskbar && state->visible_on_all_workspaces);
  EXPECT_FALSE(state->accept_focus);
  EXPECT_EQ(state->kind, pd::WindowKind::utility);

  ASSERT_TRUE(desktop_->set_window_kind("bar", pd::WindowKind::dock).has_value());
  ASSERT_TRUE(desktop_->set_skip_taskbar("bar", false).has_value());
  ASSERT_TRUE(desktop_->set_visible_on_all_workspaces("bar", false).has_value());
  ASSERT_TRUE(desktop_->set_accept_focus("bar", true).has_value());
  // The state is fetched again, since the one read before the setters does not follow their
  // changes.
  state = desktop_->window_state("bar");
  EXPECT_EQ(state->kind, pd::WindowKind::dock);
  EXPECT_FALSE(state->skip_taskbar || state->visible_on_all_workspaces);
  EXPECT_TRUE(state->accept_focus);
  // A setter for an unknown label reports an error and creates nothing to hold the hint.
  EXPECT_FALSE(desktop_->set_accept_focus("none", true).has_value());

  EXPECT_EQ(desktop_->left_button_down(), false);
  desktop_->set_left_button_down(true);
  EXPECT_EQ(desktop_->left_button_down(), true);
}

TEST_F(FakeDesktopTest, calls_from_other_threads_wait_for_the_loop) {
  ASSERT_TRUE(desktop_->create_window({.label = "w", .visible = false}).has_value());
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    // Off the main thread this call blocks until the loop has carried it out.
    EXPECT_TRUE(desktop_->show("w").has_value());
    returned = true;
  });
  // Nothing runs until the main thread turns the loop.
  EXPECT_TRUE(desktop_->run_until([&] { return desktop_->operation_count() == 2; }, 10s));
  // The wait above ends at two operations, the creation being the first and this `show` the
  // second.
  EXPECT_TRUE(desktop_->window_state("w")->visible);
  // The join has to come after the loop has turned. Joining first would hang, as the caller waits
  // for the loop and the loop's thread would wait for the caller.
  caller.join();
  // Read only after the join, because the caller may not have stored the flag yet when the loop is
  // done with its call.
  EXPECT_TRUE(returned);
}

TEST_F(FakeDesktopTest, one_window_per_label_under_concurrent_creation) {
  constexpr int threads = 8;
  std::atomic<int> created{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      if (desktop_->create_window({.label = "same"}).has_value()) ++created;
      // Counted before the post, so the loop woken by that post already sees the new number. The
      // last worker's post is what lets the wait end.
      ++finished;
      desktop_->post_to_main([] {});  // wakes the loop to look again
    });
  }
  EXPECT_TRUE(desktop_->run_until([&] { return finished == threads; }, 10s));
  // By now each worker is past its creation call, the one step that needs the loop, so the joins
  // cannot hang.
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(desktop_->window_labels(), (std::vector<std::string>{"same"}));
}

TEST_F(FakeDesktopTest, monitors_and_cursor) {
  pd::Monitor left{"L", {{0, 0}, {1000, 800}}, {{0, 0}, {1000, 770}}, 1.0, false};
  pd::Monitor right{"R", {{1000, 0}, {2000, 1600}}, {{1000, 0}, {2000, 1600}}, 2.0, false};
  desktop_->set_monitors({left, right});
  auto monitors = desktop_->monitors();
  ASSERT_TRUE(monitors.has_value());
  // Neither monitor was marked primary, so the desktop marks the first in the list; the rest comes
  // back as it was given.
  left.is_primary = true;
  EXPECT_EQ(*monitors, (std::vector<pd::Monitor>{left, right}));

  desktop_->set_cursor_position({1500, 20});
  EXPECT_EQ(desktop_->cursor_position().value(), (pd::PhysicalPosition{1500, 20}));
}

TEST_F(FakeDesktopTest, quitting_ends_the_loop_for_good) {
  bool before = false;
  // Queued before `quit`, so it still has to run.
  ASSERT_TRUE(desktop_->post_to_main([&] { before = true; }));
  desktop_->quit();
  // `quit` came first, so this call works off what was already queued and then returns.
  desktop_->run();
  EXPECT_TRUE(before);
  EXPECT_FALSE(desktop_->post_to_main([] {}));
  Status late;
  // Called from another thread, where the call has to go through the loop. There is no window "w"
  // either, but the error reported is that the loop has ended.
  std::thread([&] { late = desktop_->show("w"); }).join();
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), pd::loop_ended_text);
}

TEST_F(FakeDesktopTest, evaluate_script_answers_through_the_loop) {
  ASSERT_TRUE(desktop_->create_window(page_window("w")).has_value());
  std::vector<std::string> results;
  auto collect = [&](Result<std::string> r) {
    results.push_back(r.value_or("error:" + r.error()));
  };
  ASSERT_TRUE(desktop_->evaluate_script("w", "1 + 1", collect).has_value());
  // Set between the two calls: the first still answers "null", so the result is fixed when the
  // script is handed in, not when the callback runs.
  desktop_->set_script_result(error("ReferenceError"));
  ASSERT_TRUE(desktop_->evaluate_script("w", "nope", collect).has_value());
  // Even a result that is already known reaches the callback only through the loop.
  EXPECT_TRUE(results.empty());
  desktop_->run_pending();
  EXPECT_EQ(results, (std::vector<std::string>{"null", "error:ReferenceError"}));
  EXPECT_EQ(desktop_->operations().back(),
            (fake::Operation{"evaluate_script", "w", "nope", false}));
  // An unknown webview is refused in the return value, without waiting for the loop.
  EXPECT_EQ(desktop_->evaluate_script("x", "1").error(), "webview `x` not found");
}

// ---- Page calls ---------------------------------------------------------------

class FakePagesTest : public FakeDesktopTest {
 protected:
  // Window "b" holds two webviews, "b" and "b-child", which lets the tests tell a window label
  // from a webview label and a targeted event from one sent to all.
  void SetUp() override {
    ASSERT_TRUE(desktop_->create_window(page_window("a")).has_value());
    ASSERT_TRUE(desktop_->create_window(page_window("b")).has_value());
    ASSERT_TRUE(desktop_->add_webview("b", {.label = "b-child", .url = pd::app_url("index.html")})
                    .has_value());
    // The one page with a browser context. Its calls and its attempts to listen are turned away in
    // the tests below.
    pd::WindowOptions web = page_window("web");
    web.url = "https://example.com/";
    web.context = pd::WebContextKind::browser;
    ASSERT_TRUE(desktop_->create_window(web).has_value());
  }

  // Makes the call and turns the loop, so a command answered within the handler is finished on
  // return. A test that wants to look at an unfinished call uses `page_invoke` itself.
  std::shared_ptr<const fake::PageCall> call(std::string webview, std::string command,
                                             std::string body = "{}",
                                             std::string content_type = "application/json") {
    auto result = desktop_->page_invoke(webview, std::move(command), std::move(body),
                                        std::move(content_type));
    desktop_->run_pending();
    return result;
  }

  // Drops the payloads, for checks on the order of events alone.
  static std::vector<std::string> event_names(const std::vector<fake::PageEvent>& events) {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.event);
    return names;
  }
};

TEST_F(FakePagesTest, calls_reach_the_handler_with_native_labels_and_payload) {
  struct Seen {
    std::string command, webview, window, payload;
  };
  std::vector<Seen> seen;
  // Returning true says that the command is known.
  desktop_->set_invoke_handler([&](pd::Invocation&& c, std::shared_ptr<pd::Reply> reply) {
    seen.push_back({c.command, c.webview_label, c.window_label, text_of(c.payload)});
    reply->json("1");
    return true;
  });
  struct Case {
    std::string webview;
    std::string body;
    std::string content_type;
    std::string window;
    std::string payload;
  };
  // A JSON content type gives text, also with a charset behind it, while the two other types give
  // bytes even when the body is readable. The binary body is built with an explicit length of 2,
  // since a string made from the bare literal would end at its leading zero byte.
  const Case cases[] = {
      {"a", R"({"x":1})", "application/json", "a", R"(text:{"x":1})"},
      {"b-child", "{}", "application/json; charset=UTF-8", "b", "text:{}"},
      {"a", std::string("\0\xff", 2), "application/octet-stream", "a",
       "bytes:" + std::string("\0\xff", 2)},
      {"a", "not json", "text/plain", "a", "bytes:not json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.webview + " " + c.content_type);
    // One handler serves all the cases, so what it saw is cleared before each call.
    seen.clear();
    const auto got = call(c.webview, "cmd", c.body, c.content_type);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].webview, c.webview);
    // For "b-child" this is "b": the window is looked up from the webview and not taken to have
    // the same label.
    EXPECT_EQ(seen[0].window, c.window);
    EXPECT_EQ(seen[0].payload, c.payload);
    EXPECT_TRUE(got->finished);
    EXPECT_EQ(got->status, 200u);
    EXPECT_EQ(got->content_type, "application/json");
    EXPECT_EQ(got->body_text(), "1");
  }
}

TEST_F(FakePagesTest, replies_and_refusals) {
  // The command name selects how the handler behaves, so each row of the table below takes one
  // path through it.
  desktop_->set_invoke_handler([&](pd::Invocation&& c, std::shared_ptr<pd::Reply> reply) {
    if (c.command == "json") reply->json(R"({"k":"v"})");
    if (c.command == "bytes") reply->bytes({0, 1, 2});
    if (c.command == "reject") reply->reject("it \"failed\"\n\xC3\xA9");
    if (c.command == "twice") {
      // The first answer wins, and the rejection after it is ignored.
      reply->json("\"first\"");
      reply->reject("second");
    }
    // The handler also returns false for this one, but an answer already given outweighs that.
    if (c.command == "unknown but answered") reply->json("0");
    // The exception does not reach the test. The reply goes unanswered, and the call ends as
    // dropped.
    if (c.command == "throws") throw std::runtime_error("handler bug");
    // "dropped": the reply is let go unanswered.
    return c.command != "unknown but answered" && c.command != "unknown";
  });
  struct Case {
    std::string command;
    bool dropped;
    unsigned status;
    std::string content_type;
    std::string body;
  };
  // A dropped call counts as finished with status 0, so `finished` alone does not mean that there
  // was an answer.
  const Case cases[] = {
      {"json", false, 200, "application/json", R"({"k":"v"})"},
      {"bytes", false, 200, "application/octet-stream", std::string("\0\1\2", 3)},
      {"reject", false, 400, "text/plain; charset=utf-8", "it \"failed\"\n\xC3\xA9"},
      {"twice", false, 200, "application/json", "\"first\""},
      {"unknown", false, 400, "text/plain; charset=utf-8", "Command unknown not found"},
      {"unknown but answered", false, 200, "application/json", "0"},
      {"dropped", true, 0, "", ""},
      {"throws", true, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto got = call("a", c.command);
    EXPECT_TRUE(got->finished);
    EXPECT_EQ(got->dropped, c.dropped);
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->content_type, c.content_type);
    EXPECT_EQ(got->body_text(), c.body);
  }
}

TEST_F(FakePagesTest, without_a_handler_every_command_is_unknown) {
  // The answer is the same as when a handler returns false for a command.
  const auto got = call("a", "plugin:app|version");
  EXPECT_EQ(got->status, 400u);
  EXPECT_EQ(got->body_text(), "Command plugin:app|version not found");
}

TEST_F(FakePagesTest, browser_pages_never_reach_the_handler) {
  bool called = false;
  desktop_->set_invoke_handler([&](pd::Invocation&&, std::shared_ptr<pd::Reply>) {
    called = true;
    return true;
  });
  // "nobody" is the label of no webview. Both calls are dropped rather than answered as unknown
  // commands.
  for (const std::string webview : {"web", "nobody"}) {
    SCOPED_TRACE(webview);
    const auto got = call(webview, "cmd");
    EXPECT_TRUE(got->dropped);
  }
  EXPECT_FALSE(called);
}

TEST_F(FakePagesTest, replies_from_other_threads_finish_on_the_loop) {
  std::vector<std::thread> threads;
  desktop_->set_invoke_handler([&](pd::Invocation&&, std::shared_ptr<pd::Reply> reply) {
    // The thread holds its own copy of the reply. Without it the reply would be let go when the
    // handler returns, and the call would end as dropped.
    threads.emplace_back([reply] { reply->json("\"later\""); });
    return true;
  });
  // `call` would turn the loop, so the page call is made directly. The handler runs within it,
  // which is why `threads` is filled by the next line.
  const auto got = desktop_->page_invoke("a", "cmd", "{}");
  for (std::thread& t : threads) t.join();
  // The join guarantees that the reply has been given, so what still keeps the call unfinished is
  // the loop.
  EXPECT_FALSE(got->finished);
  desktop_->run_pending();
  EXPECT_TRUE(got->finished);
  EXPECT_EQ(got->body_text(), "\"later\"");
}

// Page emits are commands of the table (ipc/event_commands.h); the layer hands
// them to the invoke handler and serves emit_from_page like its own emits, with
// the emitting page as the source.
TEST_F(FakePagesTest, page_emits_reach_listeners_first_then_app_pages) {
  desktop_->set_invoke_handler([this](pd::Invocation&& call, std::shared_ptr<pd::Reply> reply) {
    const json args = json::parse(std::get<std::string>(call.payload));
    // The payload is parsed and written out again, so listeners get JSON text and not a parsed
    // value. The source is the label the desktop gave for the caller, not something the page put
    // in its arguments.
    pd::Event event{args.at("event").get<std::string>(), args.at("payload").dump(), std::nullopt,
                    call.webview_label};
    // Without a target the event is meant for all the pages that listen.
    if (call.command == "plugin:event|emit_to") event.target = args.at("target").get<std::string>();
    const Status sent = desktop_->emit_from_page(std::move(event));
    sent.has_value() ? reply->json("null") : reply->reject(sent.error());
    return true;
  });
  for (const std::string page : {"a", "b", "b-child"})
    ASSERT_TRUE(desktop_->page_listen(page, "note"));
  // A page with a browser context cannot subscribe at all.
  EXPECT_FALSE(desktop_->page_listen("web", "note"));
  std::vector<pd::Event> heard;
  // Notes how many events page "a" had each time the listener ran, which is what shows the order
  // of listener and pages.
  std::vector<std::size_t> page_events_when_heard;
  desktop_->listen("note", [&](const pd::Event& e) {
    heard.push_back(e);
    page_events_when_heard.push_back(desktop_->page_events("a").size());
  });
  const auto emitted = call("a", "plugin:event|emit", R"({"event":"note","payload":{"n":1}})");
  EXPECT_EQ(emitted->status, 200u);
  EXPECT_EQ(emitted->body_text(), "null");
  const auto targeted =
      call("b-child", "plugin:event|emit_to", R"({"target":"b","event":"note","payload":2})");
  EXPECT_EQ(targeted->body_text(), "null");

  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].source_webview, "a");
  EXPECT_EQ(heard[0].payload_json, R"({"n":1})");
  EXPECT_FALSE(heard[0].target.has_value());
  EXPECT_EQ(heard[1].source_webview, "b-child");
  EXPECT_EQ(heard[1].target, "b");
  // The listener sees 0 and not 1 at the first event, so it ran before that event got to the page.
  // The 1 at the second is the first event, delivered in between.
  EXPECT_EQ(page_events_when_heard, (std::vector<std::size_t>{0, 1}));

  const fake::PageEvent first{"note", R"({"n":1})"};
  const fake::PageEvent second{"note", "2"};
  // The second event was aimed at "b", so "a" has just the first.
  EXPECT_EQ(desktop_->page_events("a"), (std::vector<fake::PageEvent>{first}));
  // Window "b" holds both "b" and "b-child": emit_to("b") reaches both.
  EXPECT_EQ(desktop_->page_events("b"), (std::vector<fake::PageEvent>{first, second}));
  EXPECT_EQ(desktop_->page_events("b-child"), (std::vector<fake::PageEvent>{first, second}));
  EXPECT_TRUE(desktop_->page_events("web").empty());
}

// ---- Events from the back end -----------------------------------------------------

TEST_F(FakePagesTest, emits_are_checked_and_delivered_in_order) {
  // A bad name or payload is refused in the return value, before any turn of the loop.
  EXPECT_EQ(desktop_->emit("", "null").error(), "event name is empty");
  EXPECT_EQ(desktop_->emit("e", "{bad").error(), "event payload is not valid JSON");
  EXPECT_EQ(desktop_->emit_to("a", "e", "").error(), "event payload is not valid JSON");
  // All three pages listen to "lost" as well, so its absence below comes from the missing target
  // and not from a missing subscription.
  for (const std::string page : {"a", "b", "b-child"}) {
    for (const std::string name : {"seq", "only", "lost"}) desktop_->page_listen(page, name);
  }

  // Unlike `show`, an emit from another thread does not wait for the loop: the main thread is held
  // in the join and turns nothing meanwhile.
  std::thread([this] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(desktop_->emit("seq", std::to_string(i)).has_value());
  }).join();
  ASSERT_TRUE(desktop_->emit_to("b-child", "only", "true").has_value());
  // A target that matches nothing is no error; the event just reaches no page.
  ASSERT_TRUE(desktop_->emit_to("nobody", "lost", "true").has_value());
  desktop_->run_pending();

  std::vector<fake::PageEvent> expected;
  for (int i = 0; i < 20; ++i) expected.push_back({"seq", std::to_string(i)});
  EXPECT_EQ(desktop_->page_events("a"), expected);
  EXPECT_EQ(desktop_->page_events("b"), expected);
  // "b-child" is aimed at by its own label, so its neighbour "b" in the same window does not get
  // this event.
  expected.push_back({"only", "true"});
  EXPECT_EQ(desktop_->page_events("b-child"), expected);
}

TEST_F(FakePagesTest, listeners_come_and_go) {
  std::vector<std::string> heard;
  const pd::ListenerId first =
      desktop_->listen("x", [&](const pd::Event& e) { heard.push_back("1:" + e.payload_json); });
  desktop_->listen("x", [&](const pd::Event& e) { heard.push_back("2:" + e.payload_json); });
  desktop_->listen("y", [&](const pd::Event& e) { heard.push_back("y:" + e.payload_json); });
  ASSERT_TRUE(desktop_->emit("x", "1").has_value());
  desktop_->unlisten(first);
  // A target limits which pages get an event, not which listeners: the remaining listener for "x"
  // hears this one too.
  ASSERT_TRUE(desktop_->emit_to("a", "x", "2").has_value());
  // Listeners run in the order they were added and within the emit itself, so no turn of the loop
  // is needed before this check.
  EXPECT_EQ(heard, (std::vector<std::string>{"1:1", "2:1", "2:2"}));
}

TEST_F(FakePagesTest, an_every_event_listener_hears_all_names_and_targets) {
  std::vector<std::string> heard;
  // Hears events of every name, and the target, where there is one, is put into the text after an
  // @.
  const pd::ListenerId all = desktop_->listen_all([&](const pd::Event& e) {
    heard.push_back(e.name + (e.target ? "@" + *e.target : "") + ":" + e.payload_json);
  });
  ASSERT_TRUE(desktop_->emit("x", "1").has_value());
  ASSERT_TRUE(desktop_->emit_to("a", "y", "2").has_value());
  desktop_->unlisten(all);
  ASSERT_TRUE(desktop_->emit("z", "3").has_value());
  EXPECT_EQ(heard, (std::vector<std::string>{"x:1", "y@a:2"}));
}

TEST_F(FakePagesTest, listeners_may_listen_unlisten_and_emit) {
  std::vector<std::string> heard;
  // Declared ahead of the listener, which reads it by reference when it runs, after `listen` has
  // stored the id here.
  pd::ListenerId self = 0;
  self = desktop_->listen("outer", [&](const pd::Event&) {
    heard.push_back("outer");
    // The listener removes itself while it is running, and the rest of its body must still be
    // carried out.
    desktop_->unlisten(self);
    desktop_->listen("inner", [&](const pd::Event&) { heard.push_back("inner"); });
    // This emit runs inside the outer one. The listener added just above hears it at once.
    ASSERT_TRUE(desktop_->emit("inner", "null").has_value());
  });
  desktop_->page_listen("a", "outer");
  desktop_->page_listen("a", "inner");
  ASSERT_TRUE(desktop_->emit("outer", "null").has_value());
  // The outer listener is gone by now, so this adds nothing to `heard`; the page still gets the
  // event.
  ASSERT_TRUE(desktop_->emit("outer", "null").has_value());
  desktop_->run_pending();
  EXPECT_EQ(heard, (std::vector<std::string>{"outer", "inner"}));
  // "inner" comes first because listeners run before their event is queued for the pages, so the
  // nested emit is queued ahead of the outer one.
  EXPECT_EQ(event_names(desktop_->page_events("a")),
            (std::vector<std::string>{"inner", "outer", "outer"}));
}

// ---- What pages listen to ---------------------------------------------------------

TEST_F(FakePagesTest, pages_get_only_the_events_they_listen_to) {
  ASSERT_TRUE(desktop_->page_listen("a", "x"));
  ASSERT_TRUE(desktop_->page_listen("a", "x"));  // twice is once
  ASSERT_TRUE(desktop_->page_listen("b-child", "y"));
  ASSERT_TRUE(desktop_->emit("x", "1").has_value());
  ASSERT_TRUE(desktop_->emit("y", "2").has_value());
  ASSERT_TRUE(desktop_->emit_to("b", "x", "3").has_value());  // b listens to nothing
  desktop_->run_pending();
  EXPECT_EQ(desktop_->page_events("a"), (std::vector<fake::PageEvent>{{"x", "1"}}));
  // "b-child" is in window "b" and so within reach of the targeted "x", but it listens to "y"
  // alone.
  EXPECT_EQ(desktop_->page_events("b-child"), (std::vector<fake::PageEvent>{{"y", "2"}}));
  EXPECT_TRUE(desktop_->page_events("b").empty());

  // One unlisten ends it; unlistening a name not listened to changes nothing.
  ASSERT_TRUE(desktop_->page_unlisten("a", "x"));
  ASSERT_TRUE(desktop_->page_unlisten("b-child", "never"));
  ASSERT_TRUE(desktop_->emit("x", "4").has_value());
  ASSERT_TRUE(desktop_->emit("y", "5").has_value());
  desktop_->run_pending();
  // The record of a page grows over the whole test, so "x" with payload 1 is still here, and the
  // new "4" is not.
  EXPECT_EQ(desktop_->page_events("a"), (std::vector<fake::PageEvent>{{"x", "1"}}));
  EXPECT_EQ(desktop_->page_events("b-child"),
            (std::vector<fake::PageEvent>{{"y", "2"}, {"y", "5"}}));
}

// Whether a page listens is asked when the loop reaches the event, as whether the
// page is there: a page that listens before then gets it, one that stopped does not.
TEST_F(FakePagesTest, listening_counts_when_the_loop_reaches_the_event) {
  // Both events are queued while "a" listens to "late" alone. The two subscriptions are then
  // swapped before the loop turns, and it is the later state that decides.
  desktop_->page_listen("a", "late");
  ASSERT_TRUE(desktop_->emit("early", "1").has_value());
  ASSERT_TRUE(desktop_->emit("late", "2").has_value());
  desktop_->page_listen("a", "early");
  desktop_->page_unlisten("a", "late");
  desktop_->run_pending();
  EXPECT_EQ(desktop_->page_events("a"), (std::vector<fake::PageEvent>{{"early", "1"}}));
}

TEST_F(FakePagesTest, a_new_document_listens_to_nothing) {
  struct Case {
    std::string name;
    std::function<Status()> load;
  };
  const Case cases[] = {
      {"reload", [this] { return desktop_->reload("a"); }},
      {"load_url", [this] { return desktop_->load_url("a", pd::app_url("other.html")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Subscribed before the load, so that it is the load that has to end the subscription.
    desktop_->page_listen("a", "x");
    ASSERT_TRUE(c.load().has_value());
    ASSERT_TRUE(desktop_->emit("x", "null").has_value());
    desktop_->run_pending();
    // Page "a" is shared by both cases, so the second one also relies on the first having
    // delivered nothing.
    EXPECT_TRUE(desktop_->page_events("a").empty());
  }
  // What the page asks after the load counts again.
  desktop_->page_listen("a", "x");
  ASSERT_TRUE(desktop_->emit("x", "1").has_value());
  desktop_->run_pending();
  EXPECT_EQ(desktop_->page_events("a"), (std::vector<fake::PageEvent>{{"x", "1"}}));
}

// A call carries the subscriptions of the document that made it: one made before
// a reload changes nothing afterwards.
TEST_F(FakePagesTest, calls_carry_their_documents_subscriptions) {
  // Holding both keeps the first set alive across the reload, so the two pointers compared below
  // cannot be equal through a reused address.
  std::vector<std::shared_ptr<pd::EventSubscriptions>> carried;
  desktop_->set_invoke_handler([&](pd::Invocation&& c, std::shared_ptr<pd::Reply> reply) {
    carried.push_back(c.subscriptions);
    reply->json("null");
    return true;
  });
  call("a", "cmd");
  ASSERT_TRUE(desktop_->reload("a").has_value());
  call("a", "cmd");
  ASSERT_EQ(carried.size(), 2u);
  ASSERT_TRUE(carried[0] && carried[1]);
  EXPECT_NE(carried[0], carried[1]);
  // This changes the set of the document that was replaced, so the page now loaded still listens
  // to nothing.
  carried[0]->listen("x");
  ASSERT_TRUE(desktop_->emit("x", "1").has_value());
  desktop_->run_pending();
  EXPECT_TRUE(desktop_->page_events("a").empty());
  carried[1]->listen("x");
  ASSERT_TRUE(desktop_->emit("x", "2").has_value());
  desktop_->run_pending();
  // The event with payload 1 is not delivered late: it had been dropped when the loop reached it.
  EXPECT_EQ(desktop_->page_events("a"), (std::vector<fake::PageEvent>{{"x", "2"}}));
}

TEST_F(FakePagesTest, an_event_is_heard_by_a_listener_or_a_page_that_listens) {
  EXPECT_FALSE(desktop_->is_heard("x"));
  desktop_->page_listen("b-child", "x");
  EXPECT_TRUE(desktop_->is_heard("x"));
  EXPECT_FALSE(desktop_->is_heard("y"));
  // Closing the webview takes its subscriptions along, and with them the last hearer of "x".
  ASSERT_TRUE(desktop_->close_webview("b-child").has_value());
  EXPECT_FALSE(desktop_->is_heard("x"));

  const pd::ListenerId named = desktop_->listen("x", [](const pd::Event&) {});
  EXPECT_TRUE(desktop_->is_heard("x"));
  EXPECT_FALSE(desktop_->is_heard("y"));
  desktop_->unlisten(named);
  // A listener for all events makes any name count as heard, even "y", which nothing asked for by
  // name.
  const pd::ListenerId all = desktop_->listen_all([](const pd::Event&) {});
  EXPECT_TRUE(desktop_->is_heard("y"));
  desktop_->unlisten(all);
  EXPECT_FALSE(desktop_->is_heard("y"));
}

// ---- Channels ---------------------------------------------------------------------

TEST_F(FakePagesTest, channel_messages_keep_their_order) {
  std::shared_ptr<pd::Channel> channel;
  desktop_->set_invoke_handler([&](pd::Invocation&& c, std::shared_ptr<pd::Reply> reply) {
    // The channel is kept beyond the handler's return, so that messages can go on after the reply.
    channel = c.open_channel(5);
    channel->send_json(R"({"first":true})");
    reply->json("null");
    return true;
  });
  call("b-child", "subscribe");
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->id(), 5u);
  // The thread has its own copy of the pointer and sends while the main thread waits in the join,
  // so sending cannot depend on the loop.
  std::thread([channel] {
    for (std::uint8_t i = 0; i < 10; ++i) channel->send_bytes({i, 255});
  }).join();
  desktop_->run_pending();

  const auto messages = desktop_->page_channel_messages("b-child");
  // One message from inside the handler and ten from the thread.
  ASSERT_EQ(messages.size(), 11u);
  // The index starts at 0 and is shared by both kinds of message, so the byte message for i has
  // index i + 1.
  EXPECT_EQ(messages[0], (fake::PageChannelMessage{5, 0, "json", R"({"first":true})"}));
  for (std::uint8_t i = 0; i < 10; ++i) {
    const std::vector<std::uint8_t> bytes{i, 255};
    // Bytes are recorded as base64 text, so they are compared in that form.
    EXPECT_EQ(messages[i + 1u],
              (fake::PageChannelMessage{5, i + 1u, "bytes", core::encoding::base64_encode(bytes)}));
  }
  // Messages go to the webview that opened the channel and not to its neighbour in the same
  // window.
  EXPECT_TRUE(desktop_->page_channel_messages("b").empty());
}

TEST_F(FakePagesTest, channels_to_pages_that_are_gone_refuse_messages) {
  std::shared_ptr<pd::Channel> channel;
  desktop_->set_invoke_handler([&](pd::Invocation&& c, std::shared_ptr<pd::Reply> reply) {
    channel = c.open_channel(1);
    reply->json("null");
    return true;
  });
  call("b-child", "subscribe");
  // Accepted, but delivery waits for the loop, and the page is closed before that. A true result
  // is thus no promise that the message arrives.
  EXPECT_TRUE(channel->send_json("1"));
  ASSERT_TRUE(desktop_->close_webview("b-child").has_value());
  // The refusal starts with the close itself, before the loop turns.
  EXPECT_FALSE(channel->send_json("2"));
  EXPECT_FALSE(channel->send_bytes({1}));
  desktop_->run_pending();
  EXPECT_TRUE(desktop_->page_channel_messages("b-child").empty());

  // A page of the same label later is a different page.
  ASSERT_TRUE(
      desktop_->add_webview("b", {.label = "b-child", .url = pd::app_url("x.html")}).has_value());
  // The channel belongs to the page that opened it, so the familiar label does not bring it back
  // to life.
  EXPECT_FALSE(channel->send_json("3"));
  desktop_->run_pending();
  EXPECT_TRUE(desktop_->page_channel_messages("b-child").empty());

  // A channel of the new page is refused once its whole window is destroyed.
  call("b-child", "subscribe");
  // The handler has just put the new page's channel into `channel`, so sending works again.
  EXPECT_TRUE(channel->send_json("5"));
  ASSERT_TRUE(desktop_->destroy_window("b").has_value());
  // Destroying the window ends the pages inside it, just as closing the webview did.
  EXPECT_FALSE(channel->send_json("6"));

  // And once the Desktop is gone, sends go nowhere.
  desktop_.reset();
  // The channel outlives the desktop here, so the call has to give its answer without the desktop.
  EXPECT_FALSE(channel->send_json("4"));
}

// The fake is made directly (the product's factory knows only the GTK back end);
// the creating thread is its main thread.
TEST(fake_desktop, the_creating_thread_is_the_main_thread) {
  const std::unique_ptr<fake::FakeDesktop> made = fake::create({});
  EXPECT_TRUE(made->is_main_thread());
  EXPECT_TRUE(made->create_window({.label = "w"}).has_value());
  EXPECT_EQ(made->window_labels(), (std::vector<std::string>{"w"}));
  // The main thread is held in the join, so this question has to be answered without the loop,
  // unlike a window call.
  std::thread([&] { EXPECT_FALSE(made->is_main_thread()); }).join();
}

}  // namespace
