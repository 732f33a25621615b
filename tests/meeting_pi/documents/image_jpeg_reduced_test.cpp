// JPEG pictures larger than the box are decoded already reduced by the
// library (1/8, 1/4 or 1/2): the chosen reduction for a table of sizes, the
// source size kept for the result, the picture's orientation and colours, and
// how close the result is to decoding at full size and shrinking.
#include <gtest/gtest.h>

#include <cmath>

#include "meeting_pi/documents/image.h"
#include "meeting_pi/documents/image_decode.h"
#include "meeting_pi/documents/jpeg_codec.h"

namespace {

namespace docs = meeting_pi::documents;

// A JPEG of `width` x `height`: four quadrants (red, green / blue, white)
// under a soft wave so the picture has detail to lose.
std::vector<std::uint8_t> reduced_test_jpeg(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  std::vector<double> across(width), down(height);
  for (std::uint32_t x = 0; x < width; ++x) across[x] = 15 * std::sin(x / 9.0);
  for (std::uint32_t y = 0; y < height; ++y) down[y] = std::cos(y / 13.0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const int base[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 40, 210}, {235, 235, 235}};
      const int* colour = base[(bottom ? 2 : 0) + (right ? 1 : 0)];
      const int wave = static_cast<int>(across[x] * down[y]);
      for (int c = 0; c < 3; ++c) {
        rgb[(std::size_t{y} * width + x) * 3 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(colour[c] + wave, 0, 255));
      }
    }
  }
  auto jpeg = docs::encode_jpeg_rgb(rgb.data(), width, height, 92);
  EXPECT_TRUE(jpeg);
  return jpeg ? *jpeg : std::vector<std::uint8_t>{};
}

docs::Bytes reduced_view(const std::vector<std::uint8_t>& bytes) {
  return {bytes.data(), bytes.size()};
}

TEST(DocumentsImageJpegReduced, the_largest_reduction_that_still_fills_the_box_is_chosen) {
  struct Case {
    std::uint32_t width, height;
    std::uint32_t decoded_width, decoded_height;
    docs::Size shrunk;
  };
  const std::vector<Case> cases = {
      {4000, 3000, 2000, 1500, {1568, 1176}},  // 1/2; 1/4 would be 1000 wide
      {4001, 3001, 2001, 1501, {1568, 1176}},  // odd sides round up
      {12544, 96, 1568, 12, {1568, 12}},       // 1/8 lands exactly on the box
      {6400, 64, 1600, 16, {1568, 16}},        // 1/4
      {3136, 100, 1568, 50, {1568, 50}},       // 1/2, no shrink left to do
      {3000, 2000, 3000, 2000, {1568, 1045}},  // 1/2 would be smaller than the box
      {1568, 1000, 1568, 1000, {1568, 1000}},  // fits already
      {100, 3200, 50, 1600, {49, 1568}},       // portrait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<std::uint8_t> jpeg = reduced_test_jpeg(c.width, c.height);
    auto decoded =
        docs::decode_image_for_box(reduced_view(jpeg), docs::ImageFormat::jpeg, docs::image_box);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->source_width, c.width);
    EXPECT_EQ(decoded->source_height, c.height);
    EXPECT_EQ(decoded->pixels.width, c.decoded_width);
    EXPECT_EQ(decoded->pixels.height, c.decoded_height);
    EXPECT_EQ(decoded->pixels.rgba.size(), std::size_t{c.decoded_width} * c.decoded_height * 4);
    const docs::Pixels shrunk = docs::shrink_to_box(std::move(decoded->pixels), docs::image_box);
    EXPECT_EQ((docs::Size{shrunk.width, shrunk.height}), c.shrunk);
  }
}

double reduced_psnr(const docs::Pixels& a, const docs::Pixels& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    const double d = static_cast<double>(a.rgba[i]) - static_cast<double>(b.rgba[i]);
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.rgba.size());
  return mse == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(DocumentsImageJpegReduced, the_reduced_picture_keeps_orientation_colours_and_detail) {
  const std::vector<std::uint8_t> jpeg = reduced_test_jpeg(4000, 3000);
  auto full = docs::decode_image(reduced_view(jpeg), docs::ImageFormat::jpeg);
  auto reduced =
      docs::decode_image_for_box(reduced_view(jpeg), docs::ImageFormat::jpeg, docs::image_box);
  ASSERT_TRUE(full);
  ASSERT_TRUE(reduced);
  ASSERT_EQ(reduced->pixels.width, 2000u);
  const docs::Pixels from_full = docs::shrink_to_box(std::move(*full), docs::image_box);
  const docs::Pixels from_reduced =
      docs::shrink_to_box(std::move(reduced->pixels), docs::image_box);
  ASSERT_EQ(from_reduced.width, from_full.width);
  ASSERT_EQ(from_reduced.height, from_full.height);
  // Quadrant centres, away from the wave's peaks: red, green, blue, white.
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &from_reduced.rgba[(std::size_t{y} * from_reduced.width + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<std::array<int, 3>, 4> expected = {
      {{220, 30, 30}, {30, 200, 40}, {40, 40, 210}, {235, 235, 235}}};
  const std::uint32_t xs[2] = {392, 1176}, ys[2] = {294, 882};
  for (std::size_t q = 0; q < 4; ++q) {
    const auto got = at(xs[q % 2], ys[q / 2]);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[q][c], 20) << q;
    EXPECT_EQ(got[3], 255);
  }
  const double psnr = reduced_psnr(from_full, from_reduced);
  EXPECT_GT(psnr, 38.0);
  RecordProperty("psnr_db", std::to_string(psnr));
  std::printf("PSNR of the reduced decode against the full one: %.2f dB\n", psnr);
}

}  // namespace
