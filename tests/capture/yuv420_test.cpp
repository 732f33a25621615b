// The colour conversion for the WebP encoder gives, byte for byte, the planes
// of libwebp's own import of the same pixels: with and without vectors, in both
// byte orders, for widths on either side of the vector step, odd widths and
// heights (the last column or row counting twice), and pictures that reach the
// ends of the tables (black, white, saturated colours) as well as noise.
#include "capture/detail/yuv420.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

namespace yc = capture::yuv420;
using platform::screen::PixelView;

struct YuvPlanes {
  std::vector<std::uint8_t> y, u, v;
  bool operator==(const YuvPlanes&) const = default;
};

// libwebp's import of R G B X pixels, its planes copied out without padding.
YuvPlanes libwebp_planes(const std::vector<std::uint8_t>& rgbx, std::uint32_t w, std::uint32_t h) {
  WebPPicture picture;
  EXPECT_NE(WebPPictureInit(&picture), 0);
  picture.width = static_cast<int>(w);
  picture.height = static_cast<int>(h);
  EXPECT_NE(WebPPictureImportRGBX(&picture, rgbx.data(), static_cast<int>(w * 4)), 0);
  const std::uint32_t uv_w = (w + 1) / 2;
  const std::uint32_t uv_h = (h + 1) / 2;
  YuvPlanes out;
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint8_t* row = picture.y + static_cast<std::ptrdiff_t>(r) * picture.y_stride;
    out.y.insert(out.y.end(), row, row + w);
  }
  for (std::uint32_t r = 0; r < uv_h; ++r) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * picture.uv_stride;
    out.u.insert(out.u.end(), picture.u + at, picture.u + at + uv_w);
    out.v.insert(out.v.end(), picture.v + at, picture.v + at + uv_w);
  }
  WebPPictureFree(&picture);
  return out;
}

YuvPlanes converted_planes(const PixelView& pixels, yc::Vectors vectors) {
  const std::uint32_t uv_w = (pixels.width + 1) / 2;
  YuvPlanes out{
      std::vector<std::uint8_t>(static_cast<std::size_t>(pixels.width) * pixels.height),
      std::vector<std::uint8_t>(static_cast<std::size_t>(uv_w) * ((pixels.height + 1) / 2)),
      {}};
  out.v.resize(out.u.size());
  yc::convert(pixels,
              {out.y.data(), static_cast<int>(pixels.width), out.u.data(), out.v.data(),
               static_cast<int>(uv_w)},
              vectors);
  return out;
}

enum class YuvFill { noise, extremes };

// R G B X pixels; the fourth byte is left at what a server might leave there.
std::vector<std::uint8_t> yuv_test_pixels(std::uint32_t w, std::uint32_t h, YuvFill fill,
                                          std::uint32_t seed) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    // Extremes: each byte 0 or 255, so blocks of pure black, white, red, ...
    // and every mixture of them.
    out[i] =
        fill == YuvFill::noise ? static_cast<std::uint8_t>(bits) : ((bits & 1U) != 0 ? 255 : 0);
  }
  return out;
}

std::vector<std::uint8_t> swapped_red_blue(std::vector<std::uint8_t> pixels) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

TEST(capture_yuv420, conversion_gives_libwebps_planes) {
  struct Case {
    std::uint32_t w, h;
    YuvFill fill;
  };
  const Case cases[] = {
      {1600, 900, YuvFill::noise}, {1600, 900, YuvFill::extremes}, {32, 2, YuvFill::noise},
      {31, 4, YuvFill::noise},     {33, 3, YuvFill::noise},        {65, 5, YuvFill::extremes},
      {64, 1, YuvFill::noise},     {1, 1, YuvFill::noise},         {2, 1, YuvFill::extremes},
      {1, 2, YuvFill::noise},      {97, 33, YuvFill::noise},
  };
  std::uint32_t seed = 3;
  for (const Case& c : cases) {
    const auto rgbx = yuv_test_pixels(c.w, c.h, c.fill, seed++);
    const auto bgrx = swapped_red_blue(rgbx);
    const YuvPlanes expected = libwebp_planes(rgbx, c.w, c.h);
    for (const yc::Vectors vectors : {yc::Vectors::best, yc::Vectors::plain}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " fill " +
                   std::to_string(static_cast<int>(c.fill)) + " vectors " +
                   std::to_string(static_cast<int>(vectors)));
      EXPECT_TRUE(converted_planes({c.w, c.h, rgbx.data(), PixelView::Order::rgbx}, vectors) ==
                  expected);
      EXPECT_TRUE(converted_planes({c.w, c.h, bgrx.data(), PixelView::Order::bgrx}, vectors) ==
                  expected);
    }
  }
}

// Every grey level and every pure colour ramp in flat 2x2 blocks: each table
// entry is reached on its own.
TEST(capture_yuv420, flat_blocks_of_every_level_give_libwebps_planes) {
  const std::uint32_t w = 2 * 256;
  const std::uint32_t h = 2 * 4;
  std::vector<std::uint8_t> rgbx(static_cast<std::size_t>(w) * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgbx[(static_cast<std::size_t>(y) * w + x) * 4];
      const auto level = static_cast<std::uint8_t>(x / 2);
      const std::uint32_t ramp = y / 2;  // 0 grey, 1 red, 2 green, 3 blue
      for (std::uint32_t c = 0; c < 3; ++c) p[c] = ramp == 0 || ramp == c + 1 ? level : 0;
    }
  }
  const YuvPlanes expected = libwebp_planes(rgbx, w, h);
  for (const yc::Vectors vectors : {yc::Vectors::best, yc::Vectors::plain}) {
    EXPECT_TRUE(converted_planes({w, h, rgbx.data(), PixelView::Order::rgbx}, vectors) == expected);
  }
}

}  // namespace
