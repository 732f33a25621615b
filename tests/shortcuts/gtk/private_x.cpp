#include "shortcuts/gtk/private_x.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace x11_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// "W x H + X + Y" as xrandr's monitor geometry with sizes in millimetres at 96 dpi.
std::string randr_geometry(const std::string& monitor) {
  unsigned w = 0;
  unsigned h = 0;
  int x = 0;
  int y = 0;
  if (std::sscanf(monitor.c_str(), "%ux%u+%d+%d", &w, &h, &x, &y) != 4) return {};
  return std::to_string(w) + "/" + std::to_string(w * 254 / 960) + "x" + std::to_string(h) + "/" +
         std::to_string(h * 254 / 960) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

}  // namespace

PrivateX::PrivateX(PrivateXOptions options) {
  const fs::path log = fs::temp_directory_path() / ("bv-private-x-" + std::to_string(::getpid()));
  auto xvfb = app_test::start_xvfb(
      {"-screen", "0", options.screen + "x24", "-nolisten", "tcp", "-noreset"}, log);
  if (!xvfb) return;
  xvfb_ = std::move(xvfb->server);
  display_ = std::move(xvfb->display);
  std::string expected;
  for (std::size_t i = 0; i < options.monitors.size(); ++i) {
    const std::string& spec = options.monitors[i];
    const std::size_t space = spec.find(' ');
    const std::string name = spec.substr(0, space);
    const std::string geometry = randr_geometry(spec.substr(space + 1));
    (void)run("xrandr --setmonitor " + name + " " + geometry + (i == 0 ? " screen" : " none"));
    expected = name + " " + geometry;
  }
  ready_ =
      expected.empty() ||
      app_test::poll_until(
          [&] { return run("xrandr --listmonitors").find(expected) != std::string::npos; }, 10s);
  fs::remove(log);
}

PrivateX::~PrivateX() {
  xvfb_.signal(SIGTERM);
  (void)xvfb_.wait(5s);
}

std::string PrivateX::run(const std::string& command) const {
  return app_test::shell_output("DISPLAY=" + display_ + " " + command + " 2>&1");
}

LoopTicker::LoopTicker(platform::desktop::Desktop& desktop)
    : thread_([this, &desktop] {
        while (!stop_.load()) {
          (void)desktop.post_to_main([] {});
          std::this_thread::sleep_for(20ms);
        }
      }) {}

LoopTicker::~LoopTicker() {
  stop_.store(true);
  thread_.join();
}

}  // namespace x11_test
