// The assist bar in a real GTK window: built at boot from the application's
// window table, it asks the window manager
// to keep it out of the task list and the pager, on every workspace and without
// a frame. Another X client (xprop) reads what the window carries on the display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop.h"
#include "support/files.h"
#include "window/main_window.h"

namespace {

namespace pd = platform::desktop;
using namespace std::chrono_literals;

// Generous: bounds waits for a window the display maps at once.
constexpr auto wait_limit = 30s;

// The value part of one xprop line ("NAME(TYPE) = a, b"), split at ", ".
std::vector<std::string> values(const std::string& xprop_output, const std::string& name) {
  const std::size_t at = xprop_output.find(name + "(");
  if (at == std::string::npos) return {};
  const std::size_t eq = xprop_output.find(" = ", at);
  const std::size_t end = xprop_output.find('\n', at);
  if (eq == std::string::npos || eq > end) return {};
  std::vector<std::string> out;
  std::string rest = xprop_output.substr(eq + 3, end - eq - 3);
  for (std::size_t comma; (comma = rest.find(", ")) != std::string::npos;) {
    out.push_back(rest.substr(0, comma));
    rest.erase(0, comma + 2);
  }
  out.push_back(rest);
  return out;
}

// Whether an EWMH window manager runs on the display.
bool window_manager_running() {
  const std::string root = test_support::command_output("xprop -root _NET_SUPPORTING_WM_CHECK");
  return root.find("window id #") != std::string::npos;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(main_window_gtk, the_boot_window_carries_the_assist_bar_hints) {
  auto made = pd::create({});
  ASSERT_TRUE(made.has_value()) << made.error();
  pd::Desktop& desktop = **made;

  ASSERT_TRUE(window::create_boot_main_window(desktop).has_value());
  const std::optional<pd::WindowInfo> built = desktop.find_window("main");
  ASSERT_TRUE(built.has_value());
  EXPECT_FALSE(built->visible);
  EXPECT_TRUE(built->content_protected);

  // Mapping the window puts its hints on the display; it stays far off screen.
  ASSERT_TRUE(desktop.show("main").has_value());
  std::atomic<bool> found{false};
  std::string window_id;
  std::thread finder([&] {
    // This process's window only: other tests on the same display show
    // windows of the same name. The search walks every window on the display
    // and gives up when another test's window goes away under it (BadWindow),
    // so it runs again until it names a window.
    const std::string search = "timeout 30 xdotool search --sync --all --onlyvisible --pid " +
                               std::to_string(getpid()) + " --name '^BrisVale$' 2>/dev/null";
    for (int attempt = 0; attempt < 10; ++attempt) {
      window_id = test_support::command_output(search);
      if (window_id.find('\n') != std::string::npos) break;
    }
    found = true;
    desktop.post_to_main([] {});
  });
  const bool mapped = desktop.run_until([&] { return found.load(); }, wait_limit);
  finder.join();
  ASSERT_TRUE(mapped);
  ASSERT_NE(window_id.find('\n'), std::string::npos) << window_id;
  window_id.erase(window_id.find('\n'));
  ASSERT_EQ(window_id.find_first_not_of("0123456789"), std::string::npos) << window_id;

  const std::string xprop = test_support::command_output(
      "xprop -id " + window_id + " _NET_WM_STATE _MOTIF_WM_HINTS _NET_WM_DESKTOP");
  const std::vector<std::string> state = values(xprop, "_NET_WM_STATE");
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_TASKBAR")) << xprop;
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_PAGER")) << xprop;
  // Every workspace: desktop 0xFFFFFFFF. The sticky state GTK asks for beside it
  // stays on the window unless a window manager takes over the state (some, such
  // as openbox, keep only the desktop).
  EXPECT_EQ(values(xprop, "_NET_WM_DESKTOP"), std::vector<std::string>{"4294967295"}) << xprop;
  if (!window_manager_running()) {
    EXPECT_TRUE(contains(state, "_NET_WM_STATE_STICKY")) << xprop;
  }
  EXPECT_FALSE(contains(state, "_NET_WM_STATE_ABOVE")) << xprop;
  // Motif hints: flags (bit 2: the decorations field is set), functions, then
  // decorations, 0 for none.
  const std::vector<std::string> motif = values(xprop, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u) << xprop;
  EXPECT_NE(std::stoul(motif[0], nullptr, 16) & 0x2u, 0u) << xprop;
  EXPECT_EQ(motif[2], "0x0") << xprop;
}

}  // namespace
