// The banded colour conversion of a WebP picture gives the very planes of a
// conversion in one go (itself checked against libwebp's import in
// yuv420_test), for even and odd sizes and any band count, and pixels lent as
// B G R X (the fourth byte anything) give those of R G B A.
#include "capture/detail/webp_import.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

namespace wi = capture::webp_import;

platform::screen::Image webp_import_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  platform::screen::Image image{w, h,
                                std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    // Each fourth byte is 255, an opaque alpha; the others are noise. The generator is seeded, so
    // a failing size gives the same picture again.
    image.rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random() & 0xffU);
  }
  return image;
}

// Copies only the width of each row and drops the padding up to the stride, whose bytes and length
// are no part of the picture.
std::vector<std::uint8_t> plane(const std::uint8_t* data, int stride, int width, int rows) {
  std::vector<std::uint8_t> out;
  for (int r = 0; r < rows; ++r) {
    out.insert(out.end(), data + static_cast<std::ptrdiff_t>(r) * stride,
               data + static_cast<std::ptrdiff_t>(r) * stride + width);
  }
  return out;
}

struct Planes {
  std::vector<std::uint8_t> y, u, v;
  bool operator==(const Planes&) const = default;
};

Planes imported_planes(const platform::screen::PixelView& pixels, std::uint32_t bands) {
  WebPPicture picture;
  // Has to come before any other use of the picture; it returns 0 when the header and the library
  // do not match.
  EXPECT_NE(WebPPictureInit(&picture), 0);
  EXPECT_TRUE(wi::import_opaque(picture, pixels, bands));
  EXPECT_EQ(picture.width, static_cast<int>(pixels.width));
  EXPECT_EQ(picture.height, static_cast<int>(pixels.height));
  // The picture must be marked as holding YUV planes, since those are what is read below.
  EXPECT_EQ(picture.use_argb, 0);
  // Chroma is halved in both directions and rounded up, so an odd last column or row keeps a
  // sample: 33x17 gives 17x9.
  const int uv_w = (picture.width + 1) / 2;
  const int uv_h = (picture.height + 1) / 2;
  Planes planes{plane(picture.y, picture.y_stride, picture.width, picture.height),
                plane(picture.u, picture.uv_stride, uv_w, uv_h),
                plane(picture.v, picture.uv_stride, uv_w, uv_h)};
  // The planes belong to the picture, so they are copied out before this call frees them.
  WebPPictureFree(&picture);
  return planes;
}

TEST(capture_webp_import, banded_planes_match_a_single_import) {
  struct Case {
    std::uint32_t w, h, bands;
  };
  // A height of 2 has a single chroma row, so two bands ask for more than can be split between
  // them. A height of 7 has four, which three bands cannot share evenly.
  const Case cases[] = {
      {1600, 900, 3}, {1600, 900, 2}, {33, 17, 3},  // odd width and height
      {8, 7, 3},      {5, 2, 2},      {64, 64, 5},
  };
  std::uint32_t seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " +
                 std::to_string(c.bands));
    const auto image = webp_import_picture(c.w, c.h, seed++);
    const Planes single = imported_planes(view_of(image), 1);
    // Guards the comparison below, which two empty results would also pass.
    EXPECT_EQ(single.y.size(), static_cast<std::size_t>(c.w) * c.h);
    EXPECT_TRUE(imported_planes(view_of(image), c.bands) == single);
  }
}

TEST(capture_webp_import, bgrx_pixels_give_the_planes_of_the_same_colours_in_rgba) {
  struct Case {
    std::uint32_t w, h, bands;
  };
  const Case cases[] = {{1600, 900, 1}, {1600, 900, 3}, {33, 17, 2}, {5, 2, 1}};
  std::uint32_t seed = 21;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " +
                 std::to_string(c.bands));
    const auto image = webp_import_picture(c.w, c.h, seed++);
    std::vector<std::uint8_t> bgrx(image.rgba.size());
    for (std::size_t i = 0; i < bgrx.size(); i += 4) {
      bgrx[i] = image.rgba[i + 2];
      bgrx[i + 1] = image.rgba[i + 1];
      bgrx[i + 2] = image.rgba[i];
      // The value changes from pixel to pixel (0, 28, 56, ...), so a conversion that let the
      // fourth byte in would give different planes.
      bgrx[i + 3] = static_cast<std::uint8_t>(i * 7);  // what an X server leaves there
    }
    const platform::screen::PixelView lent{c.w, c.h, bgrx.data(),
                                           platform::screen::PixelView::Order::bgrx};
    // The reference is the RGBA picture in one band, so the cases with more bands test byte order
    // and banding together.
    EXPECT_TRUE(imported_planes(lent, c.bands) == imported_planes(view_of(image), 1));
  }
}

}  // namespace
