// JPEG through libjpeg-turbo: decoding to RGBA with the size checked from the
// header first, and baseline encoding of RGB pixels at a chosen quality.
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
Result<std::vector<std::uint8_t>> encode_jpeg_rgb(const std::uint8_t* rgb, std::uint32_t width,
                                                  std::uint32_t height, int quality);

}  // namespace meeting_pi::documents
