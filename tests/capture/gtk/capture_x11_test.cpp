// Screen capture against a real X server: a 3840x1440 screen split into two RandR
// monitors (2560x1440 and 1280x1024 beside it) with random noise on the root
// window. The frozen selection is compared pixel for pixel with ImageMagick's
// `import` of the same area, and the screenshot for the AI is checked with
// webpinfo, and against a known pattern beneath the assist bar. The commands run
// on the process's runtime while the test pumps a real GTK desktop's loop.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <webp/decode.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/area.h"
#include "capture/gtk/pattern_window.h"
#include "capture/screenshot.h"
#include "core/encoding.h"
#include "core/runtime.h"
#include "platform/desktop/desktop.h"
#include "platform/screen/screen.h"
#include "shortcuts/gtk/private_x.h"
#include "support/files.h"
#include "window/assist_detectability.h"

namespace {

namespace pd = platform::desktop;
namespace ps = platform::screen;
using namespace std::chrono_literals;

// The screen's files: a static of its own, removed at exit, since the Screen
// below is never destroyed (the desktop it holds must outlive every test).
test_support::TempDir& capture_home() {
  static test_support::TempDir dir{"capture-x11"};
  return dir;
}

struct Screen {
  Screen() {
    if (!x.ready()) return;
    // Random noise: every pixel differs from its neighbours, so an area off by one
    // pixel anywhere cannot match.
    const std::string picture = (home.path() / "root.miff").string();
    x.run("convert -size 3840x1440 -seed 7 xc:gray +noise Random " + picture);
    x.run("display -window root " + picture);
    ::setenv("DISPLAY", x.display().c_str(), 1);
    // The capture-hiding switch's file lives in a private config folder.
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    window::assist_detectability::load();
    auto made = pd::create({});
    if (!made.has_value()) return;
    desktop = std::shared_ptr<pd::Desktop>(std::move(*made));
    auto source = ps::create_x11({.display = x.display()});
    if (!source.has_value()) return;
    screen = std::shared_ptr<ps::ScreenSource>(std::move(*source));
    state = std::make_shared<capture::area::CaptureState>(screen);
    (void)desktop->listen_all([this](const pd::Event& e) {
      const std::lock_guard lock(mutex);
      events.push_back(e.name + " " + e.payload_json);
    });
  }
  std::vector<std::string> take_events() {
    const std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }

  test_support::TempDir& home = capture_home();
  x11_test::PrivateX x{
      {.screen = "3840x1440", .monitors = {"BV-A 2560x1440+0+0", "BV-B 1280x1024+2560+0"}}};
  std::shared_ptr<pd::Desktop> desktop;
  std::shared_ptr<ps::ScreenSource> screen;
  std::shared_ptr<capture::area::CaptureState> state;
  std::mutex mutex;
  std::vector<std::string> events;  // guarded by mutex
};

Screen& screen() {
  static Screen* const s = new Screen();
  return *s;
}

template <class T>
boost::asio::awaitable<void> finish_into(boost::asio::awaitable<T> task,
                                         std::shared_ptr<std::optional<T>> out,
                                         std::shared_ptr<std::atomic<bool>> done) {
  out->emplace(co_await std::move(task));
  done->store(true);
}

// Runs the command's task on the runtime while the main loop turns.
template <class T>
std::optional<T> run_task(pd::Desktop& desktop, boost::asio::awaitable<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  (void)core::async::runtime().spawn(finish_into(std::move(task), out, done));
  x11_test::LoopTicker ticker(desktop);
  (void)desktop.run_until([&] { return done->load(); }, 60s);
  return done->load() ? std::move(*out) : std::nullopt;
}

// `import`'s RGBA bytes of a root-window area.
std::string imported(const Screen& s, const std::string& geometry) {
  return s.x.run("import -window root -crop " + geometry + " +repage -depth 8 rgba:-");
}

// A picture the commands answer (base64 PNG or WebP) as RGBA bytes; none when it
// does not decode.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgba;
};
enum class Format { png, webp };
std::optional<Picture> decoded(const std::string& base64, Format format) {
  const auto bytes = core::encoding::base64_decode(base64);
  if (!bytes.has_value()) return std::nullopt;
  Picture out;
  std::uint8_t* pixels = nullptr;
  if (format == Format::png) {
    int channels = 0;
    pixels = stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &out.width,
                                   &out.height, &channels, 4);
  } else {
    pixels = WebPDecodeRGBA(bytes->data(), bytes->size(), &out.width, &out.height);
  }
  if (pixels == nullptr) return std::nullopt;
  out.rgba.assign(reinterpret_cast<const char*>(pixels),
                  static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  if (format == Format::png) {
    stbi_image_free(pixels);
  } else {
    WebPFree(pixels);
  }
  return out;
}

class CaptureOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen().desktop && screen().state) << "no X server, desktop or screen source";
  }
};

TEST_F(CaptureOnX, lists_both_monitors_and_refuses_an_empty_one) {
  const auto monitors = screen().screen->monitors();
  ASSERT_TRUE(monitors.has_value()) << monitors.error();
  const std::vector<ps::MonitorArea> expected = {{"BV-A", 0, 0, 2560, 1440, true},
                                                 {"BV-B", 2560, 0, 1280, 1024, false}};
  EXPECT_EQ(*monitors, expected);
  const auto empty = screen().screen->capture({"none", 0, 0, 0, 1440, false});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "empty monitor area 0x1440");
}

// Whole monitors, the large one converted in parts on several threads: every
// pixel as `import` reads it, opaque.
TEST_F(CaptureOnX, whole_monitors_match_an_import_pixel_for_pixel) {
  Screen& s = screen();
  const auto monitors = s.screen->monitors();
  ASSERT_TRUE(monitors.has_value()) << monitors.error();
  for (const ps::MonitorArea& m : *monitors) {
    SCOPED_TRACE(m.name);
    const auto shot = s.screen->capture(m);
    ASSERT_TRUE(shot.has_value()) << shot.error();
    const std::string reference =
        imported(s, std::to_string(m.width) + "x" + std::to_string(m.height) + "+" +
                        std::to_string(m.x) + "+" + std::to_string(m.y));
    ASSERT_EQ(reference.size(), shot->rgba.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < reference.size(); i += 4) {
      for (std::size_t c = 0; c < 3; ++c) {
        if (shot->rgba[i + c] != static_cast<std::uint8_t>(reference[i + c])) ++differing;
      }
      if (shot->rgba[i + 3] != 255) ++differing;
    }
    EXPECT_EQ(differing, 0U);
  }
}

// The screenshot reads the pixels where the capture left them: in shared
// memory, B G R X on this server, lent while the server still fills them (each
// row read once the view says it is in place); without it (a remote display),
// the plain capture's RGBA. Their colours are the import's either way.
TEST_F(CaptureOnX, lent_monitor_pixels_match_an_import_pixel_for_pixel) {
  Screen& s = screen();
  auto plain = ps::create_x11({.display = s.x.display(), .use_shared_memory = false});
  ASSERT_TRUE(plain.has_value()) << plain.error();
  auto one_connection = ps::create_x11({.display = s.x.display(), .bands_connection = false});
  ASSERT_TRUE(one_connection.has_value()) << one_connection.error();
  struct Case {
    const char* name;
    ps::ScreenSource& source;
    ps::PixelView::Order order;
  };
  const Case cases[] = {
      {"shared memory", *s.screen, ps::PixelView::Order::bgrx},
      {"shared memory, bands one by one", **one_connection, ps::PixelView::Order::bgrx},
      {"plain requests", **plain, ps::PixelView::Order::rgbx},
  };
  const auto monitors = s.screen->monitors();
  ASSERT_TRUE(monitors.has_value()) << monitors.error();
  for (const Case& c : cases) {
    for (const ps::MonitorArea& m : *monitors) {
      SCOPED_TRACE(std::string(c.name) + " " + m.name);
      const std::string reference =
          imported(s, std::to_string(m.width) + "x" + std::to_string(m.height) + "+" +
                          std::to_string(m.x) + "+" + std::to_string(m.y));
      ASSERT_EQ(reference.size(), static_cast<std::size_t>(m.width) * m.height * 4);
      std::size_t differing = 0;
      bool lent = false;
      const auto read = c.source.capture_into(m, [&](const ps::PixelView& pixels) {
        lent = true;
        ASSERT_EQ(pixels.width, m.width);
        ASSERT_EQ(pixels.height, m.height);
        ASSERT_EQ(pixels.order, c.order);
        const bool bgrx = pixels.order == ps::PixelView::Order::bgrx;
        const std::size_t row_bytes = static_cast<std::size_t>(m.width) * 4;
        for (std::size_t i = 0; i < reference.size(); i += 4) {
          if (i % row_bytes == 0) {
            ASSERT_TRUE(pixels.wait_for(static_cast<std::uint32_t>(i / row_bytes) + 1));
          }
          for (std::size_t k = 0; k < 3; ++k) {
            const std::uint8_t got = pixels.data[i + (bgrx ? 2 - k : k)];
            if (got != static_cast<std::uint8_t>(reference[i + k])) ++differing;
          }
        }
      });
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_TRUE(lent);
      EXPECT_EQ(differing, 0U);
    }
    const auto empty = c.source.capture_into(
        {"none", 0, 0, 0, 10, false}, [](const ps::PixelView&) { FAIL() << "lent nothing"; });
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "empty monitor area 0x10");
  }
}

// An area reaching past the bottom of the screen: its first rows are read
// and lent, the server refuses a later band, and the reader waiting for every
// row is let go (no hang) while the capture reports the failure; the next
// capture of a monitor is lent from shared memory again.
TEST_F(CaptureOnX, a_band_the_server_refuses_fails_the_lent_capture_without_a_hang) {
  Screen& s = screen();
  auto one_connection = ps::create_x11({.display = s.x.display(), .bands_connection = false});
  ASSERT_TRUE(one_connection.has_value()) << one_connection.error();
  for (ps::ScreenSource* source : {s.screen.get(), one_connection->get()}) {
    SCOPED_TRACE(source == s.screen.get() ? "bands at once" : "bands one by one");
    const ps::MonitorArea beyond{"beyond", 0, 1000, 2560, 1440, false};
    bool first_rows = false;
    bool every_row = true;
    const auto read = source->capture_into(beyond, [&](const ps::PixelView& pixels) {
      first_rows = pixels.wait_for(100);
      every_row = pixels.wait_for(pixels.height);
    });
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().find("ShmGetImage"), std::string::npos) << read.error();
    EXPECT_TRUE(first_rows);
    EXPECT_FALSE(every_row);

    const auto monitors = source->monitors();
    ASSERT_TRUE(monitors.has_value()) << monitors.error();
    std::optional<ps::PixelView::Order> order;
    const auto again = source->capture_into(
        monitors->front(), [&](const ps::PixelView& pixels) { order = pixels.order; });
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(order, ps::PixelView::Order::bgrx);
  }
}

TEST_F(CaptureOnX, a_selected_area_matches_an_import_of_the_same_area) {
  Screen& s = screen();
  // Taken before the overlays cover the screen: the frozen image is this picture.
  const std::string reference = imported(s, "300x200+2660+50");
  ASSERT_EQ(reference.size(), 300U * 200U * 4U);

  const auto started =
      run_task(*s.desktop, capture::area::start_screen_capture(s.desktop, s.state));
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(started->has_value()) << started->error();
  EXPECT_TRUE(s.desktop->find_window("capture-overlay-0").has_value());
  EXPECT_TRUE(s.desktop->find_window("capture-overlay-1").has_value());
  (void)s.take_events();

  const auto answer = run_task(
      *s.desktop, capture::area::capture_selected_area(s.desktop, s.state, {100, 50, 300, 200}, 1));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value()) << answer->error();
  EXPECT_FALSE(s.desktop->find_window("capture-overlay-0").has_value());
  EXPECT_FALSE(s.state->active.load());
  EXPECT_EQ(s.take_events(), std::vector<std::string>{"captured-selection \"" + **answer + "\""});

  const std::optional<Picture> picture = decoded(**answer, Format::png);
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width, 300);
  ASSERT_EQ(picture->height, 200);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < reference.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (picture->rgba[i + c] != reference[i + c]) ++differing;
    }
    if (static_cast<std::uint8_t>(picture->rgba[i + 3]) != 255) ++differing;
  }
  EXPECT_EQ(differing, 0U);

  // The same monitor again: its image went with the selection.
  const auto again = run_task(
      *s.desktop, capture::area::capture_selected_area(s.desktop, s.state, {0, 0, 10, 10}, 1));
  ASSERT_TRUE(again.has_value());
  ASSERT_FALSE(again->has_value());
  EXPECT_EQ(again->error(), "No captured image found for monitor 1");
}

TEST_F(CaptureOnX, closing_the_selection_drops_the_images_and_the_overlays) {
  Screen& s = screen();
  const auto started =
      run_task(*s.desktop, capture::area::start_screen_capture(s.desktop, s.state));
  ASSERT_TRUE(started.has_value() && started->has_value());
  capture::area::close_overlay_window(s.desktop, s.state);
  EXPECT_FALSE(s.desktop->find_window("capture-overlay-1").has_value());
  EXPECT_EQ(s.state->image_count(), 0U);
  EXPECT_FALSE(s.state->active.load());
}

TEST_F(CaptureOnX, the_ai_screenshot_of_the_large_monitor_is_a_1600_wide_lossy_webp) {
  Screen& s = screen();
  if (!s.desktop->find_window("main").has_value()) {
    ASSERT_TRUE(s.desktop
                    ->create_window({.label = "main",
                                     .inner_size = {600, 54},
                                     .position = pd::LogicalPosition{100, 100},
                                     .decorations = false})
                    .has_value());
  }
  const auto answer = run_task(
      *s.desktop, capture::screenshot::capture_to_base64(s.desktop, {"main", "main"}, s.state));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value()) << answer->error();
  const auto webp = core::encoding::base64_decode(**answer);
  ASSERT_TRUE(webp.has_value());
  const auto file = s.home.path() / "shot.webp";
  test_support::write_file(file, std::string(webp->begin(), webp->end()));
  const std::string info = app_test::shell_output("webpinfo " + file.string() + " 2>&1");
  EXPECT_NE(info.find("Width: 1600"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 900"), std::string::npos) << info;
  EXPECT_NE(info.find("Format: Lossy"), std::string::npos) << info;
  EXPECT_EQ(info.find("Errors detected"), std::string::npos) << info;
  // The screen is opaque: no alpha plane is encoded.
  EXPECT_EQ(info.find("ALPH"), std::string::npos) << info;
  EXPECT_EQ(info.find("Alpha: 1"), std::string::npos) << info;
}

TEST_F(CaptureOnX, two_overlapping_screenshots_leave_the_setting_as_it_was) {
  Screen& s = screen();
  if (!s.desktop->find_window("main").has_value()) {
    ASSERT_TRUE(s.desktop->create_window({.label = "main", .decorations = false}).has_value());
  }
  ASSERT_TRUE(window::assist_detectability::is_detectable());
  auto out_a = std::make_shared<std::optional<Result<std::string>>>();
  auto out_b = std::make_shared<std::optional<Result<std::string>>>();
  auto done_a = std::make_shared<std::atomic<bool>>(false);
  auto done_b = std::make_shared<std::atomic<bool>>(false);
  (void)core::async::runtime().spawn(finish_into(
      capture::screenshot::capture_to_base64(s.desktop, {"main", "main"}, s.state), out_a, done_a));
  (void)core::async::runtime().spawn(finish_into(
      capture::screenshot::capture_to_base64(s.desktop, {"main", "main"}, s.state), out_b, done_b));
  {
    x11_test::LoopTicker ticker(*s.desktop);
    ASSERT_TRUE(s.desktop->run_until([&] { return done_a->load() && done_b->load(); }, 60s));
  }
  EXPECT_TRUE(out_a->value().has_value());
  EXPECT_TRUE(out_b->value().has_value());
  EXPECT_TRUE(window::assist_detectability::is_detectable());
  EXPECT_FALSE(s.desktop->find_window("main")->content_protected);
  EXPECT_EQ(capture::screenshot::process_hide_scope().depth(), 0);
}

// The colour of `rgba` (an import's bytes) at pixel (x, y) of an image `width` wide.
capture_test::Rgb pixel_of(const std::string& rgba, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                         4;
  return {static_cast<std::uint8_t>(rgba[at]), static_cast<std::uint8_t>(rgba[at + 1]),
          static_cast<std::uint8_t>(rgba[at + 2])};
}

bool near(capture_test::Rgb a, capture_test::Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Whether the screen shows something other than the pattern at root pixel (x, y):
// the bar (an empty window, in the theme's background colour) is there.
bool covers_pattern_at(const Screen& s, const capture_test::PatternWindow& pattern, int x, int y) {
  const std::string one = imported(s, "1x1+" + std::to_string(x) + "+" + std::to_string(y));
  return one.size() == 4 && !near(pixel_of(one, 1, 0, 0), pattern.at(x, y), 40);
}

// covers_pattern_at() once the loop has had its turns: GTK paints at a lower
// priority than the loop's posted tasks, so the loop runs undisturbed between
// the looks (each look runs `import`).
bool covers_pattern_soon(Screen& s, const capture_test::PatternWindow& pattern, int x, int y) {
  for (int look = 0; look < 100; ++look) {
    (void)s.desktop->run_until([] { return false; }, 100ms);
    if (covers_pattern_at(s, pattern, x, y)) return true;
  }
  return false;
}

// The X id of the parent of the bar's window ("main"), as xwininfo writes it.
std::string bar_parent(Screen& s) {
  const std::optional<pd::WindowInfo> bar = s.desktop->find_window("main");
  const bool was_protected = bar.has_value() && bar->content_protected;
  (void)s.desktop->set_content_protected("main", true);
  const std::vector<std::uint64_t> ids = s.desktop->content_protected_native_windows();
  (void)s.desktop->set_content_protected("main", was_protected);
  if (ids.size() != 1) return {};
  const std::string tree = s.x.run("xwininfo -tree -id " + std::to_string(ids.front()));
  const std::size_t at = tree.find("Parent window id: ");
  if (at == std::string::npos) return {};
  const std::size_t from = at + std::string_view("Parent window id: ").size();
  return tree.substr(from, tree.find(' ', from) - from);
}

bool is_root(Screen& s, const std::string& window) {
  return s.x.run("xwininfo -root | head -2").find("Window id: " + window + " ") !=
         std::string::npos;
}

// The assist bar shown over a checkerboard of 64-pixel blocks on either monitor,
// with the capture-hiding switch either way: the AI's screenshot (a lossy WebP,
// shrunk on the large monitor) shows the blocks where the bar is, block for
// block, and the bar is back on the screen afterwards with the setting as it was.
// `framed`: a window manager runs, and the bar is shown once it is in its frame.
void expect_screenshots_without_the_bar(Screen& s, bool framed) {
  if (s.desktop->find_window("main").has_value()) {
    ASSERT_TRUE(s.desktop->destroy_window("main").has_value());
  }
  constexpr int bar_width = 512;
  constexpr int bar_height = 128;
  constexpr int block = 64;
  ASSERT_TRUE(s.desktop
                  ->create_window({.label = "main",
                                   .inner_size = {bar_width, bar_height},
                                   .position = pd::LogicalPosition{0, 0},
                                   .decorations = false})
                  .has_value());
  if (framed) {
    // openbox can leave a map request it has read unhandled until another
    // event wakes it: a property change on the root is one it listens to.
    bool in_frame = false;
    for (int look = 0; look < 300 && !in_frame; ++look) {
      (void)s.desktop->run_until([] { return false; }, 100ms);
      (void)s.x.run("xprop -root -f _BV_TEST_NUDGE 32c -set _BV_TEST_NUDGE " +
                    std::to_string(look));
      const std::string parent = bar_parent(s);
      in_frame = !parent.empty() && !is_root(s, parent);
    }
    ASSERT_TRUE(in_frame) << "the window manager did not take the bar into a frame";
  }
  struct Case {
    const char* name;
    int x;  // the bar's top-left corner, root pixels
    int y;
    bool detectable;
    ps::MonitorArea monitor;
  };
  const ps::MonitorArea a{"BV-A", 0, 0, 2560, 1440, true};
  const ps::MonitorArea b{"BV-B", 2560, 0, 1280, 1024, false};
  const Case cases[] = {
      {"monitor A, detectable", 640, 448, true, a},
      {"monitor A, hidden by the switch", 640, 448, false, a},
      {"monitor B, detectable", 2560 + 320, 256, true, b},
      {"monitor B, hidden by the switch", 2560 + 320, 256, false, b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture_test::PatternWindow pattern(s.x.display(), c.x - 2 * block, c.y - 2 * block,
                                        bar_width + 4 * block, bar_height + 4 * block, block,
                                        {{{0, 160, 0}, {0, 0, 160}}});
    ASSERT_TRUE(pattern.ready());
    ASSERT_TRUE(window::assist_detectability::set(*s.desktop, c.detectable).has_value());
    ASSERT_TRUE(s.desktop->set_position("main", pd::PhysicalPosition{c.x, c.y}).has_value());
    ASSERT_TRUE(s.desktop->show("main").has_value());
    const int centre_x = c.x + bar_width / 2;
    const int centre_y = c.y + bar_height / 2;
    ASSERT_TRUE(covers_pattern_soon(s, pattern, centre_x, centre_y))
        << "the bar is not on the screen before the screenshot";

    const auto answer = run_task(
        *s.desktop, capture::screenshot::capture_to_base64(s.desktop, {"main", "main"}, s.state));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    const std::optional<Picture> picture = decoded(**answer, Format::webp);
    ASSERT_TRUE(picture.has_value());
    const int width = picture->width;
    const std::string& pixels = picture->rgba;
    const double scale = static_cast<double>(width) / c.monitor.width;
    // The centre of every block the bar covers, in the picture's pixels.
    std::vector<std::string> wrong;
    for (int by = c.y + block / 2; by < c.y + bar_height; by += block) {
      for (int bx = c.x + block / 2; bx < c.x + bar_width; bx += block) {
        const int px = static_cast<int>((bx - c.monitor.x) * scale);
        const int py = static_cast<int>((by - c.monitor.y) * scale);
        const capture_test::Rgb got = pixel_of(pixels, width, px, py);
        if (!near(got, pattern.at(bx, by), 40)) {
          wrong.push_back(std::to_string(bx) + "," + std::to_string(by) + " is " +
                          std::to_string(got.r) + "," + std::to_string(got.g) + "," +
                          std::to_string(got.b));
        }
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " blocks differ from the pattern, first "
                               << wrong.front();

    EXPECT_TRUE(covers_pattern_soon(s, pattern, centre_x, centre_y))
        << "the bar did not come back after the screenshot";
    EXPECT_EQ(window::assist_detectability::is_detectable(), c.detectable);
    EXPECT_EQ(s.desktop->find_window("main")->content_protected, !c.detectable);
    EXPECT_EQ(capture::screenshot::process_hide_scope().depth(), 0);
  }
  ASSERT_TRUE(window::assist_detectability::set(*s.desktop, true).has_value());
}

// The frozen screen of an area selection honours the switch as it stands: with
// the assist windows hidden, the bar's rectangle holds the pattern exactly (a
// PNG); with them detectable, the bar is in the picture.
TEST_F(CaptureOnX, an_area_selection_leaves_the_bar_out_only_while_the_switch_hides_it) {
  Screen& s = screen();
  if (s.desktop->find_window("main").has_value()) {
    ASSERT_TRUE(s.desktop->destroy_window("main").has_value());
  }
  constexpr int x = 2560 + 320;
  constexpr int y = 256;
  capture_test::PatternWindow pattern(s.x.display(), x - 128, y - 128, 768, 384, 64,
                                      {{{0, 160, 0}, {0, 0, 160}}});
  ASSERT_TRUE(pattern.ready());
  ASSERT_TRUE(s.desktop
                  ->create_window({.label = "main",
                                   .inner_size = {512, 128},
                                   .position = pd::LogicalPosition{x, y},
                                   .decorations = false})
                  .has_value());
  ASSERT_TRUE(covers_pattern_soon(s, pattern, x + 256, y + 64));
  for (const bool detectable : {false, true}) {
    SCOPED_TRACE(detectable ? "detectable" : "hidden by the switch");
    ASSERT_TRUE(window::assist_detectability::set(*s.desktop, detectable).has_value());
    const auto started =
        run_task(*s.desktop, capture::area::start_screen_capture(s.desktop, s.state));
    ASSERT_TRUE(started.has_value() && started->has_value());
    const auto answer = run_task(*s.desktop, capture::area::capture_selected_area(
                                                 s.desktop, s.state, {320, 256, 512, 128}, 1));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    const std::optional<Picture> picture = decoded(**answer, Format::png);
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 512);
    std::size_t pattern_pixels = 0;
    for (int py = 0; py < picture->height; ++py) {
      for (int px = 0; px < picture->width; ++px) {
        if (near(pixel_of(picture->rgba, picture->width, px, py), pattern.at(x + px, y + py), 0)) {
          ++pattern_pixels;
        }
      }
    }
    EXPECT_EQ(pattern_pixels, detectable ? 0U : picture->rgba.size() / 4);
    EXPECT_TRUE(covers_pattern_soon(s, pattern, x + 256, y + 64));
  }
  ASSERT_TRUE(s.desktop->destroy_window("main").has_value());
}

TEST_F(CaptureOnX, the_ai_screenshot_shows_what_lies_beneath_the_assist_bar) {
  expect_screenshots_without_the_bar(screen(), false);
}

// The same under a reparenting window manager, which shows the bar through a
// frame window of its own. Last in the file: the manager is stopped at the end.
TEST_F(CaptureOnX, the_ai_screenshot_shows_what_lies_beneath_the_bar_in_a_window_managers_frame) {
  Screen& s = screen();
  if (s.desktop->find_window("main").has_value()) {
    ASSERT_TRUE(s.desktop->destroy_window("main").has_value());
  }
  auto openbox = app_test::Child::start({"openbox"}, {"DISPLAY=" + s.x.display()},
                                        s.home.path() / "openbox.log");
  ASSERT_TRUE(openbox.has_value());
  ASSERT_TRUE(app_test::poll_until(
      [&] {
        return s.x.run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
               std::string::npos;
      },
      10s));
  expect_screenshots_without_the_bar(s, true);
  openbox->signal(SIGTERM);
  (void)openbox->wait(5s);
  ASSERT_TRUE(s.desktop->destroy_window("main").has_value());
}

}  // namespace
