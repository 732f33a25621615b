// Screenshot pixels: decoding any image stb or libwebp reads into 8-bit RGB
// (alpha dropped), and encoding RGB as PNG onto an open file. Pure computation
// apart from the file writes; any thread.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace lumivar::context::detail {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, rows top down
};

// Error: the decoder's reason (stb's "unknown image type", "image too large", ...).
Result<RgbImage> decode_rgb(std::span<const std::uint8_t> bytes);

// Encodes `image` as PNG and writes it to `fd` in pieces of at most 8192
// bytes. Error: the reason (the system's text for a failed write).
Status write_png(int fd, const RgbImage& image);

}  // namespace lumivar::context::detail
