// Start-up of the real application, cold, on a private X server with a window
// manager: the time from starting the process to its "ready" milestone, and to the
// first paint of the summary window (which the application reveals 5 s after
// ready, so that figure includes the 5 s). Each repetition starts a fresh X
// server, fresh XDG folders and a fresh process; the report gives the median of 5.
// The executable's size is reported beside them (bytes).
//
//   tools/bench.sh Startup
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string exe = BRISVALE_EXE;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the window shows anything but one colour: the page has painted.
bool has_painted(const std::string& display, const std::string& window_id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return false;
  const Window window = std::strtoul(window_id.c_str(), nullptr, 10);
  bool painted = false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(dpy, window, &attributes) != 0 && attributes.map_state == IsViewable) {
    XImage* image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
      const unsigned long first = XGetPixel(image, 0, 0);
      for (int y = 0; y < attributes.height && !painted; y += 4) {
        for (int x = 0; x < attributes.width && !painted; x += 4) {
          painted = XGetPixel(image, x, y) != first;
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(dpy);
  return painted;
}

void BM_StartupColdStart(benchmark::State& state) {
  for (auto _ : state) {
    // Timed by hand (UseManualTime): only the span from start to ready counts.
    app_test::XSession x;
    const fs::path root =
        fs::temp_directory_path() / ("bv-startup-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    app_test::AppFolders folders(root);
    std::vector<std::string> env = folders.env();
    env.push_back("DISPLAY=" + x.display());
    env.push_back("NO_AT_BRIDGE=1");
    if (!x.ready()) {
      state.SkipWithError("no private X session (Xvfb and openbox)");
      break;
    }

    const Clock::time_point start = Clock::now();
    std::optional<app_test::Child> app = app_test::Child::start({exe}, env, root / "app.txt");
    if (!app) {
      state.SkipWithError("cannot start the application");
      break;
    }
    std::optional<Clock::time_point> ready;
    app_test::poll_until(
        [&] {
          if (read_text(folders.log_file()).find("phase=ready ") == std::string::npos) return false;
          ready = Clock::now();
          return true;
        },
        60s);
    std::optional<Clock::time_point> painted;
    app_test::poll_until(
        [&] {
          for (const std::string& window : x.visible_windows(app->pid())) {
            if (has_painted(x.display(), window)) {
              painted = Clock::now();
              return true;
            }
          }
          return false;
        },
        60s);
    app->signal(SIGTERM);
    (void)app->wait(30s);
    fs::remove_all(root);
    if (!ready || !painted) {
      state.SkipWithError("the application did not reach ready and paint its summary window");
      break;
    }
    const std::chrono::duration<double> to_ready = *ready - start;
    const std::chrono::duration<double, std::milli> to_paint = *painted - start;
    state.SetIterationTime(to_ready.count());
    state.counters["summary_paint_ms"] = to_paint.count();
  }
  state.counters["exe_bytes"] = static_cast<double>(fs::file_size(exe));
}
BENCHMARK(BM_StartupColdStart)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
