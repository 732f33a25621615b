// Image decoding for the document conversion: the format is recognised from the
// first bytes (the file name's extension decides only when they say nothing),
// the sides are read from the header and checked with check_image_size, and
// only then are the pixels decoded, to 8-bit RGBA. JPEG by libjpeg-turbo; PNG
// by our own reader where it can (image_png_reader.h), else by libpng (16-bit
// ones by stb); GIF (first frame), BMP, TGA, PNM and
// Radiance HDR by stb; WebP by libwebp; TIFF by
// libtiff; OpenEXR by its library; ICO, DDS, QOI and farbfeld by our own
// readers. Blocking CPU work; any thread (the libraries' state is per call).
#pragma once
#include <optional>
#include <string_view>

#include "core/result.h"
#include "meeting_pi/documents/pixels.h"
#include "meeting_pi/documents/small_readers.h"

namespace meeting_pi::documents {

enum class ImageFormat {
  png,
  jpeg,
  gif,
  webp,
  bmp,
  tiff,
  ico,
  tga,
  pnm,
  qoi,
  hdr,
  exr,
  dds,
  farbfeld
};

// The format the first bytes show, else the one the extension (without its dot,
// any letter case) names, else nothing.
std::optional<ImageFormat> guess_image_format(Bytes head, std::string_view extension);

// The image in RGBA; the error says why it could not be decoded (a size limit
// included).
Result<Pixels> decode_image(Bytes bytes, ImageFormat format);

// An 8-bit PNG through libpng's simplified reader alone, as our own reader
// must give it.
Result<Pixels> decode_png_with_libpng(Bytes bytes);

// The same for an image that is then shrunk into a `box` x `box` square: a
// JPEG may come out reduced (see decode_jpeg_for_box), every other format
// at full size.
Result<ReducedPixels> decode_image_for_box(Bytes bytes, ImageFormat format, std::uint32_t box);

}  // namespace meeting_pi::documents
