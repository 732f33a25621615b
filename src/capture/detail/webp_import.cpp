#include "capture/detail/webp_import.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "capture/detail/bands.h"

namespace capture::webp_import {
namespace {

void copy_rows(const std::uint8_t* from, int from_stride, std::uint8_t* to, int to_stride,
               int width, int rows) {
  for (int r = 0; r < rows; ++r) {
    std::memcpy(to + static_cast<std::ptrdiff_t>(r) * to_stride,
                from + static_cast<std::ptrdiff_t>(r) * from_stride,
                static_cast<std::size_t>(width));
  }
}

// libwebp's conversion of `pixels` into `picture` (its size set).
bool import_whole(WebPPicture& picture, const platform::screen::PixelView& pixels) {
  const int stride = static_cast<int>(pixels.width * 4);
  return (pixels.order == platform::screen::PixelView::Order::bgrx
              ? WebPPictureImportBGRX(&picture, pixels.data, stride)
              : WebPPictureImportRGBX(&picture, pixels.data, stride)) != 0;
}

}  // namespace

bool prepare(WebPPicture& picture, std::uint32_t width, std::uint32_t height) {
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.use_argb = 0;
  picture.colorspace = WEBP_YUV420;
  return WebPPictureAlloc(&picture) != 0;
}

bool import_rows(WebPPicture& picture, const platform::screen::PixelView& rows, std::uint32_t at) {
  WebPPicture part;
  if (WebPPictureInit(&part) == 0) return false;
  part.width = picture.width;
  part.height = static_cast<int>(rows.height);
  if (!import_whole(part, rows)) {
    WebPPictureFree(&part);
    return false;
  }
  const auto y0 = static_cast<std::ptrdiff_t>(at);
  copy_rows(part.y, part.y_stride, picture.y + y0 * picture.y_stride, picture.y_stride, part.width,
            part.height);
  const int uv_width = (part.width + 1) / 2;
  const int uv_rows = (part.height + 1) / 2;
  copy_rows(part.u, part.uv_stride, picture.u + y0 / 2 * picture.uv_stride, picture.uv_stride,
            uv_width, uv_rows);
  copy_rows(part.v, part.uv_stride, picture.v + y0 / 2 * picture.uv_stride, picture.uv_stride,
            uv_width, uv_rows);
  WebPPictureFree(&part);
  return true;
}

bool import_opaque(WebPPicture& picture, const platform::screen::PixelView& pixels,
                   std::uint32_t bands) {
  if (bands <= 1) {
    picture.width = static_cast<int>(pixels.width);
    picture.height = static_cast<int>(pixels.height);
    return import_whole(picture, pixels);
  }
  if (!prepare(picture, pixels.width, pixels.height)) return false;
  std::atomic<bool> ok = true;
  bands::run(pixels.height, bands, 2, [&](std::uint32_t first, std::uint32_t end) {
    const platform::screen::PixelView rows{
        pixels.width, end - first, pixels.data + static_cast<std::size_t>(first) * pixels.width * 4,
        pixels.order};
    if (!import_rows(picture, rows, first)) ok = false;
  });
  return ok;
}

}  // namespace capture::webp_import
