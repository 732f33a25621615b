// Images for the Meeting Pi worker: any readable image file becomes one JPEG
// of at most 1,568 pixels on its longer side and, unless the image is already
// small, at most 600,000 bytes, laid over white, carried in Base64. One image
// at a time in the whole process (a process-wide lock held from the file's
// opening to the result). Blocking; any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/result.h"
#include "meeting_pi/documents/pixels.h"

namespace meeting_pi::documents {

inline constexpr std::uint32_t image_box = 1'568;
inline constexpr std::size_t jpeg_target_bytes = 600'000;

// {"kind": "image", "mimeType": "image/jpeg", "data", "width", "height",
// "originalWidth", "originalHeight"}; "image reader unavailable", "image not
// readable", "this image cannot be read (too large, or a format that needs
// converting to PNG or JPEG)", "could not prepare the image".
Result<nlohmann::json> convert_image(const std::filesystem::path& path);

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};
// The image shrunk with a triangle filter so its longer side is `box` (the
// other side rounded, aspect ratio kept); a copy when it already fits.
Pixels shrink_to_box(Pixels image, std::uint32_t box);
// RGB laid over white: c * a + (255 - a) * 255, divided by 255, rounded down.
std::vector<std::uint8_t> over_white(const Pixels& image);
// A baseline JPEG of the RGB pixels at `quality` (1 to 100).
Result<std::vector<std::uint8_t>> encode_jpeg(const std::vector<std::uint8_t>& rgb, Size size,
                                              int quality);
// Whether every pixel's alpha is 255.
bool is_opaque(const Pixels& image);
// A baseline JPEG of the image laid over white (over_white, then
// encode_jpeg); an opaque image is encoded from its RGBA pixels directly.
Result<std::vector<std::uint8_t>> encode_over_white(const Pixels& image, int quality);

}  // namespace meeting_pi::documents
