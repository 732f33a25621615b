// Documents the Meeting Pi worker asks about. Target: a 4000 x 3000 image
// (decoded, shrunk to 1,568 pixels, laid over white, encoded as JPEG and put
// in Base64) in at most 250 ms. The pictures are made here, photo-like: a
// two-way gradient under a soft wave pattern with a little grain, saved as
// JPEG and as PNG.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "meeting_pi/documents/documents.h"

namespace {

namespace fs = std::filesystem;

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// The picture written once per format into the temporary folder.
fs::path picture(const std::string& format) {
  const fs::path path = fs::temp_directory_path() / ("bv-pi-bench-photo-4000x3000." + format);
  if (fs::exists(path)) return path;
  constexpr int w = 4000, h = 3000;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  std::uint32_t seed = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245U + 12345U;
      const int noise = static_cast<int>((seed >> 16) % 3) - 1 +
                        static_cast<int>(12 * std::sin(x / 37.0) * std::cos(y / 53.0));
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 3];
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / w + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / h + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(128 + noise, 0, 255));
    }
  }
  std::string bytes;
  if (format == "jpg") {
    stbi_write_jpg_to_func(append, &bytes, w, h, 3, rgb.data(), 90);
  } else {
    stbi_write_png_to_func(append, &bytes, w, h, 3, rgb.data(), w * 3);
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  return path;
}

void BM_Image4000x3000(benchmark::State& state, const std::string& format) {
  const fs::path path = picture(format);
  for (auto _ : state) {
    auto result = meeting_pi::documents::convert(path, "image");
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK_CAPTURE(BM_Image4000x3000, jpeg, std::string("jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Image4000x3000, png, std::string("png"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
