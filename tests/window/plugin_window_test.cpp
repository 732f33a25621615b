// The window plugin's list and self-destroy, the assist bar's close request and
// notification permission, on the recording fake desktop.
#include "window/plugin_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/notification_permission.h"
#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
using window_test::make_desktop;
using window_test::page_window;

// The windows are created in an order that is not alphabetical, so a list sorted by label would
// not pass for one in creation order.
std::shared_ptr<platform::desktop::fake::FakeDesktop> plugin_desktop() {
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop = make_desktop({});
  for (const char* label : {"summary", "main", "dashboard"}) {
    EXPECT_TRUE(desktop->create_window(page_window(label)).has_value());
  }
  return desktop;
}

TEST(plugin_window, lists_every_window_in_creation_order) {
  auto desktop = plugin_desktop();
  EXPECT_EQ(window::plugin_window::get_all_windows(desktop),
            (std::vector<std::string>{"summary", "main", "dashboard"}));
}

// Covers who may destroy what, and when. Destroying is put off so that the page still exists to
// receive the answer; the window is therefore still found right after the call and is gone once
// the pending work has run.
TEST(plugin_window, a_page_destroys_only_its_own_window_after_answering) {
  auto desktop = plugin_desktop();
  const ipc::CallingWindow main{.window_label = "main", .webview_label = "main"};
  struct Case {
    std::optional<std::string> label;
    std::string refusal;
  };
  const Case refused[] = {
      {"summary", "a page may only destroy its own window"},
      {"nowhere", "window not found"},
  };
  // The refusals run first, while all the windows still stand, so "summary" is refused for its
  // owner and not for being absent.
  for (const Case& c : refused) {
    const Status got = window::plugin_window::destroy(desktop, main, c.label);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.refusal);
  }
  ASSERT_TRUE(window::plugin_window::destroy(desktop, main, "main").has_value());
  // Answered first: the window goes on the loop's next turn.
  EXPECT_TRUE(desktop->find_window("main").has_value());
  desktop->run_pending();
  EXPECT_FALSE(desktop->find_window("main").has_value());
  EXPECT_TRUE(desktop->find_window("summary").has_value());

  // Without a label the caller's own window is meant.
  const ipc::CallingWindow dashboard{.window_label = "dashboard", .webview_label = "dashboard"};
  ASSERT_TRUE(window::plugin_window::destroy(desktop, dashboard, std::nullopt).has_value());
  desktop->run_pending();
  EXPECT_EQ(window::plugin_window::get_all_windows(desktop), std::vector<std::string>{"summary"});
}

// The handler's true means the close is refused. The window must survive, and its page is told so
// that it can decide what to do. The summary page listens as well, to show that the event goes to
// one page only.
TEST(plugin_window, the_assist_bar_close_request_reaches_its_page_and_is_refused) {
  auto desktop = plugin_desktop();
  desktop->page_listen("main", "window:close-requested");
  desktop->page_listen("summary", "window:close-requested");
  // The desktop is captured by reference because it holds this handler; a copy of the shared
  // pointer would make it own itself and never be freed. The conditions are tested from left to
  // right, so the refusal runs only for a close request on "main".
  desktop->set_window_event_handler([&desktop](const pd::WindowEvent& event) {
    return event.label == "main" && event.kind == pd::WindowEventKind::close_requested &&
           window::plugin_window::refuse_close_and_tell_page(*desktop, "main");
  });
  EXPECT_TRUE(desktop->simulate_window_event({"main", pd::WindowEventKind::close_requested}));
  desktop->run_pending();
  EXPECT_TRUE(desktop->find_window("main").has_value());
  const auto heard = desktop->page_events("main");
  ASSERT_FALSE(heard.empty());
  // `back` is valid only because the list was just checked not to be empty. The event carries JSON
  // null, as there is nothing to tell beyond its name.
  EXPECT_EQ(heard.back().event, "window:close-requested");
  EXPECT_EQ(heard.back().payload_json, "null");
  EXPECT_TRUE(desktop->page_events("summary").empty());
}

// The check answers with a bool, while the request answers with the word a page expects.
TEST(notification_permission, is_granted_on_this_desktop) {
  EXPECT_TRUE(pd::notification_permission::is_permission_granted());
  EXPECT_EQ(pd::notification_permission::request_permission(), "granted");
}

}  // namespace
