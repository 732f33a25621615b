// The frontmost browser's address on a private X session (Xvfb and openbox):
// a GTK window with an address field, run by a program named like a browser
// ("chrome", a copy of python3), is the active window; the probe finds its
// process through _NET_ACTIVE_WINDOW and _NET_WM_PID and reads the field over
// the accessibility bus. Needs the session bus (tools/test.sh runs the tests in
// one).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/x_session.h"
#include "meeting_detector/detail/atspi_address.h"
#include "meeting_detector/detail/x11_frontmost.h"
#include "meeting_detector/linux_probe.h"
#include "support/files.h"

namespace {

using namespace std::chrono_literals;
using meeting_detector::MeetingApp;
namespace probe = meeting_detector::linux_probe;

constexpr const char* address_window_script = R"(
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Meeting")
# argv[2]: how many boxes hold the fields (the window is level 0, the fields
# one level below the innermost box).
outer = inner = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
for _ in range(int(sys.argv[2]) - 1):
    nested = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    inner.add(nested)
    inner = nested
search = Gtk.Entry()
search.set_text("search words here")
address = Gtk.Entry()
address.set_text(sys.argv[1])
inner.add(search)
inner.add(address)
window.add(outer)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
)";

class DetectorBrowserAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
    ASSERT_TRUE(session_.ready());
    ::setenv("DISPLAY", session_.display().c_str(), 1);
    std::filesystem::copy_file(std::filesystem::canonical("/usr/bin/python3"), chrome_);
    std::ofstream(script_) << address_window_script;
  }

  // Starts the window with its fields inside `boxes` nested boxes and waits
  // until it is the active window.
  std::optional<app_test::Child> start_browser(const std::string& address, int boxes) {
    std::optional<app_test::Child> browser = app_test::Child::start(
        {chrome_.string(), script_.string(), address, std::to_string(boxes)},
        {"DISPLAY=" + session_.display(), "NO_AT_BRIDGE", "GTK_A11Y"}, bin_.path() / "browser.log");
    if (!browser.has_value()) return std::nullopt;
    const pid_t pid = browser->pid();
    if (!app_test::poll_until([&] { return meeting_detector::detail::active_window_pid() == pid; },
                              20s)) {
      ADD_FAILURE() << "the window never became active";
      return std::nullopt;
    }
    return browser;
  }

  app_test::XSession session_;
  test_support::TempDir bin_{"detector-browser"};
  std::filesystem::path chrome_ = bin_.path() / "chrome";
  std::filesystem::path script_ = bin_.path() / "window.py";
};

TEST_F(DetectorBrowserAddress, the_active_browser_windows_address_names_the_meeting) {
  const std::string meeting = "https://meet.google.com/abc-defg-hij?authuser=0";
  std::optional<app_test::Child> browser = start_browser(meeting, 1);
  ASSERT_TRUE(browser.has_value());
  std::optional<std::string> address;
  ASSERT_TRUE(app_test::poll_until(
      [&] {
        address = meeting_detector::detail::atspi_browser_address(browser->pid());
        return address.has_value();
      },
      20s))
      << "no address on the accessibility bus";
  EXPECT_EQ(*address, meeting);

  probe::Sources sources = probe::system_sources();
  sources.audio = [] { return Result<probe::AudioActivity>(probe::AudioActivity{true, {}}); };
  sources.processes = [] { return std::vector<probe::ProcessNames>{}; };
  std::vector<std::string> lines;
  sources.log = [&](std::string line) { lines.push_back(std::move(line)); };
  EXPECT_EQ(probe::detect(sources), MeetingApp::GoogleMeet);
  EXPECT_EQ(lines,
            std::vector<std::string>{
                "linux.audio+atspi_url_match browser=Chrome pid=" + std::to_string(browser->pid()) +
                " app=Google Meet url=https://meet.google.com/abc-defg-hij"});
}

TEST_F(DetectorBrowserAddress, the_walk_visits_the_window_and_eleven_levels_below_it) {
  const std::string address = "https://zoom.us/j/123";
  {
    // Ten boxes: the fields are eleven levels below the window.
    std::optional<app_test::Child> browser = start_browser(address, 10);
    ASSERT_TRUE(browser.has_value());
    std::optional<std::string> found;
    ASSERT_TRUE(app_test::poll_until(
        [&] {
          found = meeting_detector::detail::atspi_browser_address(browser->pid());
          return found.has_value();
        },
        20s));
    EXPECT_EQ(*found, address);
  }
  // Eleven boxes: twelve levels down, past the walk. The window is on the bus
  // once its first text field is (a field in a shallow window finds it).
  std::optional<app_test::Child> deep = start_browser(address, 11);
  ASSERT_TRUE(deep.has_value());
  std::optional<app_test::Child> probe_window = start_browser(address, 1);
  ASSERT_TRUE(probe_window.has_value());
  ASSERT_TRUE(app_test::poll_until(
      [&] {
        return meeting_detector::detail::atspi_browser_address(probe_window->pid()).has_value();
      },
      20s));
  EXPECT_EQ(meeting_detector::detail::atspi_browser_address(deep->pid()), std::nullopt);
}

}  // namespace
