/*
 * Sizes and allocates the picture once, then converts pixel rows into the part of its planes that
 * their position selects.
 */
#include "capture/detail/webp_import.h"

#include <atomic>
#include <cstddef>

#include "capture/detail/bands.h"
#include "capture/detail/yuv420.h"

namespace capture::webp_import {

bool prepare(WebPPicture& picture, std::uint32_t width, std::uint32_t height) {
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  // With use_argb zero, WebPPictureAlloc makes Y, U and V planes instead of an ARGB buffer.
  picture.use_argb = 0;
  picture.colorspace = WEBP_YUV420;
  return WebPPictureAlloc(&picture) != 0;
}

void import_rows(WebPPicture& picture, const platform::screen::PixelView& rows, std::uint32_t at) {
  const auto y0 = static_cast<std::ptrdiff_t>(at);
  // Chroma has one row per two of luma: at 6 starts at luma row 6, chroma row 3. An odd start
  // would round down into the preceding pair's chroma row.
  yuv420::convert(rows, {picture.y + y0 * picture.y_stride, picture.y_stride,
                         picture.u + y0 / 2 * picture.uv_stride,
                         picture.v + y0 / 2 * picture.uv_stride, picture.uv_stride});
}

bool import_opaque(WebPPicture& picture, const platform::screen::PixelView& pixels,
                   std::uint32_t bands) {
  if (!prepare(picture, pixels.width, pixels.height)) return false;
  bands::run(pixels.height, bands, 2, [&](std::uint32_t first, std::uint32_t end) {
    if (!pixels.wait_for(end)) return;
    const platform::screen::PixelView rows{
        pixels.width, end - first, pixels.data + static_cast<std::size_t>(first) * pixels.width * 4,
        pixels.order};
    import_rows(picture, rows, first);
  });
  // Reports the allocation only, not whether every band's rows arrived.
  return true;
}

}  // namespace capture::webp_import
