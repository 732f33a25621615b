/*
 * Starts a private X server, runs openbox on it, defines one monitor, and then reads and drives
 * the display through command-line X clients. The constructor goes in stages and returns at the
 * first that fails, so ready_ is set only once the monitor is listed. Later questions all pass
 * through run, and the ids from windows_titled are what shown takes.
 */
#include "x_display.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "support/files.h"

namespace window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// "1024x700+0+0" as xrandr's monitor geometry, "1024/271x700/185+0+0" (sizes in
// millimetres at 96 dots per inch).
std::string randr_geometry(const std::string& monitor) {
  const std::size_t x = monitor.find('x');
  const std::size_t plus = monitor.find('+');
  // Without both separators in order the result is empty, which the constructor takes as failure.
  if (x == std::string::npos || plus == std::string::npos || plus < x) return {};
  const int width = std::stoi(monitor.substr(0, x));
  const int height = std::stoi(monitor.substr(x + 1, plus - x - 1));
  // Integer division drops the fraction: 1024 * 254 / 960 gives 270. The offset is copied as it
  // stands, from the first plus sign on.
  return std::to_string(width) + "/" + std::to_string(width * 254 / 960) + "x" +
         std::to_string(height) + "/" + std::to_string(height * 254 / 960) + monitor.substr(plus);
}

std::string openbox_config(int left_margin) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
         "  <margins><top>0</top><bottom>0</bottom><left>" +
         std::to_string(left_margin) +
         "</left><right>0</right></margins>\n"
         "</openbox_config>\n";
}

}  // namespace

XDisplay::XDisplay(XDisplayOptions options) {
  const fs::path folder =
      fs::temp_directory_path() / ("bv-x-display-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  folder_ = folder.string();
  const fs::path log = folder / "x.log";

  // Without a reset when the last client leaves, the monitor set below stays.
  auto xvfb = app_test::start_xvfb(
      {"-screen", "0", options.screen + "x24", "-nolisten", "tcp", "-noreset"}, log);
  if (!xvfb) return;
  xvfb_ = std::move(xvfb->server);
  display_ = std::move(xvfb->display);

  test_support::write_file(folder / "rc.xml", openbox_config(options.left_margin));
  auto openbox = app_test::Child::start({"openbox", "--config-file", (folder / "rc.xml").string()},
                                        {"DISPLAY=" + display_}, log);
  if (!openbox) return;
  openbox_ = std::move(*openbox);
  // A started process may not manage windows yet; this root property appears once a window manager
  // has taken over.
  if (!app_test::poll_until(
          [&] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                   std::string::npos;
          },
          10s)) {
    return;
  }
  const std::string geometry = randr_geometry(options.monitor);
  if (geometry.empty()) return;
  (void)run("xrandr --setmonitor BV-MONITOR " + geometry + " screen");
  // The listing decides, since the result of setting the monitor is ignored.
  ready_ = app_test::poll_until(
      [&] {
        return run("xrandr --listmonitors").find("BV-MONITOR " + geometry) != std::string::npos;
      },
      10s);
}

XDisplay::~XDisplay() {
  // The window manager goes before the server it is a client of, and the folder with their log
  // goes last.
  openbox_.signal(SIGTERM);
  (void)openbox_.wait(5s);
  xvfb_.signal(SIGTERM);
  (void)xvfb_.wait(5s);
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string XDisplay::run(const std::string& command) const {
  // Errors are dropped, so a failed command shows only as missing output. The prefix reaches just
  // the first command of a pipeline or list.
  return app_test::shell_output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
}

std::vector<std::string> XDisplay::windows_titled(const std::string& title) const {
  // The title is a regular expression matched whole: "BrisVale" leaves out "BrisVale - Dashboard",
  // while "BrisVale.*" finds both.
  const std::string out = run("xdotool search --name '^" + title + "$'");
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) ids.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return ids;
}

Shown XDisplay::shown(const std::string& x_id) const {
  const std::string out = run("xwininfo -id " + x_id);
  const auto number = [&](const std::string& field) {
    const std::size_t at = out.find(field);
    // A window that is gone reads as -1 in all four numbers and not viewable.
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + field.size());
  };
  return {number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
          number("Height:"), out.find("Map State: IsViewable") != std::string::npos};
}

}  // namespace window_test
