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
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
search = Gtk.Entry()
search.set_text("search words here")
address = Gtk.Entry()
address.set_text(sys.argv[1])
box.add(search)
box.add(address)
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
)";

TEST(DetectorBrowserAddress, the_active_browser_windows_address_names_the_meeting) {
  if (::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  app_test::XSession session;
  ASSERT_TRUE(session.ready());
  ::setenv("DISPLAY", session.display().c_str(), 1);
  test_support::TempDir bin("detector-browser");
  const std::filesystem::path chrome = bin.path() / "chrome";
  std::filesystem::copy_file(std::filesystem::canonical("/usr/bin/python3"), chrome);
  const std::filesystem::path script = bin.path() / "window.py";
  std::ofstream(script) << address_window_script;
  const std::string meeting = "https://meet.google.com/abc-defg-hij?authuser=0";
  std::optional<app_test::Child> browser = app_test::Child::start(
      {chrome.string(), script.string(), meeting},
      {"DISPLAY=" + session.display(), "NO_AT_BRIDGE", "GTK_A11Y"}, bin.path() / "browser.log");
  ASSERT_TRUE(browser.has_value());

  ASSERT_TRUE(app_test::poll_until(
      [&] { return meeting_detector::detail::active_window_pid() == browser->pid(); }, 20s))
      << "the window never became active";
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

}  // namespace
