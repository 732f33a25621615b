#include "meeting_pi/documents/pixels.h"

namespace meeting_pi::documents {

Status check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0) return error("the image has no pixels");
  if (width > max_image_side || height > max_image_side) {
    return error("the image is larger than 20000 pixels on a side");
  }
  // Both sides are at most 20,000, so the product cannot overflow.
  if (width * height * bytes_per_pixel > max_decode_bytes) {
    return error("the image needs more than 320000000 bytes to decode");
  }
  return {};
}

}  // namespace meeting_pi::documents
