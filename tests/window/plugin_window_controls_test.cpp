// The window plugin's commands on the caller's own window, on the recording fake
// desktop: which window they reach, what they ask of the desktop, the maximize
// toggle, resize edges and background colours.
#include "window/plugin_window_controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace controls = window::plugin_window_controls;
using window_test::changes;
using window_test::make_desktop;
using window_test::page_window;

// The caller in all tests below. Commands measure "own window" against this label, so "summary" is
// the permitted target and "main" the forbidden one.
const ipc::CallingWindow summary_page{.window_label = "summary", .webview_label = "summary"};

// One window belongs to the caller and the other is a bystander whose untouched record proves that
// a command did not stray. EXPECT is used because the ASSERT macros return without a value and so
// do not compile in a function that returns one.
std::shared_ptr<platform::desktop::fake::FakeDesktop> two_windows() {
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop = make_desktop({});
  for (const char* label : {"summary", "main"}) {
    EXPECT_TRUE(desktop->create_window(page_window(label)).has_value());
  }
  return desktop;
}

// What was asked of the window after it was created.
std::vector<std::string> requests(const platform::desktop::fake::FakeDesktop& desktop,
                                  std::string_view label) {
  std::vector<std::string> all = changes(desktop, label);
  // The first entry belongs to the window's creation and is dropped. The guard matters because
  // erasing at the start of an empty vector is undefined behaviour.
  if (!all.empty()) all.erase(all.begin());
  return all;
}

using Command = std::function<Status(controls::DesktopPtr, controls::Label)>;

// One command with its arguments already bound, leaving only the desktop and the optional label
// open. An empty `change` marks a command that only reads and so leaves nothing in the window's
// record.
struct Named {
  std::string name;
  Command run;
  // What the call asks of the desktop for the caller's window.
  std::string change;
};

// The shared table that the ownership and failure tests run through, so a command added here gets
// those checks at once. `change` must match the fake's record to the letter: a size of 900 by
// 600.5 is recorded as `logical:900x600.5`. The toggle is expected as "maximize" because each test
// starts from a window that is not yet maximized.
std::vector<Named> every_command() {
  return {
      {"show", [](auto d, auto l) { return controls::show(d, summary_page, l); }, "show"},
      {"hide", [](auto d, auto l) { return controls::hide(d, summary_page, l); }, "hide"},
      {"set_focus", [](auto d, auto l) { return controls::set_focus(d, summary_page, l); },
       "set_focus"},
      {"set_size",
       [](auto d, auto l) { return controls::set_size(d, summary_page, l, 900, 600.5); },
       "set_size logical:900x600.5"},
      {"set_position",
       [](auto d, auto l) { return controls::set_position(d, summary_page, l, -20, 40); },
       "set_position logical:-20,40"},
      {"minimize", [](auto d, auto l) { return controls::minimize(d, summary_page, l); },
       "minimize"},
      {"unmaximize", [](auto d, auto l) { return controls::unmaximize(d, summary_page, l); },
       "unmaximize"},
      {"internal_toggle_maximize",
       [](auto d, auto l) { return controls::internal_toggle_maximize(d, summary_page, l); },
       "maximize"},
      {"set_resizable",
       [](auto d, auto l) { return controls::set_resizable(d, summary_page, l, false); },
       "set_resizable false"},
      {"set_maximizable",
       [](auto d, auto l) { return controls::set_maximizable(d, summary_page, l, false); },
       "set_maximizable false"},
      {"start_dragging",
       [](auto d, auto l) { return controls::start_dragging(d, summary_page, l); },
       "start_move_drag"},
      {"start_resize_dragging",
       [](auto d, auto l) {
         // The page's spelling of the edge differs from the recorded one: `SouthEast` goes in and
         // `south_east` comes out.
         return controls::start_resize_dragging(d, summary_page, l, "SouthEast");
       },
       "start_resize_drag south_east"},
      {"set_background_color",
       [](auto d, auto l) {
         // Three channels are given, so the record shows the opaque alpha of 255 that the command
         // adds.
         return controls::set_background_color(d, summary_page, l, {17, 17, 19});
       },
       "set_background_color 17,17,19,255"},
      {"is_maximized",
       [](auto d, auto l) -> Status {
         // The read answers with a value, while the table needs a plain status. The macro passes
         // an error on, which the refusal test relies on, and the value itself is dropped.
         BV_TRY(controls::is_maximized(d, summary_page, l));
         return {};
       },
       ""},
  };
}

// A missing label and the caller's own label must behave the same. Each run gets a new desktop, so
// the record holds the one command under test and nothing from the run before.
TEST(plugin_window_controls, act_on_the_callers_own_window_with_or_without_its_label) {
  for (const Named& command : every_command()) {
    for (const controls::Label& label : {controls::Label{}, controls::Label{"summary"}}) {
      SCOPED_TRACE(command.name + (label ? " with label" : " without label"));
      auto desktop = two_windows();
      ASSERT_TRUE(command.run(desktop, label).has_value());
      // A read expects an empty list, which is not the same as a list holding one empty string.
      const std::vector<std::string> expected = command.change.empty()
                                                    ? std::vector<std::string>{}
                                                    : std::vector<std::string>{command.change};
      EXPECT_EQ(requests(*desktop, "summary"), expected);
      EXPECT_EQ(requests(*desktop, "main"), std::vector<std::string>{});
    }
  }
}

// A window that exists but belongs to another page and a label that matches no window are refused
// with different texts. In both cases the refusal comes before any change is requested, so the
// records of both windows stay empty.
TEST(plugin_window_controls, never_act_on_another_or_a_missing_window) {
  struct Target {
    std::string label;
    std::string refusal;
  };
  const Target targets[] = {{"main", "a page may only act on its own window"},
                            {"nowhere", "window not found"}};
  for (const Named& command : every_command()) {
    for (const Target& target : targets) {
      SCOPED_TRACE(command.name + " on " + target.label);
      auto desktop = two_windows();
      const Status got = command.run(desktop, target.label);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), target.refusal);
      EXPECT_EQ(requests(*desktop, "main"), std::vector<std::string>{});
      EXPECT_EQ(requests(*desktop, "summary"), std::vector<std::string>{});
    }
  }
}

TEST(plugin_window_controls, a_failed_desktop_request_is_the_answer) {
  for (const Named& command : every_command()) {
    // Commands without a recorded change are left out; this test is about requests that change the
    // window.
    if (command.change.empty()) continue;
    SCOPED_TRACE(command.name);
    auto desktop = two_windows();
    // Operations are numbered from the desktop's creation, and building the two windows has
    // already used some. One past the current count is therefore the first counted call the
    // command makes.
    desktop->fail_call(desktop->operation_count() + 1);
    const Status got = command.run(desktop, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), platform::desktop::fake::failure_text);
  }
}

// Maximizing needs the window to be both resizable and maximizable, and if either is off the
// toggle succeeds without doing anything. Giving the size back has no such condition, otherwise a
// window whose flags changed while it was maximized would be stuck.
TEST(plugin_window_controls, the_toggle_maximizes_only_what_may_be_and_always_gives_back) {
  struct Case {
    std::string name;
    bool resizable;
    bool maximizable;
    bool maximized_after;
  };
  const Case cases[] = {
      {"resizable and maximizable", true, true, true},
      {"fixed in size", false, true, false},
      {"not maximizable", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = two_windows();
    ASSERT_TRUE(desktop->set_resizable("summary", c.resizable).has_value());
    ASSERT_TRUE(desktop->set_maximizable("summary", c.maximizable).has_value());
    // The two setters above are in the record too, so the toggle's own share is the difference:
    // one request when it maximizes, none when it may not.
    const std::size_t before = requests(*desktop, "summary").size();
    ASSERT_TRUE(
        controls::internal_toggle_maximize(desktop, summary_page, std::nullopt).has_value());
    EXPECT_EQ(controls::is_maximized(desktop, summary_page, std::nullopt), c.maximized_after);
    // Nothing at all is asked of a window that may not be maximized.
    EXPECT_EQ(requests(*desktop, "summary").size() - before, c.maximized_after ? 1u : 0u);
  }

  // A maximized window that may no longer be maximized is still given back its size.
  auto desktop = two_windows();
  // The order matters: the window is maximized while that is still allowed, then the permission is
  // taken away, and only then is it toggled again. The final record shows that the second toggle
  // asked for "unmaximize" despite the missing permission.
  ASSERT_TRUE(controls::internal_toggle_maximize(desktop, summary_page, "summary").has_value());
  ASSERT_EQ(controls::is_maximized(desktop, summary_page, "summary"), true);
  ASSERT_TRUE(controls::set_maximizable(desktop, summary_page, "summary", false).has_value());
  ASSERT_TRUE(controls::internal_toggle_maximize(desktop, summary_page, "summary").has_value());
  EXPECT_EQ(controls::is_maximized(desktop, summary_page, "summary"), false);
  EXPECT_EQ(requests(*desktop, "summary"),
            (std::vector<std::string>{"maximize", "set_maximizable false", "unmaximize"}));
}

// Edge names are matched exactly, case included. `North` is accepted, while `north` is refused
// even though it is the form the desktop records. The refusal quotes the name as it was given and
// leaves the window untouched.
TEST(plugin_window_controls, resize_edges_by_name) {
  const std::pair<std::string, std::string> named[] = {
      {"North", "north"}, {"NorthEast", "north_east"},
      {"East", "east"},   {"SouthEast", "south_east"},
      {"South", "south"}, {"SouthWest", "south_west"},
      {"West", "west"},   {"NorthWest", "north_west"},
  };
  for (const auto& [name, edge] : named) {
    auto desktop = two_windows();
    ASSERT_TRUE(
        controls::start_resize_dragging(desktop, summary_page, std::nullopt, name).has_value());
    EXPECT_EQ(requests(*desktop, "summary"), std::vector<std::string>{"start_resize_drag " + edge})
        << name;
  }
  for (const char* wrong : {"north", "Top", ""}) {
    auto desktop = two_windows();
    const Status got = controls::start_resize_dragging(desktop, summary_page, std::nullopt, wrong);
    ASSERT_FALSE(got.has_value()) << wrong;
    EXPECT_EQ(got.error(), std::string("invalid resize edge `") + wrong + "`");
    EXPECT_EQ(requests(*desktop, "summary"), std::vector<std::string>{});
  }
}

// Three values are taken as red, green and blue with alpha 255 added; four are used as they are,
// so a fully transparent 0,0,0,0 stays transparent. Lists of any other length tried here, from
// none to five, are refused.
TEST(plugin_window_controls, a_background_is_three_or_four_channels) {
  struct Case {
    std::vector<std::uint8_t> value;
    std::optional<pd::Rgba> set;  // none: refused
  };
  const Case cases[] = {
      {{17, 17, 19}, pd::Rgba{17, 17, 19, 255}},
      {{255, 255, 255, 255}, pd::Rgba{255, 255, 255, 255}},
      {{0, 0, 0, 0}, pd::Rgba{0, 0, 0, 0}},
      {{}, std::nullopt},
      {{1, 2}, std::nullopt},
      {{1, 2, 3, 4, 5}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    auto desktop = two_windows();
    const Status got = controls::set_background_color(desktop, summary_page, std::nullopt, c.value);
    if (c.set) {
      ASSERT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), controls::colour_error_text);
    }
    // Covers both outcomes in one check: an accepted colour must be stored, and after a refusal
    // the window must still have no background colour, since `c.set` is then empty.
    EXPECT_EQ(desktop->window_state("summary")->background_color, c.set);
  }
}

}  // namespace
