#include "capture/image.h"

#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace capture::image {
namespace {

bool is_valid(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Result<Image> crop(const Image& image, const SelectionCoords& selection) {
  if (selection.width == 0 || selection.height == 0 || !is_valid(image)) {
    return error("Invalid selection dimensions");
  }
  const std::uint32_t x = std::min(selection.x, image.width - 1);
  const std::uint32_t y = std::min(selection.y, image.height - 1);
  const std::uint32_t w = std::min(selection.width, image.width - x);
  const std::uint32_t h = std::min(selection.height, image.height - y);
  Image out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::size_t from = (static_cast<std::size_t>(y + row) * image.width + x) * 4;
    std::memcpy(out.rgba.data() + static_cast<std::size_t>(row) * w * 4, image.rgba.data() + from,
                static_cast<std::size_t>(w) * 4);
  }
  return out;
}

Size fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= longest) return {width, height};
  const double scale = static_cast<double>(longest) / static_cast<double>(longer);
  const auto side = [scale](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * scale)));
  };
  return {side(width), side(height)};
}

Image fit_longer_side(const Image& image, std::uint32_t longest) {
  const Size size = fitted_size(image.width, image.height, longest);
  if (size.width == image.width && size.height == image.height) return image;
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
  stbir_resize_uint8_generic(
      image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 4), out.rgba.data(), static_cast<int>(size.width),
      static_cast<int>(size.height), static_cast<int>(size.width * 4), 4, 3, 0, STBIR_EDGE_CLAMP,
      STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (!is_valid(image)) return error("empty image");
  std::vector<std::uint8_t> out;
  const int ok = stbi_write_png_to_func(append_bytes, &out, static_cast<int>(image.width),
                                        static_cast<int>(image.height), 4, image.rgba.data(),
                                        static_cast<int>(image.width * 4));
  if (ok == 0) return error("the PNG encoder failed");
  return out;
}

Result<std::vector<std::uint8_t>> encode_webp(const Image& image, float quality) {
  if (!is_valid(image)) return error("empty image");
  std::uint8_t* output = nullptr;
  const std::size_t size = WebPEncodeRGBA(image.rgba.data(), static_cast<int>(image.width),
                                          static_cast<int>(image.height),
                                          static_cast<int>(image.width * 4), quality, &output);
  if (size == 0 || output == nullptr) {
    if (output != nullptr) WebPFree(output);
    return error("the WebP encoder failed");
  }
  std::vector<std::uint8_t> out(output, output + size);
  WebPFree(output);
  return out;
}

}  // namespace capture::image
