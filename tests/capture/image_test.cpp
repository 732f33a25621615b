// The image work of the captures: cropping with clamping, the screenshot's size
// limit, and PNG and WebP that real decoders read back.
#include "capture/image.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <webp/decode.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace ci = capture::image;

// An image whose every pixel tells where it is: R = x, G = y, B = 7.
ci::Image numbered(std::uint32_t w, std::uint32_t h) {
  ci::Image image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 255;
    }
  }
  return image;
}

TEST(capture_image, selections_are_cut_to_the_frozen_image) {
  struct Case {
    const char* name;
    ci::SelectionCoords selection;
    std::uint32_t x, y, w, h;  // the rectangle answered; w == 0: refused
  };
  const Case cases[] = {
      {"inside", {2, 3, 4, 5}, 2, 3, 4, 5},
      {"past the right and bottom edges", {8, 6, 10, 10}, 8, 6, 2, 2},
      {"starting beyond the right edge", {50, 1, 10, 2}, 9, 1, 1, 2},
      {"starting beyond the bottom edge", {1, 99, 3, 3}, 1, 7, 3, 1},
      {"the whole image", {0, 0, 10, 8}, 0, 0, 10, 8},
      {"zero width", {1, 1, 0, 4}, 0, 0, 0, 0},
      {"zero height", {1, 1, 4, 0}, 0, 0, 0, 0},
  };
  const ci::Image image = numbered(10, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = ci::crop(image, c.selection);
    if (c.w == 0) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "Invalid selection dimensions");
      continue;
    }
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->width, c.w);
    ASSERT_EQ(got->height, c.h);
    EXPECT_EQ(got->rgba[0], c.x);
    EXPECT_EQ(got->rgba[1], c.y);
    const std::size_t last = got->rgba.size() - 4;
    EXPECT_EQ(got->rgba[last], c.x + c.w - 1);
    EXPECT_EQ(got->rgba[last + 1], c.y + c.h - 1);
  }
  // A monitor image with no pixels is refused, never wrapped around.
  for (const ci::Image& empty : {ci::Image{0, 8, {}}, ci::Image{10, 0, {}}}) {
    const auto got = ci::crop(empty, {0, 0, 5, 5});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "Invalid selection dimensions");
  }
}

TEST(capture_image, the_longer_side_is_capped) {
  struct Case {
    std::uint32_t w, h, fw, fh;
  };
  const Case cases[] = {{2880, 1800, 1600, 1000}, {1600, 900, 1600, 900}, {1, 3000, 1, 1600},
                        {2560, 1440, 1600, 900},  {3000, 1, 1600, 1},     {1601, 1601, 1600, 1600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(ci::fitted_size(c.w, c.h, 1600), (ci::Size{c.fw, c.fh}));
  }
}

TEST(capture_image, shrinking_keeps_flat_areas_and_ramps) {
  // A flat colour stays exactly that colour, edges included.
  ci::Image flat{37, 23, {}};
  for (std::size_t i = 0; i < 37U * 23U; ++i) flat.rgba.insert(flat.rgba.end(), {10, 200, 30, 255});
  const ci::Image small = ci::fit_longer_side(flat, 16);
  ASSERT_EQ(small.width, 16U);
  ASSERT_EQ(small.height, 10U);
  for (std::size_t i = 0; i < small.rgba.size(); i += 4) {
    ASSERT_EQ(small.rgba[i], 10);
    ASSERT_EQ(small.rgba[i + 1], 200);
    ASSERT_EQ(small.rgba[i + 2], 30);
    ASSERT_EQ(small.rgba[i + 3], 255);
  }
  // A horizontal ramp (R = x) halved: each output pixel is the mean of the two
  // inputs under it, give or take the triangle's reach into their neighbours.
  const ci::Image halved = ci::fit_longer_side(numbered(200, 20), 100);
  ASSERT_EQ(halved.width, 100U);
  for (std::uint32_t x = 1; x + 1 < 100; ++x) {
    const int got = halved.rgba[(5U * 100U + x) * 4U];
    EXPECT_NEAR(got, 2 * x + 0.5, 1.0) << x;
  }
}

TEST(capture_image, png_decodes_to_the_same_pixels) {
  const ci::Image image = numbered(13, 7);
  const auto png = ci::encode_png(image);
  ASSERT_TRUE(png.has_value());
  int w = 0;
  int h = 0;
  int channels = 0;
  stbi_uc* decoded =
      stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &w, &h, &channels, 4);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, 13);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + image.rgba.size()), image.rgba);
  stbi_image_free(decoded);
}

TEST(capture_image, webp_is_lossy_keeps_the_size_and_has_alpha_only_where_needed) {
  // An alpha plane only where some pixel is not opaque, wherever it is: the
  // large pictures also go through the banded colour conversion.
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::size_t see_through;  // index of a pixel made half transparent, or none
  };
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  const Case cases[] = {
      {"opaque", 64, 48, none},
      {"first pixel see-through", 64, 48, 0},
      {"last pixel see-through", 64, 48, 64 * 48 - 1},
      {"large opaque", 1600, 900, none},
      {"large, one see-through pixel late on", 1600, 900, 1600 * 700 + 3},
      {"odd size", 33, 17, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ci::Image image = numbered(c.w, c.h);
    if (c.see_through != none) image.rgba[c.see_through * 4 + 3] = 128;
    const auto webp = ci::encode_webp(image, 80.0F);
    ASSERT_TRUE(webp.has_value());
    WebPBitstreamFeatures features{};
    ASSERT_EQ(WebPGetFeatures(webp->data(), webp->size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.width, static_cast<int>(c.w));
    EXPECT_EQ(features.height, static_cast<int>(c.h));
    EXPECT_EQ(features.format, 1);  // lossy (VP8)
    EXPECT_EQ(features.has_alpha != 0, c.see_through != none);
  }
}

}  // namespace

namespace {

TEST(capture_image, fitting_and_encoding_in_one_go_gives_the_same_bytes) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    bool see_through;  // one half-transparent pixel late in the picture
  };
  const Case cases[] = {
      {"a large monitor", 2560, 1440, false},
      {"odd band heights, cut on even rows", 2560, 1445, false},
      {"see-through", 2560, 1440, true},
      {"already small enough", 300, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ci::Image image = numbered(c.w, c.h);
    if (c.see_through) image.rgba[(static_cast<std::size_t>(c.w) * (c.h - 3) + 5) * 4 + 3] = 100;
    const auto separate = ci::encode_webp(ci::fit_longer_side(image, 1600), 80.0F);
    const auto together = ci::fit_to_webp(image, 1600, 80.0F);
    ASSERT_TRUE(separate.has_value());
    ASSERT_TRUE(together.has_value());
    EXPECT_TRUE(*together == *separate);
    WebPBitstreamFeatures features{};
    ASSERT_EQ(WebPGetFeatures(together->data(), together->size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.has_alpha != 0, c.see_through);
  }
  const auto empty = ci::fit_to_webp(ci::Image{0, 5, {}}, 1600, 80.0F);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "empty image");
}

}  // namespace

namespace {

// Screen pixels lent as the X server lays them out (B G R X, the fourth byte
// anything) give the bytes of the same colours captured as RGBA.
TEST(capture_image, lent_bgrx_pixels_give_the_bytes_of_their_rgba_capture) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {"a large monitor", 2560, 1440},
      {"odd band heights", 2560, 1445},
      {"already small enough", 300, 200},
      {"one column", 1, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ci::Image image = numbered(c.w, c.h);
    std::vector<std::uint8_t> bgrx(image.rgba.size());
    for (std::size_t i = 0; i < bgrx.size(); i += 4) {
      bgrx[i] = image.rgba[i + 2];
      bgrx[i + 1] = image.rgba[i + 1];
      bgrx[i + 2] = image.rgba[i];
      bgrx[i + 3] = static_cast<std::uint8_t>(i / 4 % 251);
    }
    auto draft = ci::draft_webp({c.w, c.h, bgrx.data(), ci::PixelView::Order::bgrx}, 1600);
    ASSERT_TRUE(draft.has_value());
    const auto lent = ci::encode_draft(std::move(*draft), 80.0F);
    const auto captured = ci::fit_to_webp(image, 1600, 80.0F);
    ASSERT_TRUE(lent.has_value());
    ASSERT_TRUE(captured.has_value());
    EXPECT_TRUE(*lent == *captured);
    WebPBitstreamFeatures features{};
    ASSERT_EQ(WebPGetFeatures(lent->data(), lent->size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.has_alpha, 0);
    const ci::Size fitted = ci::fitted_size(c.w, c.h, 1600);
    EXPECT_EQ(features.width, static_cast<int>(fitted.width));
    EXPECT_EQ(features.height, static_cast<int>(fitted.height));
  }
  const auto empty = ci::draft_webp({0, 4, nullptr, ci::PixelView::Order::bgrx}, 1600);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "empty image");
}

}  // namespace
