/*
 * Sends named commands with JSON arguments through the application's invoke handler and compares
 * the recorded replies, written as "json ...", "bytes ..." or "reject ...", with exact text.
 * Commands that touch windows run against a fake desktop, which the fixture registers in the state
 * registry the handler reads; the tests then look at the fake's window state to see the effect.
 * Summary capture and the window links live outside the fixture, so its teardown resets them for
 * the next test. The replay tests skip the handler and call the functions directly, with a fake
 * environment and temporary folders.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "shell/autostart_commands.h"
#include "shell/commands.h"
#include "shell/dev_commands.h"
#include "support/fake_desktop.h"
#include "support/files.h"
#include "window/links.h"
#include "window/pointer_hold.h"
#include "window/summary.h"

namespace {

using router_test::call;
using router_test::FakeReply;

// The handler's return value says whether the name is known, not whether the call succeeded: a
// refused call still returns true and carries a reject answer, while an unknown name returns false
// and leaves the reply without an answer.
TEST(app_commands, answer_through_the_application_handler) {
  struct Case {
    std::string name;
    platform::desktop::Invocation invocation;
    bool handled;
    std::vector<std::string> answers;
  };
  // The second row repeats the first row's command under a web tab's label, so the label alone
  // causes the refusal. Names are matched case-sensitively, as the last row shows.
  const Case cases[] = {
      {"the version", call("get_app_version"), true, {"json \"" BRISVALE_VERSION "\""}},
      {"the version from an in-app browser tab",
       call("get_app_version", "{}", "main", "lumivar-web-tab-2"),
       true,
       {"reject Not allowed from a web page."}},
      {"no crash-reporting configuration", call("get_crash_reporting_config"), true, {"json null"}},
      {"the transport probe, as raw bytes",
       call("probe_ipc_transport"),
       true,
       {"bytes 4096: 0000000000000000"}},
      {"a page's log line", call("dev_log", R"({"line":"hello"})"), true, {"json null"}},
      {"a log line that is not text",
       call("dev_log", R"({"line":5})"),
       true,
       {"reject invalid args `line` for command `dev_log`: invalid type: integer `5`, expected "
        "a string"}},
      {"a wrongly cased name", call("Get_app_version"), false, {}},
  };
  // An empty setup, with neither states nor a runtime, is enough for the commands in this table.
  auto handler = runtime::command_table::make_invoke_handler({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = std::make_shared<FakeReply>();
    // The case is const, so a copy is made that can be moved into the handler.
    platform::desktop::Invocation invocation = c.invocation;
    EXPECT_EQ(handler(std::move(invocation), reply), c.handled);
    EXPECT_EQ(reply->answers(), c.answers);
  }
}

// The answer text compared above shows just the first eight bytes, as 16 hex digits; the full body
// is compared here.
TEST(app_commands, the_probe_is_4096_zero_bytes) {
  auto handler = runtime::command_table::make_invoke_handler({});
  auto reply = std::make_shared<FakeReply>();
  ASSERT_TRUE(handler(call("probe_ipc_transport"), reply));
  EXPECT_EQ(reply->body(), std::vector<std::uint8_t>(4096, 0));
}

// The limit counts characters: 1500 two-byte characters (3000 bytes) are cut to 1000 characters,
// or 2000 bytes, with none split. A carriage return and a line feed become one space apiece, so
// "b\r\nc" turns into b, two spaces and c.
TEST(app_commands, dev_log_keeps_1000_characters_on_one_line) {
  std::string e_acute_1500;
  std::string e_acute_1000;
  for (int i = 0; i < 1500; ++i) e_acute_1500 += "\xC3\xA9";
  for (int i = 0; i < 1000; ++i) e_acute_1000 += "\xC3\xA9";
  struct Case {
    std::string name;
    std::string line;
    std::string message;
  };
  // The row with a NUL gives its length, 5, to the string constructor; without it the literal
  // would end at the NUL and the row would test just three characters.
  const Case cases[] = {
      {"short", "ui ready", "ui ready"},
      {"line breaks", "a\nb\r\nc", "a b  c"},
      {"1500 ASCII characters", std::string(1500, 'x'), std::string(1000, 'x')},
      {"exactly 1000", std::string(1000, 'y'), std::string(1000, 'y')},
      {"characters, not bytes", e_acute_1500, e_acute_1000},
      {"a tab and a NUL are left to the logger", std::string("a\tb\0c", 5),
       std::string("a\tb\0c", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::dev_commands::dev_log_message(c.line), c.message);
  }
}

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
namespace fs = std::filesystem;

// The application's handler with a fake desktop registered as the Desktop state.
class AppCommandsTest : public ::testing::Test {
 protected:
  // handler_ already exists when this runs. It shares states_, so a state managed here or later in
  // a test is found when a command asks for it.
  void SetUp() override {
    desktop_ = std::shared_ptr<fake::FakeDesktop>(fake::create({}));
    // States are looked up by type, so the pointer is converted to the Desktop interface first;
    // registered as a FakeDesktop it would not be found under the type the commands ask for.
    states_->manage(std::shared_ptr<pd::Desktop>(desktop_));
    runtime_.start();
  }
  // A test may leave capturing switched on or its own links installed, and both outlive the
  // fixture. The pending tasks run last, while desktop_ is still alive, so that tasks queued up to
  // this point are not left behind.
  void TearDown() override {
    window::summary::sync(*desktop_, false);
    window::links::install({});
    desktop_->run_pending();
  }

  // The answers of one call, waiting for an asynchronous one.
  std::vector<std::string> answers(pd::Invocation invocation) {
    // The reply is shared because an asynchronous command may still hold it after the handler has
    // returned.
    auto reply = std::make_shared<FakeReply>();
    EXPECT_TRUE(handler_(std::move(invocation), reply));
    // This blocks the test's thread without turning the fake main loop, so a command that waits
    // for the main loop must go through answers_pumping instead.
    reply->wait();
    return reply->answers();
  }

  // The same for an asynchronous call that needs the main loop: the loop turns
  // until the answer is there.
  std::vector<std::string> answers_pumping(pd::Invocation invocation) {
    auto reply = std::make_shared<FakeReply>();
    EXPECT_TRUE(handler_(std::move(invocation), reply));
    const auto answered = [&] { return !reply->answers().empty(); };
    // The deadline keeps a command that never answers from hanging the test: the list then comes
    // back empty and the caller's comparison fails.
    const auto deadline = std::chrono::steady_clock::now() + router_test::must_finish_within;
    while (!answered() && std::chrono::steady_clock::now() < deadline) {
      // Short slices of 5 ms let the loop return often enough for the deadline to be checked,
      // while the predicate ends a slice early once an answer is there.
      desktop_->run_until(answered, std::chrono::milliseconds(5));
    }
    return reply->answers();
  }

  // Kept under its concrete type so that tests can reach the fake's own controls, such as the
  // mouse button, the cursor position and the recorded operations.
  std::shared_ptr<fake::FakeDesktop> desktop_;
  std::shared_ptr<pd::StateRegistry> states_ = std::make_shared<pd::StateRegistry>();
  core::async::Runtime runtime_{{.threads = 1}};
  // Declared after states_ and runtime_ because its initialiser uses both. Members are destroyed
  // in reverse order, so the handler also goes before the runtime it points to.
  pd::InvokeHandler handler_ =
      runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
};

// Two calls through one handler give different answers, so the button is read anew on a call and
// not remembered from an earlier one.
TEST_F(AppCommandsTest, drag_activity_follows_the_left_button) {
  desktop_->set_left_button_down(true);
  EXPECT_EQ(answers(call("assist_bar_drag_active")), std::vector<std::string>{"json true"});
  desktop_->set_left_button_down(false);
  EXPECT_EQ(answers(call("assist_bar_drag_active")), std::vector<std::string>{"json false"});
}

TEST_F(AppCommandsTest, arguments_are_read_by_their_keys_and_refused_by_type) {
  // With the summary window there, the open commands act at once.
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  struct Case {
    std::string name;
    pd::Invocation invocation;
    std::string answer;
  };
  // A required key that is absent and a value of the wrong type give different messages. For the
  // open command, force is optional: a missing key and a null are both accepted, but a number is
  // refused. "Dark" has the right type and is refused later, by its value. The last row relies on
  // the fixture managing no AutostartPlugin.
  const Case cases[] = {
      {"no drag without a pointer button", call("assist_bar_drag_active"), "json false"},
      {"a hold", call("set_main_pointer_hold", R"({"held":true})"), "json null"},
      {"a hold without its key", call("set_main_pointer_hold"),
       "reject command set_main_pointer_hold missing required key held"},
      {"a hold that is not a boolean", call("set_main_pointer_hold", R"({"held":1})"),
       "reject invalid args `held` for command `set_main_pointer_hold`: invalid type: integer "
       "`1`, expected a boolean"},
      {"open without force", call("open_summary_window"), "json null"},
      {"open with a null force", call("open_summary_window", R"({"force":null})"), "json null"},
      {"open with a fractional force", call("open_summary_window", R"({"force":1.5})"),
       "reject invalid args `force` for command `open_summary_window`: invalid type: floating "
       "point `1.5`, expected a boolean"},
      {"show with a text force", call("show_summary_window", R"({"force":"yes"})"),
       "reject invalid args `force` for command `show_summary_window`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"a capture sync without its key", call("sync_summary_for_capture"),
       "reject command sync_summary_for_capture missing required key capturing"},
      {"a capture sync with a negative number",
       call("sync_summary_for_capture", R"({"capturing":-1})"),
       "reject invalid args `capturing` for command `sync_summary_for_capture`: invalid type: "
       "integer `-1`, expected a boolean"},
      {"the reveal", call("reveal_summary_window"), "json null"},
      {"the close", call("close_summary_window"), "json null"},
      {"a capitalised theme", call("save_startup_theme", R"({"theme":"Dark"})"),
       "reject unknown theme Dark"},
      {"a theme that is not text", call("save_startup_theme", R"({"theme":2})"),
       "reject invalid args `theme` for command `save_startup_theme`: invalid type: integer "
       "`2`, expected a string"},
      {"results that are not text", call("dev_replay_write_results", R"({"json":{}})"),
       "reject invalid args `json` for command `dev_replay_write_results`: invalid type: map, "
       "expected a string"},
      {"launch at login before the plugin state exists",
       call("sync_os_autostart", R"({"enabled":true})"),
       "reject state() called before manage() for shell::autostart_commands::AutostartPlugin"},
  };
  // The rows share one desktop and one handler, so the reveal and the close act on the window
  // created above, in that order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answers(c.invocation), std::vector<std::string>{c.answer});
  }
}

TEST_F(AppCommandsTest, launch_at_login_without_the_plugin_is_unavailable) {
  // With an empty plugin managed, the state lookup succeeds and the refusal comes from the command
  // itself; without it the answer would be the "state() called before manage()" text.
  states_->manage(std::make_shared<shell::autostart_commands::AutostartPlugin>());
  EXPECT_EQ(answers(call("sync_os_autostart", R"({"enabled":false})")),
            std::vector<std::string>{"reject autostart plugin unavailable"});
}

TEST_F(AppCommandsTest, the_summary_commands_drive_the_summary_window) {
  // Opened before it exists, the window is built on a thread and shown.
  EXPECT_EQ(answers(call("open_summary_window")), std::vector<std::string>{"json null"});
  // The open command answers before the window is up, so its answer proves nothing about
  // visibility. The recorded set_focus on the summary label is taken as the sign that the window
  // has been presented.
  const auto presented = [&] {
    for (const fake::Operation& o : desktop_->operations()) {
      if (o.label == "summary" && o.kind == "set_focus") return true;
    }
    return false;
  };
  // Fatal on a timeout, because the next line dereferences the window's state, which is empty as
  // long as the window does not exist.
  ASSERT_TRUE(desktop_->run_until(presented, std::chrono::seconds(30)));
  EXPECT_TRUE(desktop_->window_state("summary")->visible);

  // Turning capture on sets the capturing flag and also moves the summary window to (-32000,
  // -32000), away from ordinary screen coordinates.
  EXPECT_EQ(answers(call("sync_summary_for_capture", R"({"capturing":true})")),
            std::vector<std::string>{"json null"});
  EXPECT_TRUE(window::summary::meeting_capturing());
  EXPECT_EQ(desktop_->window_state("summary")->outer_position,
            (pd::PhysicalPosition{-32000, -32000}));

  // While capturing, an open with force false leaves the window hidden, and a show with force true
  // makes it visible.
  answers(call("open_summary_window", R"({"force":false})"));
  EXPECT_FALSE(desktop_->window_state("summary")->visible);
  answers(call("show_summary_window", R"({"force":true})"));
  EXPECT_TRUE(desktop_->window_state("summary")->visible);

  answers(call("close_summary_window"));
  EXPECT_FALSE(desktop_->window_state("summary")->visible);
  // The reveal makes the closed window visible again but leaves it at the capture position, so
  // being visible does not mean being back in its usual place.
  answers(call("reveal_summary_window", "{}", "summary", "summary"));
  EXPECT_TRUE(desktop_->window_state("summary")->visible);
  EXPECT_EQ(desktop_->window_state("summary")->outer_position,
            (pd::PhysicalPosition{-32000, -32000}));

  EXPECT_EQ(answers(call("sync_summary_for_capture", R"({"capturing":false})")),
            std::vector<std::string>{"json null"});
  EXPECT_FALSE(window::summary::meeting_capturing());
}

// Integers get two kinds of refusal: a fraction or a text is an invalid type, while a whole number
// outside the range is an invalid value. 2147483648 is one more than the largest i32, and -1 is
// below the smallest u32.
TEST_F(AppCommandsTest, window_command_arguments_are_read_by_their_keys_and_refused_by_type) {
  ASSERT_TRUE(desktop_->create_window(pd::WindowOptions{.label = "main"}).has_value());
  struct Case {
    std::string name;
    pd::Invocation invocation;
    std::string answer;
  };
  // "Up" passes the argument check, being text, and is refused by the command because directions
  // are case-sensitive. The show command given just startCapture is refused for the missing
  // alwaysOnTop.
  const Case cases[] = {
      {"a move", call("move_window", R"({"direction":"up","step":-3})"), "json null"},
      {"a move by a fraction", call("move_window", R"({"direction":"up","step":1.5})"),
       "reject invalid args `step` for command `move_window`: invalid type: floating point "
       "`1.5`, expected i32"},
      {"a move beyond 32 bits", call("move_window", R"({"direction":"up","step":2147483648})"),
       "reject invalid args `step` for command `move_window`: invalid value: integer "
       "`2147483648`, expected i32"},
      {"a move without a direction", call("move_window", R"({"step":3})"),
       "reject command move_window missing required key direction"},
      {"a move in a direction the bar does not know",
       call("move_window", R"({"direction":"Up","step":3})"), "reject Invalid direction: Up"},
      {"a height", call("set_window_height", R"({"height":300})"), "json null"},
      {"a negative height", call("set_window_height", R"({"height":-1})"),
       "reject invalid args `height` for command `set_window_height`: invalid value: integer "
       "`-1`, expected u32"},
      {"a fractional height", call("set_window_height", R"({"height":1.5})"),
       "reject invalid args `height` for command `set_window_height`: invalid type: floating "
       "point `1.5`, expected u32"},
      {"a height as text", call("set_window_height", R"({"height":"300"})"),
       "reject invalid args `height` for command `set_window_height`: invalid type: string "
       "\"300\", expected u32"},
      {"the assist bar shown without its key", call("show_main_window", R"({"startCapture":true})"),
       "reject command show_main_window missing required key alwaysOnTop"},
      {"the assist bar shown with a fractional capture flag",
       call("show_main_window", R"({"alwaysOnTop":true,"startCapture":1.5})"),
       "reject invalid args `startCapture` for command `show_main_window`: invalid type: "
       "floating point `1.5`, expected a boolean"},
      {"a route that is not text", call("open_dashboard_to", R"({"path":5})"),
       "reject invalid args `path` for command `open_dashboard_to`: invalid type: integer `5`, "
       "expected a string"},
      {"a dismissal without its app", call("dismiss_meeting_banner"),
       "reject command dismiss_meeting_banner missing required key appName"},
      {"a dismissal", call("dismiss_meeting_banner", R"({"appName":"Zoom"})"), "json null"},
      {"the banner hidden before it exists", call("hide_banner_window"), "json null"},
      {"nothing is being recorded", call("update_meeting_busy"), "json false"},
  };
  // Calls in this table run in sequence against the same desktop, so an accepted row's effect is
  // still there for the rows after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answers(c.invocation), std::vector<std::string>{c.answer});
  }
}

// Both windows are created with the same options apart from the label, and the commands are sent
// under the summary label; a command that always acted on main would change the wrong window and
// fail here.
TEST_F(AppCommandsTest, window_commands_act_on_the_calling_window) {
  ASSERT_TRUE(desktop_->create_window(pd::WindowOptions{.label = "main"}).has_value());
  ASSERT_TRUE(desktop_->create_window(pd::WindowOptions{.label = "summary"}).has_value());
  ASSERT_TRUE(desktop_->set_position("summary", pd::PhysicalPosition{50, 60}).has_value());

  EXPECT_EQ(answers(call("set_window_height", R"({"height":300})", "summary", "summary")),
            std::vector<std::string>{"json null"});
  // The summary window ends at 640 by 300 with its position kept, and main still has its 800 by
  // 600.
  EXPECT_EQ(desktop_->window_state("summary")->inner_size, (pd::PhysicalSize{640, 300}));
  EXPECT_EQ(desktop_->window_state("summary")->outer_position, (pd::PhysicalPosition{50, 60}));
  EXPECT_EQ(desktop_->window_state("main")->inner_size, (pd::PhysicalSize{800, 600}));

  EXPECT_EQ(answers(call("hide_current_window", "{}", "summary", "summary")),
            std::vector<std::string>{"json null"});
  EXPECT_FALSE(desktop_->window_state("summary")->visible);
  EXPECT_TRUE(desktop_->window_state("main")->visible);

  // The coordinates are whole numbers, one of them negative, yet the answer writes them as
  // floating-point numbers, "12.0" and "-34.0".
  desktop_->set_cursor_position({12, -34});
  EXPECT_EQ(answers(call("get_cursor_position")), std::vector<std::string>{"json [12.0,-34.0]"});

  // The busy answer follows the summary's capturing state, which the fixture's teardown switches
  // off again.
  window::summary::sync(*desktop_, true);
  EXPECT_EQ(answers(call("update_meeting_busy")), std::vector<std::string>{"json true"});
}

// No dashboard is created beforehand, so the first toggle has to build it as well as show it. The
// second hides it without destroying it: its state can still be read afterwards.
TEST_F(AppCommandsTest, the_dashboard_toggles_on_the_main_thread) {
  EXPECT_EQ(answers(call("toggle_dashboard")), std::vector<std::string>{"json null"});
  EXPECT_TRUE(desktop_->window_state("dashboard")->visible);
  EXPECT_EQ(answers(call("toggle_dashboard")), std::vector<std::string>{"json null"});
  EXPECT_FALSE(desktop_->window_state("dashboard")->visible);
}

TEST_F(AppCommandsTest, the_assist_bar_is_shown_for_a_signed_in_user) {
  struct Case {
    std::string name;
    bool signed_in;
    std::string answer;
  };
  // The order matters: the signed-out row has to run while no main window exists, because the
  // window opened by the signed-in row stays on the shared desktop.
  const Case cases[] = {
      {"signed out", false,
       "reject User is not authenticated. Sign in before opening the assist bar."},
      {"signed in", true, "json null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window::links::Links links;
    if (c.signed_in) {
      links.signed_in = []() -> boost::asio::awaitable<Result<bool>> { co_return true; };
    } else {
      links.signed_in = []() -> boost::asio::awaitable<Result<bool>> { co_return false; };
    }
    // This sleep returns at once, so pauses the command takes through the link cost the test no
    // time.
    links.sleep = [](std::chrono::milliseconds) -> boost::asio::awaitable<void> { co_return; };
    // Installing replaces the links of the row before; the object is moved away, which is why a
    // new one is built on each turn.
    window::links::install(std::move(links));
    // The command is asynchronous and needs the main loop, so the plain answers() would block the
    // very thread that has to turn it.
    EXPECT_EQ(answers_pumping(call("show_main_window", R"({"alwaysOnTop":false})")),
              std::vector<std::string>{c.answer});
    // A refused call must not leave a window behind: main exists exactly when the user was signed
    // in.
    EXPECT_EQ(desktop_->window_state("main").has_value(), c.signed_in);
  }
  EXPECT_TRUE(desktop_->window_state("main")->visible);
  EXPECT_EQ(desktop_->window_state("main")->inner_size, (pd::PhysicalSize{600, 54}));
}

TEST(app_commands_exit, exit_and_quit_end_the_main_loop) {
  // Each command gets a new desktop, since the first one ends the loop and a second could not be
  // seen to end it again.
  for (const char* command : {"exit_app", "quit_app"}) {
    SCOPED_TRACE(command);
    std::shared_ptr<fake::FakeDesktop> desktop(fake::create({}));
    auto states = std::make_shared<pd::StateRegistry>();
    states->manage(std::shared_ptr<pd::Desktop>(desktop));
    auto handler = runtime::command_table::make_invoke_handler({.states = states});
    auto reply = std::make_shared<FakeReply>();
    ASSERT_TRUE(handler(call(command), reply));
    EXPECT_EQ(reply->answers(), std::vector<std::string>{"json null"});
    // Posting returns false once the main loop has ended, which is how the end is observed without
    // running the loop.
    EXPECT_FALSE(desktop->post_to_main([] {}));
  }
}

// The claim is remembered between calls: the first caller is told it is the owner, a later one
// that it is not. With no installer choice on record both answers carry null.
TEST_F(AppCommandsTest, only_the_first_installer_claim_owns_it) {
  EXPECT_EQ(answers(call("take_installer_autostart_choice")),
            std::vector<std::string>{R"(json {"owner":true,"installerChoice":null})"});
  EXPECT_EQ(answers(call("take_installer_autostart_choice")),
            std::vector<std::string>{R"(json {"owner":false,"installerChoice":null})"});
}

TEST(app_commands, every_name_is_one_of_the_application_s) {
  // The list file is a run of BV_COMMAND_NAME(...) entries; the macro turns each into a quoted
  // string and a comma, so the include fills the initialiser. The macro is undefined straight
  // after, which leaves the name free for another use.
  const std::set<std::string_view> known = {
#define BV_COMMAND_NAME(name) #name,
#include "command_names.inc"
#undef BV_COMMAND_NAME
  };
  // Commands of the framework's plugins that the table serves itself.
  const std::set<std::string_view> plugin_commands = {"plugin:deep-link|get_current",
                                                      "plugin:opener|open_url",
                                                      "plugin:event|emit",
                                                      "plugin:event|emit_to",
                                                      "plugin:event|listen",
                                                      "plugin:event|unlisten",
                                                      "plugin:window|get_all_windows",
                                                      "plugin:window|destroy",
                                                      "plugin:window|show",
                                                      "plugin:window|hide",
                                                      "plugin:window|set_focus",
                                                      "plugin:window|set_size",
                                                      "plugin:window|set_position",
                                                      "plugin:window|minimize",
                                                      "plugin:window|unmaximize",
                                                      "plugin:window|internal_toggle_maximize",
                                                      "plugin:window|is_maximized",
                                                      "plugin:window|set_resizable",
                                                      "plugin:window|set_maximizable",
                                                      "plugin:window|start_dragging",
                                                      "plugin:window|outer_position",
                                                      "plugin:window|inner_position",
                                                      "plugin:window|outer_size",
                                                      "plugin:window|inner_size",
                                                      "plugin:window|scale_factor",
                                                      "plugin:window|available_monitors",
                                                      "plugin:window|start_resize_dragging",
                                                      "plugin:window|set_background_color",
                                                      "plugin:notification|is_permission_granted",
                                                      "plugin:notification|request_permission",
                                                      "plugin:dialog|open"};
  // The check runs one way: a name the table serves must be in one of the two sets, but a listed
  // name that the table does not serve causes no failure.
  for (const std::string_view name : runtime::command_table::command_names()) {
    EXPECT_TRUE(known.contains(name) || plugin_commands.contains(name)) << name;
  }
}

// The end of the hold is the given time plus 1500 ms, so 10000 gives 11500. Releasing stores 0
// whatever time is passed with it.
TEST(pointer_hold, lasts_1500_ms_from_the_call_and_clears_to_0) {
  window::pointer_hold::set_main_pointer_hold_at(true, 10'000);
  EXPECT_EQ(window::pointer_hold::pointer_hold_until_ms(), 11'500u);
  window::pointer_hold::set_main_pointer_hold_at(false, 12'000);
  EXPECT_EQ(window::pointer_hold::pointer_hold_until_ms(), 0u);
  // The clock is read before the call, so it can only be equal to or behind the time the call
  // uses; the end is therefore compared with "at least" and not with an exact value.
  const std::uint64_t before = window::pointer_hold::pointer_clock_ms();
  window::pointer_hold::set_main_pointer_hold(true);
  EXPECT_GE(window::pointer_hold::pointer_hold_until_ms(), before + 1'500);
}

// Just the last extension is replaced: a.b.json becomes a.b.results.json. A name without an
// extension gets the suffix appended, and so does .hidden, whose leading dot does not start an
// extension. An empty path stays empty instead of turning into a bare ".results.json".
TEST(replay, the_results_path_replaces_the_extension) {
  struct Case {
    fs::path config;
    fs::path results;
  };
  const Case cases[] = {
      {"run/replay.json", "run/replay.results.json"},
      {"/tmp/run/replay.json", "/tmp/run/replay.results.json"},
      {"run/replay", "run/replay.results.json"},
      {"run/a.b.json", "run/a.b.results.json"},
      {"run/.hidden", "run/.hidden.results.json"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(shell::dev_commands::replay_results_path(c.config), c.results);
  }
}

// Gives the replay functions a fake environment and two temporary folders: work_ for the
// configuration and its results, runtime_ in the role of the user's runtime folder. The
// configuration can be named by BRISVALE_REPLAY or by the file that harness() writes.
class ReplayTest : public ::testing::Test {
 protected:
  // The setup holds a pointer to env_, not a copy, so a variable set earlier in the test is seen,
  // and the setup must not outlive the fixture.
  shell::dev_commands::ReplaySetup setup(bool dev_build = true) const { return {dev_build, &env_}; }
  // The harness's private folder in the user's runtime folder, holding `content`
  // as the configuration path.
  fs::path harness(std::string_view content, fs::perms folder_mode = fs::perms::owner_all) {
    const fs::path folder = runtime_.path() / "brisvale-harness";
    fs::create_directories(folder);
    // The mode is replaced as a whole, so it does not depend on the process's umask, and a second
    // call undoes the mode an earlier one gave. It must keep the owner's write right, or the next
    // line could not create the file.
    fs::permissions(folder, folder_mode);
    test_support::write_file(folder / "replay-config-path", content);
    return folder;
  }

  test_support::TempDir work_{"replay"};
  test_support::TempDir runtime_{"replay-runtime"};
  // Declared after runtime_ because it is initialised with that folder's path.
  core::env::FakeEnv env_{{"XDG_RUNTIME_DIR", runtime_.path().string()}};
};

// The variable and the file it names are both valid, so the build flag alone accounts for the
// refusal. A write must fail as well and create no results file.
TEST_F(ReplayTest, outside_a_development_build_there_is_no_configuration) {
  test_support::write_file(work_.file("replay.json"), "{}");
  env_.set("BRISVALE_REPLAY", work_.file("replay.json").string());
  EXPECT_EQ(shell::dev_commands::read_replay_config(setup(false)), std::nullopt);
  const Status written = shell::dev_commands::write_replay_results(setup(false), "{}");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "no replay configured");
  EXPECT_FALSE(fs::exists(work_.file("replay.results.json")));
}

TEST_F(ReplayTest, the_variable_names_the_configuration_and_results_go_beside_it) {
  test_support::write_file(work_.file("replay.json"), R"({"steps":[]})");
  env_.set("BRISVALE_REPLAY", work_.file("replay.json").string());
  // This names a file that does not exist; were it preferred, the read below would find nothing.
  harness(work_.file("other.json").string());  // the variable wins
  EXPECT_EQ(shell::dev_commands::read_replay_config(setup()), R"({"steps":[]})");
  ASSERT_TRUE(shell::dev_commands::write_replay_results(setup(), "{\"ok\":true}\n").has_value());
  EXPECT_EQ(test_support::read_file(work_.file("replay.results.json")), "{\"ok\":true}\n");
  struct stat st {};
  ASSERT_EQ(::stat(work_.file("replay.results.json").c_str(), &st), 0);
  // The mask drops the file-type bits from st_mode, leaving the permissions: read and write for
  // the owner, none for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A variable that is set but empty still counts as the chosen source, so the harness file is not
// consulted. The write shows this: with the harness path it would succeed inside work_, and with
// no source at all the error would be "no replay configured". The empty path stays empty and fails
// when opened.
TEST_F(ReplayTest, an_empty_variable_is_a_path_that_cannot_be_used) {
  env_.set("BRISVALE_REPLAY", "");
  harness(work_.file("replay.json").string());
  EXPECT_EQ(shell::dev_commands::read_replay_config(setup()), std::nullopt);
  const Status written = shell::dev_commands::write_replay_results(setup(), "{}");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "No such file or directory");
}

TEST_F(ReplayTest, the_harness_file_is_trimmed_and_must_be_private) {
  test_support::write_file(work_.file("replay.json"), "config");
  const std::string path = work_.file("replay.json").string();
  struct Case {
    std::string name;
    std::string content;
    fs::perms folder_mode;
    std::optional<std::string> config;
  };
  // The trimmed blanks include Unicode ones: U+2003 before the path and U+00A0 after it. In the
  // last two rows the content is a usable path, so the folder's mode is the sole reason for the
  // refusal; write permission for the group is already enough.
  const Case cases[] = {
      {"a path and a line feed", path + "\n", fs::perms::owner_all, "config"},
      {"a path among Unicode blanks", "\xE2\x80\x83 " + path + "\r\n\xC2\xA0", fs::perms::owner_all,
       "config"},
      {"only blanks", " \n\t", fs::perms::owner_all, std::nullopt},
      {"empty", "", fs::perms::owner_all, std::nullopt},
      {"a path to nothing", work_.file("missing.json").string(), fs::perms::owner_all,
       std::nullopt},
      {"a folder others may write", path, fs::perms::owner_all | fs::perms::group_write,
       std::nullopt},
      {"a folder anyone may write", path, fs::perms::all, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is reused from row to row, with its mode set again and the file's content written
    // anew.
    harness(c.content, c.folder_mode);
    EXPECT_EQ(shell::dev_commands::read_replay_config(setup()), c.config);
  }
}

TEST_F(ReplayTest, a_harness_file_that_is_a_link_is_refused) {
  test_support::write_file(work_.file("replay.json"), "config");
  test_support::write_file(work_.file("path.txt"), work_.file("replay.json").string());
  // Called with empty content to get the private folder; the file it wrote is then replaced by the
  // link. Folder mode and link target are both acceptable, which leaves the link itself as the
  // reason for the refusal.
  const fs::path folder = harness("");
  fs::remove(folder / "replay-config-path");
  fs::create_symlink(work_.file("path.txt"), folder / "replay-config-path");
  EXPECT_EQ(shell::dev_commands::replay_config_path(setup()), std::nullopt);
  const Status written = shell::dev_commands::write_replay_results(setup(), "{}");
  ASSERT_FALSE(written.has_value());
  // A refused link counts as having no configuration, so the write reports that and not a system
  // error.
  EXPECT_EQ(written.error(), "no replay configured");
}

TEST_F(ReplayTest, a_configuration_that_is_not_utf8_is_not_handed_out) {
  // The bytes 0xFF and 0xFE never occur in UTF-8. The file can be read, so the encoding is what
  // makes the answer empty.
  test_support::write_file(work_.file("replay.json"), "\xFF\xFE");
  env_.set("BRISVALE_REPLAY", work_.file("replay.json").string());
  EXPECT_EQ(shell::dev_commands::read_replay_config(setup()), std::nullopt);
}

// The path is configured, so the error is the operating system's text and not "no replay
// configured". A missing parent folder is not created on the way.
TEST_F(ReplayTest, a_failed_write_answers_the_system_s_reason) {
  env_.set("BRISVALE_REPLAY", (work_.path() / "missing" / "replay.json").string());
  const Status written = shell::dev_commands::write_replay_results(setup(), "{}");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(work_.path() / "missing"));
}

}  // namespace
