// Screen capture against a real X server: a 3840x1440 screen split into two RandR
// monitors (2560x1440 and 1280x1024 beside it) with random noise on the root
// window. The frozen selection is compared pixel for pixel with ImageMagick's
// `import` of the same area, and the screenshot for the AI is checked with
// webpinfo. The commands run on the process's runtime while the test pumps a real
// GTK desktop's loop.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/area.h"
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

  const auto png = core::encoding::base64_decode(**answer);
  ASSERT_TRUE(png.has_value());
  int w = 0;
  int h = 0;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(w, 300);
  ASSERT_EQ(h, 200);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < reference.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (pixels[i + c] != static_cast<std::uint8_t>(reference[i + c])) ++differing;
    }
    if (pixels[i + 3] != 255) ++differing;
  }
  stbi_image_free(pixels);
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

}  // namespace
