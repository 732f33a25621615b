// The window plugin's commands on a page's own window through the application's
// table and the real grants, on the fake desktop: every one is answered for the
// windows granted it and refused elsewhere, and their arguments are read as the
// interface sends them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "runtime/real_table_fixture.h"
#include "support/fake_desktop.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;

class WindowPluginAccessTest : public runtime_test::RealTableTest {
 protected:
  void SetUp() override { open_windows({"summary", "meeting-banner", "capture-overlay-0"}, true); }
};

struct Sent {
  std::string command;
  std::string extra;  // the keys after "label"
};

const Sent own_window_commands[] = {
    {"plugin:window|show", ""},
    {"plugin:window|hide", ""},
    {"plugin:window|set_focus", ""},
    {"plugin:window|set_size", R"(,"width":900,"height":600)"},
    {"plugin:window|set_position", R"(,"x":10,"y":20)"},
    {"plugin:window|minimize", ""},
    {"plugin:window|unmaximize", ""},
    {"plugin:window|internal_toggle_maximize", ""},
    {"plugin:window|is_maximized", ""},
    {"plugin:window|set_resizable", R"(,"value":true)"},
    {"plugin:window|set_maximizable", R"(,"value":true)"},
    {"plugin:window|start_dragging", ""},
    {"plugin:window|start_resize_dragging", R"(,"value":"SouthEast")"},
    {"plugin:window|set_background_color", R"(,"value":[17,17,19,255])"},
};

std::string body_for(const Sent& sent, const std::string& label) {
  return R"({"label":")" + label + "\"" + sent.extra + "}";
}

TEST_F(WindowPluginAccessTest, the_summary_window_reaches_every_command_a_capture_overlay_none) {
  for (const Sent& sent : own_window_commands) {
    SCOPED_TRACE(sent.command);
    const std::string answer = call("summary", sent.command, body_for(sent, "summary"));
    EXPECT_TRUE(answer == "null" || answer == "false" || answer == "true") << answer;
    EXPECT_EQ(call("capture-overlay-0", sent.command, body_for(sent, "capture-overlay-0")),
              "Command " + sent.command + " not allowed by ACL");
  }
}

TEST_F(WindowPluginAccessTest, the_meeting_banner_may_only_set_its_background) {
  for (const Sent& sent : own_window_commands) {
    SCOPED_TRACE(sent.command);
    const std::string answer =
        call("meeting-banner", sent.command, body_for(sent, "meeting-banner"));
    if (sent.command == "plugin:window|set_background_color") {
      EXPECT_EQ(answer, "null");
    } else {
      EXPECT_EQ(answer, "Command " + sent.command + " not allowed by ACL");
    }
  }
  EXPECT_EQ(desktop_->window_state("meeting-banner")->background_color,
            (pd::Rgba{17, 17, 19, 255}));
}

TEST_F(WindowPluginAccessTest, arguments_are_read_as_the_interface_sends_them) {
  EXPECT_EQ(call("summary", "plugin:window|set_size",
                 R"({"label":"summary","width":900,"height":600.5})"),
            "null");
  EXPECT_EQ(desktop_->window_state("summary")->inner_size, (pd::PhysicalSize{900, 601}));
  EXPECT_EQ(call("summary", "plugin:window|minimize", R"({"label":"summary"})"), "null");
  EXPECT_TRUE(desktop_->window_state("summary")->minimized);
  EXPECT_EQ(call("summary", "plugin:window|internal_toggle_maximize", R"({"label":"summary"})"),
            "null");
  EXPECT_EQ(call("summary", "plugin:window|is_maximized", R"({"label":"summary"})"), "true");

  struct Refused {
    std::string command;
    std::string body;
    std::string answer;
  };
  const Refused refused[] = {
      {"plugin:window|hide", R"({"label":"meeting-banner"})",
       "a page may only act on its own window"},
      {"plugin:window|set_resizable", R"({"label":"summary"})",
       "command plugin:window|set_resizable missing required key value"},
      {"plugin:window|set_background_color", R"({"label":"summary","value":[300,0,0]})",
       "invalid args `value` for command `plugin:window|set_background_color`: invalid value: "
       "integer `300`, expected u8"},
      {"plugin:window|start_resize_dragging", R"({"label":"summary","value":"Corner"})",
       "invalid resize edge `Corner`"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(call("summary", r.command, r.body), r.answer) << r.command;
  }
  EXPECT_TRUE(desktop_->window_state("meeting-banner")->visible);
}

}  // namespace
