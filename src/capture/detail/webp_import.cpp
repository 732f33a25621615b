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

// libwebp's conversion of the rows at `rows` into `picture` (its size set).
bool import_whole(WebPPicture& picture, const std::uint8_t* rows,
                  const platform::screen::PixelView& pixels) {
  const int stride = static_cast<int>(pixels.width * 4);
  return (pixels.order == platform::screen::PixelView::Order::bgrx
              ? WebPPictureImportBGRX(&picture, rows, stride)
              : WebPPictureImportRGBX(&picture, rows, stride)) != 0;
}

}  // namespace

bool prepare(WebPPicture& picture, std::uint32_t width, std::uint32_t height) {
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.use_argb = 0;
  picture.colorspace = WEBP_YUV420;
  return WebPPictureAlloc(&picture) != 0;
}

bool import_rows(WebPPicture& picture, const platform::screen::PixelView& pixels,
                 std::uint32_t first, std::uint32_t end) {
  WebPPicture part;
  if (WebPPictureInit(&part) == 0) return false;
  part.width = picture.width;
  part.height = static_cast<int>(end - first);
  const std::uint8_t* rows = pixels.data + static_cast<std::size_t>(first) * pixels.width * 4;
  if (!import_whole(part, rows, pixels)) {
    WebPPictureFree(&part);
    return false;
  }
  const auto y0 = static_cast<std::ptrdiff_t>(first);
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
    return import_whole(picture, pixels.data, pixels);
  }
  if (!prepare(picture, pixels.width, pixels.height)) return false;
  std::atomic<bool> ok = true;
  bands::run(pixels.height, bands, 2, [&](std::uint32_t first, std::uint32_t end) {
    if (!import_rows(picture, pixels, first, end)) ok = false;
  });
  return ok;
}

}  // namespace capture::webp_import
