// The click-through commands through the router, with their argument keys and
// types as pages send them, against the process's click-through on the fake
// desktop. The process's watch thread is never started here: its start is
// replaced once for this test program, and time is a number the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "support/fake_desktop.h"
#include "window/click_through.h"

namespace {

namespace pd = platform::desktop;
namespace ic = ipc;
using router_test::call;
using router_test::FakeReply;

struct ClickThroughCommands {
  static constexpr auto rows = std::tuple{
      ic::sync<"set_main_hit_shapes", &window::click_through::set_main_hit_shapes>(
          ic::injected, ic::key("shapes"), ic::key("scale")),
      ic::sync<"sync_main_click_through", &window::click_through::sync_main_click_through>(
          ic::injected),
  };
};

std::atomic<std::uint64_t> test_now{50'000};

void use_test_seams() {
  (void)window::click_through::configure_process({
      .now_ms = [] { return test_now.load(); },
      .hold_until_ms = [] { return std::uint64_t{0}; },
      .spawn = [](std::string, std::function<void()>) -> Status { return {}; },
      .sleep = [](std::chrono::milliseconds) {},
  });
}

struct ClickHost {
  ClickHost() {
    use_test_seams();
    pd::WindowOptions main;
    main.label = "main";
    main.decorations = false;
    main.position = pd::LogicalPosition{100, 0};
    main.inner_size = {600, 54};
    EXPECT_TRUE(desktop->create_window(main).has_value());
    states->manage(std::static_pointer_cast<pd::Desktop>(desktop));
  }

  std::string invoke(const std::string& command, const std::string& payload) {
    auto reply = std::make_shared<FakeReply>();
    EXPECT_TRUE(handler(call(command, payload), reply));
    desktop->run_pending();
    return reply->wait();
  }
  bool ignores_cursor_events() const {
    return desktop->window_state("main")->ignores_cursor_events;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& o : desktop->operations()) {
      if (o.kind == "emit") out.push_back(o.detail);
    }
    return out;
  }

  std::shared_ptr<pd::fake::FakeDesktop> desktop{pd::fake::create({})};
  std::shared_ptr<pd::StateRegistry> states = std::make_shared<pd::StateRegistry>();
  pd::InvokeHandler handler =
      ipc::router::make_invoke_handler_for<ClickThroughCommands>({.states = states});
};

TEST(click_through_commands, read_their_arguments_strictly) {
  struct Case {
    const char* name;
    std::string command;
    std::string payload;
    std::string answer;
  };
  const std::string invalid_shapes =
      "reject invalid args `shapes` for command `set_main_hit_shapes`: ";
  const Case cases[] = {
      {"one shape", "set_main_hit_shapes", R"({"shapes":[[0,0,100,54,12]],"scale":2})",
       "json null"},
      {"no shapes", "set_main_hit_shapes", R"({"shapes":[],"scale":1.5})", "json null"},
      {"a shape the bar drops", "set_main_hit_shapes", R"({"shapes":[[5,0,5,10,0]],"scale":1})",
       "json null"},
      {"four numbers", "set_main_hit_shapes", R"({"shapes":[[0,0,100,54]],"scale":1})",
       invalid_shapes + "invalid length 4, expected an array of length 5"},
      {"six numbers", "set_main_hit_shapes", R"({"shapes":[[0,0,100,54,1,2]],"scale":1})",
       invalid_shapes + "invalid length 6, expected fewer elements in array"},
      {"a shape as an object", "set_main_hit_shapes",
       R"({"shapes":[{"x0":0,"y0":0,"x1":1,"y1":1,"r":0}],"scale":1})",
       invalid_shapes + "invalid type: map, expected an array of length 5"},
      {"a number as text", "set_main_hit_shapes", R"({"shapes":[[0,0,"100",54,0]],"scale":1})",
       invalid_shapes + "invalid type: string \"100\", expected f64"},
      {"shapes not a list", "set_main_hit_shapes", R"({"shapes":5,"scale":1})",
       invalid_shapes + "invalid type: integer `5`, expected a sequence"},
      {"no scale", "set_main_hit_shapes", R"({"shapes":[]})",
       "reject command set_main_hit_shapes missing required key scale"},
      {"no shapes key", "set_main_hit_shapes", R"({"scale":1})",
       "reject command set_main_hit_shapes missing required key shapes"},
      {"the sync", "sync_main_click_through", "{}", "json null"},
  };
  ClickHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host.invoke(c.command, c.payload), c.answer);
  }
}

TEST(click_through_commands, publishing_and_syncing_switch_the_bar_at_once) {
  ClickHost host;
  ASSERT_TRUE(host.desktop->show("main").has_value());
  // The bar's corner is at (100, 0); its one control covers points 0 to 100.
  host.desktop->set_cursor_position({150, 20});
  EXPECT_EQ(host.invoke("set_main_hit_shapes", R"({"shapes":[[0,0,100,54,12]],"scale":1})"),
            "json null");
  EXPECT_FALSE(host.ignores_cursor_events());
  const std::size_t events = host.events().size();

  host.desktop->set_cursor_position({450, 20});
  EXPECT_EQ(host.invoke("sync_main_click_through", "{}"), "json null");
  EXPECT_TRUE(host.ignores_cursor_events());
  EXPECT_EQ(host.events().size(), events + 1);
  EXPECT_EQ(host.events().back(), "assist-bar-pointer-left null");

  // A publication that covers the cursor makes the bar take clicks again.
  EXPECT_EQ(host.invoke("set_main_hit_shapes", R"({"shapes":[[300,0,400,54,0]],"scale":1})"),
            "json null");
  EXPECT_FALSE(host.ignores_cursor_events());
  EXPECT_EQ(host.events().back(), "assist-bar-pointer-entered null");
}

}  // namespace
