#include "runtime/platform_checks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/env.h"

namespace {

TEST(platform_checks, lines) {
  struct Case {
    const char* name;
    runtime::platform_checks::System system;
    std::map<std::string, std::string> env;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"X11",
       {"Linux", "6.1.0-18-amd64"},
       {{"DISPLAY", ":0"}},
       {"[linux] System version: Linux 6.1.0-18-amd64", "[linux] Screen capture: X11 display :0"}},
      {"Wayland with XWayland",
       {"Linux", "6.8.0"},
       {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {"[linux] System version: Linux 6.8.0",
        "[linux] Wayland session: screen capture sees only the windows of X11 programs."}},
      {"no display, unknown kernel",
       {"", ""},
       {{"DISPLAY", ""}},
       {"[linux] WARNING: no X11 display; windows and screen capture will not work."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::env::FakeEnv env;
    for (const auto& [k, v] : c.env) env.set(k, v);
    EXPECT_EQ(runtime::platform_checks::lines(c.system, env), c.lines);
  }
}

TEST(platform_checks, the_running_kernel_is_named) {
  EXPECT_EQ(runtime::platform_checks::current_system().name, "Linux");
}

}  // namespace
