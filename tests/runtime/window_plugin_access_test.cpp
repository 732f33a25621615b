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

// The assist bar places its own window: it reads the window and the display.
class WindowPluginReadsTest : public runtime_test::RealTableTest {
 protected:
  void SetUp() override { open_windows({"main", "capture-overlay-0"}, true); }
};

TEST_F(WindowPluginReadsTest, the_assist_bar_reads_its_window_and_the_monitors_an_overlay_cannot) {
  const std::pair<std::string, std::string> reads[] = {
      // A decorated 800 x 600 window of the fake, placed in the work area below
      // a 32-pixel panel, with its 28-pixel title bar.
      {"plugin:window|outer_position", R"({"x":0,"y":32})"},
      {"plugin:window|inner_position", R"({"x":0,"y":60})"},
      {"plugin:window|outer_size", R"({"height":628,"width":800})"},
      {"plugin:window|inner_size", R"({"height":600,"width":800})"},
      {"plugin:window|scale_factor", "1.0"},
  };
  for (const auto& [command, answer] : reads) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call("main", command, R"({"label":"main"})"), answer);
    EXPECT_EQ(call("main", command, R"({"label":"capture-overlay-0"})"),
              "a page may only read its own window");
    EXPECT_EQ(call("capture-overlay-0", command, R"({"label":"capture-overlay-0"})"),
              "Command " + command + " not allowed by ACL");
  }
  const std::string monitors = call("main", "plugin:window|available_monitors", "{}");
  EXPECT_NE(monitors.find(R"("size":{"height":1080,"width":1920})"), std::string::npos) << monitors;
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
