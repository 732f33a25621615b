// JPEG through libjpeg-turbo: decoding to RGBA with the size checked from the
// header first (at full size, or reduced in the library's inverse DCT when the
// picture is only needed inside a box), and baseline encoding of RGB pixels at
// a chosen quality.
// Errors come back as values (the library's own exit is replaced). Blocking CPU
// work; any thread.
#pragma once
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "meeting_pi/documents/pixels.h"
#include "meeting_pi/documents/small_readers.h"

namespace meeting_pi::documents {

Result<Pixels> decode_jpeg(Bytes bytes);

// The picture decoded at 1/8, 1/4 or 1/2 of its size when that still leaves it
// at least as large as the shrink into a `box` x `box` square asks for, and
// that shrink gives the same size from it as from the full picture; else at
// full size.
Result<ReducedPixels> decode_jpeg_for_box(Bytes bytes, std::uint32_t box);
// `pixel_bytes` 3: RGB; 4: RGB and a fourth byte that is ignored (an opaque
// picture's alpha).
Result<std::vector<std::uint8_t>> encode_jpeg_rgb(const std::uint8_t* rgb, std::uint32_t width,
                                                  std::uint32_t height, int quality,
                                                  int pixel_bytes = 3);

}  // namespace meeting_pi::documents
