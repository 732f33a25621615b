// The assist bar's panel set-up on the recording fake desktop: the window hints
// it asks for, its failures, and the two focus lines of its listener.
#include "runtime/panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_desktop.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;

std::unique_ptr<fake::FakeDesktop> with_bar() {
  auto desktop = fake::create({});
  pd::WindowOptions main;
  main.label = "main";
  main.visible = false;
  main.focus = false;
  EXPECT_TRUE(desktop->create_window(main).has_value());
  return desktop;
}

std::vector<std::string> changes_of_main(const fake::FakeDesktop& desktop) {
  std::vector<std::string> out;
  for (const fake::Operation& o : desktop.operations()) {
    if (o.label == "main" && o.kind != "create_window") out.push_back(o.kind + " " + o.detail);
  }
  return out;
}

TEST(panel, init_makes_the_bar_a_floating_panel) {
  auto desktop = with_bar();
  ASSERT_TRUE(runtime::panel::init(*desktop, {.package_name = "Brisvale"}).has_value());
  EXPECT_EQ(
      changes_of_main(*desktop),
      (std::vector<std::string>{"set_window_kind utility", "set_always_on_top true",
                                "set_visible_on_all_workspaces true", "set_skip_taskbar true"}));
  const std::optional<fake::FakeWindow> bar = desktop->window_state("main");
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->kind, pd::WindowKind::utility);
  // It may still take the focus when clicked, so its text fields stay usable.
  EXPECT_TRUE(bar->accept_focus);
  EXPECT_FALSE(bar->options.focus) << "no focus when it appears";
  EXPECT_FALSE(bar->visible);
}

TEST(panel, init_fails_without_the_bar_or_when_a_hint_is_refused) {
  {
    auto desktop = fake::create({});
    const Status done = runtime::panel::init(*desktop, {.package_name = "Brisvale"});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "window `main` not found");
    EXPECT_EQ(desktop->operation_count(), 0u);
  }
  for (std::size_t refused = 1; refused <= 4; ++refused) {
    SCOPED_TRACE(refused);
    auto desktop = with_bar();
    desktop->fail_call(desktop->operation_count() + refused);
    const Status done = runtime::panel::init(*desktop, {.package_name = "Brisvale"});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), fake::failure_text);
    EXPECT_EQ(changes_of_main(*desktop).size(), refused) << "nothing after the refusal";
  }
}

TEST(panel, focus_changes_of_the_bar_reach_the_log) {
  std::vector<std::string> log;
  auto desktop = with_bar();
  ASSERT_TRUE(runtime::panel::init(
                  *desktop, {.package_name = "Brisvale",
                             .log = [&](std::string line) { log.push_back(std::move(line)); }})
                  .has_value());
  using Kind = pd::WindowEventKind;
  for (const pd::WindowEvent& event : {
           pd::WindowEvent{"main", Kind::focused},
           pd::WindowEvent{"main", Kind::unfocused},
           pd::WindowEvent{"summary", Kind::focused},
           pd::WindowEvent{"main", Kind::close_requested},
           pd::WindowEvent{"main", Kind::destroyed},
       }) {
    runtime::panel::on_window_event(event);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"[info]: \"Brisvale\" panel becomes key window!",
                                           "[info]: panel resigned from key window!"}));
}

TEST(panel, listener_lines) {
  struct Case {
    const char* event;
    const char* package_name;
    std::string line;
  };
  const Case cases[] = {
      {"window_did_become_key", "Brisvale", "[info]: \"Brisvale\" panel becomes key window!"},
      {"window_did_become_key", R"(Bris"va\le)",
       R"([info]: "Bris\"va\\le" panel becomes key window!)"},
      {"window_did_resign_key", "Brisvale", "[info]: panel resigned from key window!"},
      {"window_did_move", "Brisvale", ""},
      {"", "Brisvale", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(runtime::panel::listener_line(c.event, c.package_name), c.line);
  }
}

}  // namespace
