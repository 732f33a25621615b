/*
 * An image file is read whole, decoded for a bounding box, laid over white and encoded as JPEG,
 * then shrunk and encoded again while it is too large. All of this runs under one process-wide
 * lock. Ordinary failures come back as error texts, but an exception marks the lock as broken, and
 * later conversions are then refused.
 */
#include "meeting_pi/documents/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "capture/image.h"
#include "core/encoding.h"
#include "meeting_pi/documents/image_decode.h"
#include "meeting_pi/documents/jpeg_codec.h"

namespace meeting_pi::documents {
namespace {

constexpr std::string_view undecodable =
    "this image cannot be read (too large, or a format that needs converting to PNG or JPEG)";

// The process-wide image lock, and whether a conversion ended abnormally while
// holding it (then the lock is not used again).
struct ImageDecodeLock {
  std::mutex mutex;
  // Read and written only while the mutex is held.
  bool broken = false;
};
ImageDecodeLock& image_decode() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static ImageDecodeLock lock;
  return lock;
}

Result<std::string> read_whole(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by a program this process starts
  // meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error("image not readable");
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return error("image not readable");
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The caller must hold the image lock.
Result<nlohmann::json> convert_locked(const std::filesystem::path& path) {
  BV_ASSIGN_OR_RETURN(const std::string file, read_whole(path));
  const Bytes bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  std::string extension = path.extension().string();
  // extension() includes the dot, so ".png" becomes "png".
  if (!extension.empty()) extension.erase(0, 1);
  const std::optional<ImageFormat> format = guess_image_format(bytes, extension);
  if (!format) return error(std::string(undecodable));
  Result<ReducedPixels> decoded = decode_image_for_box(bytes, *format, image_box);
  if (!decoded) return error(std::string(undecodable));
  // The decoder may already have reduced the pixels, so the original size is taken from the source
  // fields and must be saved before the pixels are worked on.
  const Size original{decoded->source_width, decoded->source_height};
  Pixels current = std::move(decoded->pixels);
  if (std::max(current.width, current.height) > image_box) {
    current = shrink_to_box(std::move(current), image_box);
  }
  int quality = 85;
  std::vector<std::uint8_t> jpeg;
  // Each round cuts the longer side to three quarters and lowers the quality by 10, down to 60. A
  // picture 1,000 pixels long that stays too large is tried at 1,000 with quality 85, 750 with 75,
  // 562 with 65 and 421 with 60. There the loop ends because 421 is below 513, so the result can
  // still exceed the target.
  for (;;) {
    const Size size{current.width, current.height};
    BV_ASSIGN_OR_RETURN(jpeg, encode_over_white(current, quality));
    if (jpeg.size() <= jpeg_target_bytes) break;
    const std::uint32_t longer = std::max(size.width, size.height);
    if (longer < 513) break;
    current = shrink_to_box(std::move(current), longer * 3 / 4);
    quality = std::max(quality - 10, 60);
  }
  return nlohmann::json{{"kind", "image"},
                        {"mimeType", "image/jpeg"},
                        {"data", core::encoding::base64_encode(jpeg)},
                        {"width", current.width},
                        {"height", current.height},
                        {"originalWidth", original.width},
                        {"originalHeight", original.height}};
}

}  // namespace

bool is_opaque(const Pixels& image) {
  // Whole pixels ANDed together a block at a time (which vectorises).
  constexpr std::size_t block = 1024;
  // Widening the width first makes the product 64-bit on 64-bit platforms, where two 32-bit
  // factors could wrap.
  const std::size_t count = std::size_t{image.width} * image.height;
  for (std::size_t at = 0; at < count; at += block) {
    std::uint32_t all = 0xffffffffU;
    for (std::size_t i = at; i < std::min(count, at + block); ++i) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, image.rgba.data() + i * 4, 4);
      // A bit survives the AND only if it is set in every pixel of the block, so the combined
      // alpha is 255 only when each alpha is. One transparent pixel ends the scan after its block.
      all &= pixel;
    }
    std::uint8_t alpha = 0;
    // The alpha is taken as the fourth byte in memory, not by a shift, so the byte order of the
    // machine does not matter. An image without pixels counts as opaque.
    std::memcpy(&alpha, reinterpret_cast<const std::uint8_t*>(&all) + 3, 1);
    if (alpha != 255) return false;
  }
  return true;
}

Result<std::vector<std::uint8_t>> encode_over_white(const Pixels& image, int quality) {
  // Must come before is_opaque() and over_white(), which read the buffer by width and height
  // without checking its length.
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return error("could not prepare the image");
  }
  // Over white an opaque picture keeps its colours: the encoder reads them
  // straight from the RGBA pixels, skipping the alpha byte.
  if (is_opaque(image)) {
    // The 4 is the distance in bytes from one pixel to the next.
    return encode_jpeg_rgb(image.rgba.data(), image.width, image.height, quality, 4);
  }
  return encode_jpeg(over_white(image), Size{image.width, image.height}, quality);
}

Pixels shrink_to_box(Pixels image, std::uint32_t box) {
  // The pixel buffer is moved in and out of the other image type, so the caller's image is used
  // up.
  platform::screen::Image source{image.width, image.height, std::move(image.rgba)};
  platform::screen::Image shrunk = capture::image::fit_longer_side(std::move(source), box);
  return Pixels{shrunk.width, shrunk.height, std::move(shrunk.rgba)};
}

std::vector<std::uint8_t> over_white(const Pixels& image) {
  const std::size_t count = std::size_t{image.width} * image.height;
  std::vector<std::uint8_t> rgb(count * 3);
  const std::uint8_t* in = image.rgba.data();
  std::uint8_t* out = rgb.data();
  for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
    const std::uint32_t a = in[3];
    if (a == 255) {  // most pictures are opaque: the colour as it is
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      continue;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      // t / 255 for t up to 65,025, without a division.
      const std::uint32_t t = in[k] * a + (255 - a) * 255;
      // Black at alpha 128 gives t = 127 * 255 = 32,385; adding 1 and 126 makes 32,512, and the
      // shift yields 127. The largest t, 65,025, yields 255, so the byte cannot overflow.
      out[k] = static_cast<std::uint8_t>((t + 1 + (t >> 8U)) >> 8U);
    }
  }
  return rgb;
}

Result<std::vector<std::uint8_t>> encode_jpeg(const std::vector<std::uint8_t>& rgb, Size size,
                                              int quality) {
  // The encoder below gets a bare pointer, so the length has to be checked here.
  if (rgb.size() != std::size_t{size.width} * size.height * 3) {
    return error("could not prepare the image");
  }
  return encode_jpeg_rgb(rgb.data(), size.width, size.height, quality);
}

Result<nlohmann::json> convert_image(const std::filesystem::path& path) {
  ImageDecodeLock& lock = image_decode();
  std::lock_guard guard(lock.mutex);
  if (lock.broken) return error("image reader unavailable");
  try {
    return convert_locked(path);
  } catch (...) {
    // The guard is still held here, so the next caller sees the flag as soon as it gets the lock.
    // Errors returned as a Result do not pass this way and leave the reader usable.
    lock.broken = true;
    throw;
  }
}

}  // namespace meeting_pi::documents
