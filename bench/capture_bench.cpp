// Screen capture for the AI and the area selection. Target: a screenshot of a
// 2560x1440 monitor (X11 capture, resize to 1600x900 with the triangle filter,
// lossy WebP at quality 80, base64) in under 60 ms. The screen is a private Xvfb
// of that size started here, its root window showing a smooth picture with
// sharp-edged blocks (closer to a desktop than noise). Also its parts apart:
// the capture alone, the encoding of an image in memory, and of that the
// shrink and the WebP; and the selection's crop of 1920x1080 out of a
// 2880x1800 frozen image to PNG and base64.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/image.h"
#include "capture/screenshot.h"
#include "core/encoding.h"
#include "platform/screen/screen.h"
#include "shortcuts/gtk/private_x.h"

namespace {

namespace ps = platform::screen;

// A desktop-like picture: a two-way gradient with a few flat panels and a
// scattering of small dark marks (text-like detail).
ps::Image desktop_like(std::uint32_t w, std::uint32_t h) {
  ps::Image image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      const bool panel = (x / 320 + y / 240) % 3 == 0;
      seed = seed * 1103515245U + 12345U;
      const bool mark = panel && ((seed >> 16) % 23 == 0);
      p[0] = mark ? 20 : static_cast<std::uint8_t>(panel ? 240 : (x * 255) / w);
      p[1] = mark ? 20 : static_cast<std::uint8_t>(panel ? 240 : (y * 255) / h);
      p[2] = mark ? 20 : static_cast<std::uint8_t>(panel ? 245 : 160);
      p[3] = 255;
    }
  }
  return image;
}

void BM_ScreenshotEncodeOnly(benchmark::State& state) {
  const ps::Image image = desktop_like(2560, 1440);
  for (auto _ : state) {
    const ps::Image fitted = capture::image::fit_longer_side(image, 1600);
    auto webp = capture::image::encode_webp(fitted, 80.0F);
    benchmark::DoNotOptimize(core::encoding::base64_encode(*webp));
  }
}
BENCHMARK(BM_ScreenshotEncodeOnly)->Unit(benchmark::kMillisecond);

// The two halves of the encoding apart: the shrink to 1600x900, and the WebP.
void BM_ScreenshotShrinkOnly(benchmark::State& state) {
  const ps::Image image = desktop_like(2560, 1440);
  for (auto _ : state) benchmark::DoNotOptimize(capture::image::fit_longer_side(image, 1600));
}
BENCHMARK(BM_ScreenshotShrinkOnly)->Unit(benchmark::kMillisecond);

void BM_ScreenshotWebpOnly(benchmark::State& state) {
  const ps::Image fitted = capture::image::fit_longer_side(desktop_like(2560, 1440), 1600);
  for (auto _ : state) benchmark::DoNotOptimize(capture::image::encode_webp(fitted, 80.0F));
}
BENCHMARK(BM_ScreenshotWebpOnly)->Unit(benchmark::kMillisecond);

void BM_AreaCropToPng(benchmark::State& state) {
  const ps::Image frozen = desktop_like(2880, 1800);
  for (auto _ : state) {
    auto cut = capture::image::crop(frozen, {400, 300, 1920, 1080});
    auto png = capture::image::encode_png(*cut);
    benchmark::DoNotOptimize(core::encoding::base64_encode(*png));
  }
}
BENCHMARK(BM_AreaCropToPng)->Unit(benchmark::kMillisecond);

struct PrivateScreen {
  PrivateScreen() {
    if (!x.ready()) return;
    const auto picture = std::filesystem::temp_directory_path() / "bv-capture-bench-root.miff";
    x.run(
        "convert -size 640x360 -seed 3 plasma:fractal -scale 400% -fill white -draw "
        "'rectangle 200,100 900,700' -draw 'rectangle 1500,300 2300,1200' " +
        picture.string());
    x.run("display -window root " + picture.string());
    std::filesystem::remove(picture);
    auto made = ps::create_x11({.display = x.display()});
    if (made.has_value()) source = std::move(*made);
  }
  x11_test::PrivateX x{{.screen = "2560x1440"}};
  std::unique_ptr<ps::ScreenSource> source;
};

void BM_ScreenshotOf2560x1440(benchmark::State& state) {
  static PrivateScreen screen;
  if (!screen.source) {
    state.SkipWithError("no private X server");
    return;
  }
  for (auto _ : state) {
    auto answer = capture::screenshot::capture_job(*screen.source, {100, 100, 700, 154});
    if (!answer.has_value()) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ScreenshotOf2560x1440)->Unit(benchmark::kMillisecond);

// The capture alone: the server's copy into shared memory and ours into RGBA.
void BM_CaptureOf2560x1440(benchmark::State& state) {
  static PrivateScreen screen;
  if (!screen.source) {
    state.SkipWithError("no private X server");
    return;
  }
  const ps::MonitorArea whole{"screen", 0, 0, 2560, 1440, true};
  for (auto _ : state) {
    auto shot = screen.source->capture(whole);
    if (!shot.has_value()) {
      state.SkipWithError(shot.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(shot);
  }
}
BENCHMARK(BM_CaptureOf2560x1440)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
