// Decoded images as the document conversion handles them (8-bit RGBA, rows top
// to bottom), and the decode limits every reader checks against the image's
// header before it allocates pixels. Pure data and arithmetic; any thread.
#pragma once
#include <cstdint>
#include <vector>

#include "core/result.h"

namespace meeting_pi::documents {

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

// An image decoded for a shrink that follows: its pixels, possibly already
// reduced by the decoder, and the sides of the image the file holds.
struct ReducedPixels {
  Pixels pixels;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
};

inline constexpr std::uint32_t max_image_side = 20'000;
inline constexpr std::uint64_t max_decode_bytes = 320'000'000;

// Refuses an image of these sides before decoding: a side of 0 or above
// 20,000 pixels, or a decode that would allocate more than 320,000,000 bytes
// at `bytes_per_pixel` (what the format's decoder holds per pixel at most).
Status check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

}  // namespace meeting_pi::documents
