// Image work of the captures: cropping a selection out of a frozen monitor image,
// shrinking a screenshot to a longer side of at most 1600 pixels (triangle
// filter), and encoding as PNG (lossless) or lossy WebP. Pure computation on
// 8-bit RGBA images (platform::screen::Image): any thread, no I/O.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/screen/screen.h"

struct WebPPicture;

namespace capture::image {

using platform::screen::Image;
using platform::screen::PixelView;

// A selected rectangle in pixels of a monitor's frozen image. Read from
// {"x","y","width","height"} (other keys ignored) or [x, y, width, height].
struct SelectionCoords {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const SelectionCoords&, const SelectionCoords&) = default;
};

constexpr auto json_record(core::json::Tag<SelectionCoords>) {
  using core::json::field;
  return core::json::record<SelectionCoords>(
      "SelectionCoords", {.accept_array = true}, field<&SelectionCoords::x>("x"),
      field<&SelectionCoords::y>("y"), field<&SelectionCoords::width>("width"),
      field<&SelectionCoords::height>("height"));
}

// The selection cut to the image: a start beyond an edge is moved onto the last
// pixel column or row, a size reaching past it is cut there. "Invalid selection
// dimensions" for a zero width or height, of the selection or of the image.
Result<Image> crop(const Image& image, const SelectionCoords& selection);

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The size an image of `width` x `height` is shrunk to so its longer side is at
// most `longest` (each side rounded, at least 1); unchanged when it already fits.
Size fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest);

// The image resized to fitted_size() with a triangle (bilinear) filter, or the
// image itself (moved, not copied) when it already fits. A separable fixed-point
// filter of our own: stb's resizer took several times the screenshot's whole
// time budget for a 2560x1440 image.
Image fit_longer_side(Image image, std::uint32_t longest);

Result<std::vector<std::uint8_t>> encode_png(const Image& image);
// Lossy WebP at `quality` (0-100).
Result<std::vector<std::uint8_t>> encode_webp(const Image& image, float quality);

// encode_webp(fit_longer_side(image, longest), quality), the same bytes, with
// the colour conversion for the encoder done by the shrink's threads as soon as
// their rows are ready.
Result<std::vector<std::uint8_t>> fit_to_webp(Image image, std::uint32_t longest, float quality);

// The same in two steps, for lent pixels (opaque, no alpha plane): the draft
// holds them shrunk and converted for the encoder, so the pixels can be given
// back before the encoding, the slow part, runs.
struct PictureFree {
  void operator()(WebPPicture* picture) const;
};
using WebpDraft = std::unique_ptr<WebPPicture, PictureFree>;
Result<WebpDraft> draft_webp(const PixelView& pixels, std::uint32_t longest);
Result<std::vector<std::uint8_t>> encode_draft(WebpDraft draft, float quality);

}  // namespace capture::image
