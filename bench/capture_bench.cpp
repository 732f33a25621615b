// Screen capture for the AI and the area selection. Target: a screenshot of a
// 2560x1440 monitor (X11 capture, resize to 1600x900 with the triangle filter,
// lossy WebP at quality 80, base64) in under 60 ms. The screen is a private Xvfb
// of that size started here, its root window showing either a smooth picture
// with sharp-edged blocks or a desktop with text, a photo-like picture and a
// dialog (see root_pictures); cold rounds start from freshly returned memory.
// The job's capture lends the monitor's pixels while the server still fills
// them, a band of rows at a time, and its shrink works on the rows in place.
// Also its parts apart: the capture alone (as RGBA, and lent in place), the
// encoding of an image in memory, and of that the shrink and the WebP (or the
// draft and its encoding); and the selection's crop of 1920x1080 out of a
// 2880x1800 frozen image to PNG and base64.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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

// The screenshot's two steps on lent pixels apart: the shrink with the colour
// conversion (the draft), and libwebp's encoding of the draft.
void BM_ScreenshotDraftOnly(benchmark::State& state) {
  const ps::Image image = desktop_like(2560, 1440);
  for (auto _ : state) {
    benchmark::DoNotOptimize(capture::image::draft_webp(ps::view_of(image), 1600));
  }
}
BENCHMARK(BM_ScreenshotDraftOnly)->Unit(benchmark::kMillisecond);

void BM_ScreenshotEncodeDraftOnly(benchmark::State& state) {
  const ps::Image image = desktop_like(2560, 1440);
  for (auto _ : state) {
    state.PauseTiming();
    auto draft = capture::image::draft_webp(ps::view_of(image), 1600);
    state.ResumeTiming();
    benchmark::DoNotOptimize(capture::image::encode_draft(std::move(*draft), 80.0F));
  }
}
BENCHMARK(BM_ScreenshotEncodeDraftOnly)->Unit(benchmark::kMillisecond);

void BM_AreaCropToPng(benchmark::State& state) {
  const ps::Image frozen = desktop_like(2880, 1800);
  for (auto _ : state) {
    auto cut = capture::image::crop(frozen, {400, 300, 1920, 1080});
    auto png = capture::image::encode_png(*cut);
    benchmark::DoNotOptimize(core::encoding::base64_encode(*png));
  }
}
BENCHMARK(BM_AreaCropToPng)->Unit(benchmark::kMillisecond);

// The pictures the private screen shows, drawn once by ImageMagick at the
// screen's size: 0, a smooth picture with two sharp-edged white blocks; 1, a
// desktop (a code editor full of text, a photo-like picture, a dialog with
// buttons and prose over a gradient), closer to what goes to the AI.
const char* const root_pictures[] = {
    "-size 640x360 -seed 3 plasma:fractal -scale 400% -fill white -draw "
    "'rectangle 200,100 900,700' -draw 'rectangle 1500,300 2300,1200'",
    "-size 2560x1440 gradient:'#3a6ea5-#1d2b3a' -fill '#202124' -draw 'rectangle 0,0 2560,32' "
    "-fill white -font DejaVu-Sans -pointsize 14 -annotate +20+22 'Activities    Editor' "
    "-fill white -draw 'rectangle 60,70 1460,1310' -fill '#ececec' -draw "
    "'rectangle 60,106 280,1310' -font DejaVu-Sans-Mono -pointsize 15 -fill '#1a1a1a' "
    "-annotate +300+130 @CODE -font DejaVu-Sans -pointsize 14 -fill '#333' "
    "-annotate +74+140 'src\\n  capture\\n    area.cpp\\n    image.cpp\\n  platform\\ntests' "
    "\\( -size 225x160 -seed 7 plasma:fractal -blur 0x1 -resize 400% \\) -geometry +1520+90 "
    "-composite -fill '#f6f7f9' -draw 'rectangle 1540,790 2500,1350' -fill '#1a73e8' -draw "
    "'roundrectangle 1570,1260 1750,1310 8,8' -fill '#333' -pointsize 18 -annotate +1570+840 "
    "'Meeting notes' -pointsize 14 -annotate +1570+880 'Agenda:\\n - budget review for next "
    "quarter\\n - hiring plan and open roles\\n - release schedule, risks and owners\\n\\nAction "
    "items: send the summary to everyone by Friday.' -fill white -annotate +1620+1290 'Send'",
};

// Sixty lines of code-like text for the editor (no '%', which -annotate reads).
std::string editor_text() {
  const char* const lines[] = {
      "Result<std::vector<std::uint8_t>> encode_webp(const Image& image, float quality) {",
      "  if (!is_valid(image)) return error(\"empty image\");",
      "  const Size size = fitted_size(pixels.width, pixels.height, longest);",
      "  // The colour conversion of a large picture runs in bands on a few threads.",
      "  for (std::uint32_t y = first_row; y < end_row; y += strip_rows) {",
      "    const std::uint32_t end = std::min(end_row, y + strip_rows);",
      "  }",
      "",
  };
  std::string text;
  for (std::size_t i = 0; i < 60; ++i) {
    text += lines[(i * 5 + i / 8) % std::size(lines)];
    text += '\n';
  }
  return text;
}

// One private 2560x1440 screen for every benchmark here; show(n) paints
// root_pictures[n] on its root window.
struct PrivateScreen {
  PrivateScreen() {
    if (!x.ready()) return;
    auto made = ps::create_x11({.display = x.display()});
    if (made.has_value()) source = std::move(*made);
  }
  void show(std::size_t picture) {
    if (shown == picture) return;
    const auto dir = std::filesystem::temp_directory_path();
    const auto file = dir / "bv-capture-bench-root.miff";
    const auto code = dir / "bv-capture-bench-code.txt";
    std::string draw = root_pictures[picture];
    if (const auto at = draw.find("@CODE"); at != std::string::npos) {
      std::ofstream(code) << editor_text();
      draw.replace(at, 5, "\"$(cat " + code.string() + ")\"");
    }
    x.run("convert " + draw + " " + file.string());
    x.run("display -window root " + file.string());
    std::filesystem::remove(file);
    std::filesystem::remove(code);
    shown = picture;
  }
  x11_test::PrivateX x{{.screen = "2560x1440"}};
  std::unique_ptr<ps::ScreenSource> source;
  std::size_t shown = static_cast<std::size_t>(-1);
};

PrivateScreen& private_screen() {
  static PrivateScreen screen;
  return screen;
}

// The private screen, or null with the bench marked skipped when there is none.
PrivateScreen* private_screen_or_skip(benchmark::State& state) {
  PrivateScreen& screen = private_screen();
  if (screen.source) return &screen;
  state.SkipWithError("no private X server");
  return nullptr;
}

// The whole job as the command runs it; the argument is the picture shown.
void BM_ScreenshotOf2560x1440(benchmark::State& state) {
  PrivateScreen* const found = private_screen_or_skip(state);
  if (found == nullptr) return;
  PrivateScreen& screen = *found;
  screen.show(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = capture::screenshot::capture_job(*screen.source, {100, 100, 700, 154});
    if (!answer.has_value()) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    bytes = answer->size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["base64_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotOf2560x1440)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same with the memory freed by the previous round given back to the
// system first, as between the rare screenshots of a running app: every large
// buffer is new memory again.
void BM_ColdScreenshotOf2560x1440(benchmark::State& state) {
  PrivateScreen* const found = private_screen_or_skip(state);
  if (found == nullptr) return;
  PrivateScreen& screen = *found;
  screen.show(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
    auto answer = capture::screenshot::capture_job(*screen.source, {100, 100, 700, 154});
    if (!answer.has_value()) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ColdScreenshotOf2560x1440)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The capture alone: the server's copy into shared memory and ours into RGBA
// (the area selection's way).
void BM_CaptureOf2560x1440(benchmark::State& state) {
  PrivateScreen* const found = private_screen_or_skip(state);
  if (found == nullptr) return;
  PrivateScreen& screen = *found;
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

// The screenshot's capture: the server's copy into shared memory, lent as it
// lies (the reader here reads nothing, so this is the copy of every band).
void BM_LentCaptureOf2560x1440(benchmark::State& state) {
  PrivateScreen* const found = private_screen_or_skip(state);
  if (found == nullptr) return;
  PrivateScreen& screen = *found;
  const ps::MonitorArea whole{"screen", 0, 0, 2560, 1440, true};
  for (auto _ : state) {
    auto lent = screen.source->capture_into(
        whole, [](const ps::PixelView& pixels) { benchmark::DoNotOptimize(pixels.data); });
    if (!lent.has_value()) {
      state.SkipWithError(lent.error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_LentCaptureOf2560x1440)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
