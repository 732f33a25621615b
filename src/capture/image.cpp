#include "capture/image.h"

#include <fmt/format.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "capture/detail/bands.h"
#include "capture/detail/triangle_filter.h"
#include "capture/detail/webp_import.h"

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

// libwebp's output appended straight to the answer's bytes; no exception may
// cross the C library, so running out of memory fails the encoding.
int append_webp(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(picture->custom_ptr);
  try {
    out->insert(out->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// Whether any pixel is not fully opaque; screen captures never are, and an
// opaque picture is encoded without an alpha plane. Whole pixels are ANDed
// together a block at a time (which vectorises), checking the alpha byte per
// block.
bool has_transparency(const Image& image) {
  constexpr std::size_t block = 256;  // pixels
  const std::size_t pixels = static_cast<std::size_t>(image.height) * image.width;
  const std::uint8_t* data = image.rgba.data();
  for (std::size_t at = 0; at < pixels; at += block) {
    const std::size_t end = std::min(pixels, at + block);
    std::uint32_t all = 0xffffffffU;
    for (std::size_t i = at; i < end; ++i) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, data + i * 4, 4);
      all &= pixel;
    }
    std::uint8_t alpha = 0;
    std::memcpy(&alpha, reinterpret_cast<const std::uint8_t*>(&all) + 3, 1);
    if (alpha != 255) return true;
  }
  return false;
}

WebpDraft new_picture() {
  auto* picture = new (std::nothrow) WebPPicture;
  if (picture == nullptr) return {};
  if (WebPPictureInit(picture) == 0) {
    delete picture;
    return {};
  }
  return WebpDraft(picture);
}

std::unexpected<std::string> encoder_failed(const WebPPicture& picture) {
  return error(
      fmt::format("the WebP encoder failed (error {})", static_cast<int>(picture.error_code)));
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

Image fit_longer_side(Image image, std::uint32_t longest) {
  const Size size = fitted_size(image.width, image.height, longest);
  if (size.width == image.width && size.height == image.height) return image;
  return triangle_filter::shrink(image, size.width, size.height);
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (!is_valid(image)) return error("empty image");
  // Speed over size: the selection is handed on at once. stb's settings are
  // process-wide; nothing else here writes PNGs with it.
  static const bool configured = [] {
    stbi_write_png_compression_level = 2;
    stbi_write_force_png_filter = 1;  // "sub": cheap and good on screen content
    return true;
  }();
  (void)configured;
  std::vector<std::uint8_t> out;
  const int ok = stbi_write_png_to_func(append_bytes, &out, static_cast<int>(image.width),
                                        static_cast<int>(image.height), 4, image.rgba.data(),
                                        static_cast<int>(image.width * 4));
  if (ok == 0) return error("the PNG encoder failed");
  return out;
}

Result<std::vector<std::uint8_t>> encode_webp(const Image& image, float quality) {
  if (!is_valid(image)) return error("empty image");
  if (!has_transparency(image)) {
    Result<WebpDraft> draft = draft_webp(view_of(image), std::max(image.width, image.height));
    if (!draft.has_value()) return error(std::move(draft).error());
    return encode_draft(std::move(*draft), quality);
  }
  WebpDraft picture = new_picture();
  if (!picture) return error("the WebP encoder's version does not match");
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  if (WebPPictureImportRGBA(picture.get(), image.rgba.data(), static_cast<int>(image.width * 4)) ==
      0) {
    return encoder_failed(*picture);
  }
  return encode_draft(std::move(picture), quality);
}

Result<std::vector<std::uint8_t>> fit_to_webp(Image image, std::uint32_t longest, float quality) {
  if (!is_valid(image)) return error("empty image");
  // Rare (screen captures are opaque): shrunk, then encoded with alpha.
  if (has_transparency(image)) {
    return encode_webp(fit_longer_side(std::move(image), longest), quality);
  }
  Result<WebpDraft> draft = draft_webp(view_of(image), longest);
  if (!draft.has_value()) return error(std::move(draft).error());
  return encode_draft(std::move(*draft), quality);
}

void PictureFree::operator()(WebPPicture* picture) const {
  WebPPictureFree(picture);
  delete picture;
}

Result<WebpDraft> draft_webp(const PixelView& pixels, std::uint32_t longest) {
  if (pixels.width == 0 || pixels.height == 0 || pixels.data == nullptr) {
    return error("empty image");
  }
  WebpDraft picture = new_picture();
  if (!picture) return error("the WebP encoder's version does not match");
  const Size size = fitted_size(pixels.width, pixels.height, longest);
  if (size == Size{pixels.width, pixels.height}) {
    // The colour conversion of a large picture runs in bands on a few threads.
    const std::uint32_t count =
        bands::count_for(static_cast<std::size_t>(pixels.width) * pixels.height, pixels.height / 2);
    if (!webp_import::import_opaque(*picture, pixels, count)) return encoder_failed(*picture);
    return picture;
  }
  if (!webp_import::prepare(*picture, size.width, size.height)) return encoder_failed(*picture);
  // Each band of the shrink converts its rows as soon as they are final; the
  // shrunk image itself is never kept.
  triangle_filter::shrink_into(
      pixels, size.width, size.height,
      [&](const std::uint8_t* rows, std::uint32_t first, std::uint32_t end) {
        webp_import::import_rows(*picture, {size.width, end - first, rows, pixels.order}, first);
      });
  return picture;
}

Result<std::vector<std::uint8_t>> encode_draft(WebpDraft draft, float quality) {
  if (!draft) return error("empty image");
  WebPConfig config;
  if (WebPConfigInit(&config) == 0) return error("the WebP encoder's version does not match");
  config.quality = quality;
  // Method 0, the fastest of 0 to 6: a screenshot goes out with a question that
  // waits for it; the slower methods save about a tenth of the bytes for two to
  // three times the time. At method 0 the other settings (segments, noise
  // shaping, filtering, partitions) barely change the time, and fewer segments
  // make the file much larger: they keep libwebp's defaults. The encoder's
  // analysis may use a second thread.
  config.method = 0;
  config.thread_level = 1;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(draft->width) * static_cast<std::size_t>(draft->height) /
              16);
  draft->writer = append_webp;
  draft->custom_ptr = &out;
  if (WebPEncode(&config, draft.get()) == 0) return encoder_failed(*draft);
  return out;
}

}  // namespace capture::image
