/*
 * Converts between encoded pictures and plain RGB: decode_rgb picks libwebp or stb by the leading
 * bytes, and write_png streams a PNG to an open descriptor. Both decoders work in the same two
 * steps, reading the dimensions from the header, then decoding the pixels only if check_size
 * accepts them. The libraries' buffers are copied into an RgbImage and released with their own
 * free functions.
 */
#include "lumivar/context/detail/rgb_image.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace lumivar::context::detail {
namespace {

// The image decoders parse bytes from outside: pictures beyond any screen
// (here 64 megapixels) are refused before their pixels are allocated.
constexpr std::uint64_t max_pixels = 64ULL * 1024 * 1024;
constexpr std::size_t png_write_buffer_bytes = 8192;

// A WebP file is a RIFF container: "RIFF", four bytes of length, then "WEBP" at offset 8, hence
// the minimum of 12 bytes.
bool is_webp(std::span<const std::uint8_t> b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
         std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

Status check_size(int width, int height) {
  if (width <= 0 || height <= 0) return error("empty image");
  // Multiplied in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass. 8192 x 8192
  // is exactly the limit and is accepted.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels) {
    return error("image too large");
  }
  return {};
}

RgbImage rgb_from(const std::uint8_t* pixels, int width, int height) {
  RgbImage out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.rgb.assign(pixels, pixels + static_cast<std::size_t>(out.width) * out.height * 3);
  return out;
}

Result<RgbImage> decode_webp(std::span<const std::uint8_t> bytes) {
  int width = 0;
  int height = 0;
  if (WebPGetInfo(bytes.data(), bytes.size(), &width, &height) == 0) {
    return error("invalid WebP data");
  }
  BV_TRY(check_size(width, height));
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> pixels(
      WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height), &WebPFree);
  if (!pixels) return error("invalid WebP data");
  return rgb_from(pixels.get(), width, height);
}

std::string stb_reason(std::string_view fallback) {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? std::string(reason) : std::string(fallback);
}

Result<RgbImage> decode_stb(std::span<const std::uint8_t> bytes) {
  // stb takes the length as an int, so a larger buffer has to be refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return error("image too large");
  const int size = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), size, &width, &height, &channels) == 0) {
    return error(stb_reason("unknown image format"));
  }
  BV_TRY(check_size(width, height));
  // Three channels asked for: stb drops alpha and widens grey.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 3), &stbi_image_free);
  if (!pixels) return error(stb_reason("broken image"));
  return rgb_from(pixels.get(), width, height);
}

// stb hands the encoded PNG over in one call; it goes to the file in pieces.
struct PngSink {
  int fd = -1;
  int failure = 0;  // errno of the first failed write
};

// write(2) may take fewer bytes than asked, so the loop advances by what was really written: 20000
// bytes go out as 8192, 8192 and 3616 if each write is complete. An interrupted write is retried.
// Any other error is stored in the sink and ends the loop, and later calls then write nothing.
void write_to_sink(void* context, void* data, int size) {
  auto* sink = static_cast<PngSink*>(context);
  const auto* p = static_cast<const char*>(data);
  std::size_t left = static_cast<std::size_t>(std::max(size, 0));
  while (left > 0 && sink->failure == 0) {
    const ssize_t n = ::write(sink->fd, p, std::min(left, png_write_buffer_bytes));
    if (n < 0) {
      if (errno != EINTR) sink->failure = errno;
      continue;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

Result<RgbImage> decode_rgb(std::span<const std::uint8_t> bytes) {
  if (is_webp(bytes)) return decode_webp(bytes);
  return decode_stb(bytes);
}

Status write_png(int fd, const RgbImage& image) {
  // The encoder reads width * height * 3 bytes without knowing the vector's size, so a mismatch
  // must stop here. A 2 x 2 image needs exactly 12.
  if (image.width == 0 || image.height == 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    return error("empty image");
  }
  PngSink sink{.fd = fd};
  const int ok = stbi_write_png_to_func(write_to_sink, &sink, static_cast<int>(image.width),
                                        static_cast<int>(image.height), 3, image.rgb.data(),
                                        static_cast<int>(image.width * 3));
  // Checked before ok, because the callback returns nothing and stb cannot tell that a write
  // failed. The sink holds the more precise reason.
  if (sink.failure != 0) return error(std::strerror(sink.failure));
  if (ok == 0) return error("the PNG encoder failed");
  return {};
}

}  // namespace lumivar::context::detail
