/*
 * Turns the bytes of an image file into 8-bit RGBA pixels in two steps: a format is picked from
 * the leading bytes or the extension, then a switch sends the bytes to the decoder for that
 * format. The decoders written out here follow one path: read the sides, pass them to
 * check_image_size with the bytes of memory needed per pixel, and only then allocate and decode,
 * so a small file claiming huge sides is refused early. Library failures, exceptions from OpenEXR
 * included, come back as error texts in the Result. TIFF and OpenEXR read through small adapters
 * that keep a position in the caller's bytes, which must stay alive during the call.
 */
#include "meeting_pi/documents/image_decode.h"

#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <png.h>
#include <stb_image.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "meeting_pi/documents/image_png_reader.h"
#include "meeting_pi/documents/jpeg_codec.h"

namespace meeting_pi::documents {
namespace {

// The length is tested before memcmp, so an input shorter than the signature is simply no match.
bool has_prefix(Bytes bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() &&
         std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

std::optional<ImageFormat> format_of_content(Bytes b) {
  using enum ImageFormat;
  if (has_prefix(b, "\x89PNG\r\n\x1a\n")) return png;
  if (has_prefix(b, "\xFF\xD8\xFF")) return jpeg;
  if (has_prefix(b, "GIF87a") || has_prefix(b, "GIF89a")) return gif;
  // RIFF is a container shared with other kinds of file, so the form name after the 4-byte size
  // field, at offset 8, has to match as well.
  if (has_prefix(b, "RIFF") && has_prefix(b, "WEBP", 8)) return webp;
  if (has_prefix(b, "II*\0") || has_prefix(b, std::string_view("MM\0*", 4))) return tiff;
  // Icons and cursors: the reserved word, the type and at least one entry.
  if ((has_prefix(b, std::string_view("\0\0\1\0", 4)) ||
       has_prefix(b, std::string_view("\0\0\2\0", 4))) &&
      b.size() >= 6 && (b[4] != 0 || b[5] != 0)) {
    return ico;
  }
  if (has_prefix(b, "qoif")) return qoi;
  if (has_prefix(b, "#?RADIANCE") || has_prefix(b, "#?RGBE")) return hdr;
  if (has_prefix(b, "\x76\x2F\x31\x01")) return exr;
  if (has_prefix(b, "DDS ")) return dds;
  if (has_prefix(b, "farbfeld")) return farbfeld;
  if (has_prefix(b, "BM")) return bmp;
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return pnm;
  return std::nullopt;
}

// Only A to Z are folded, so the result does not depend on the locale. The name comes without its
// dot: "JPG" matches, ".jpg" does not.
std::optional<ImageFormat> format_of_extension(std::string_view extension) {
  using enum ImageFormat;
  std::string ext(extension);
  std::ranges::transform(ext, ext.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  static constexpr std::pair<std::string_view, ImageFormat> table[] = {
      {"png", png}, {"jpg", jpeg},  {"jpeg", jpeg},   {"jpe", jpeg},          {"jfif", jpeg},
      {"gif", gif}, {"webp", webp}, {"bmp", bmp},     {"tif", tiff},          {"tiff", tiff},
      {"ico", ico}, {"cur", ico},   {"tga", tga},     {"pbm", pnm},           {"pgm", pnm},
      {"ppm", pnm}, {"pnm", pnm},   {"pam", pnm},     {"qoi", qoi},           {"hdr", hdr},
      {"exr", exr}, {"dds", dds},   {"ff", farbfeld}, {"farbfeld", farbfeld},
  };
  for (const auto& [name, format] : table) {
    if (ext == name) return format;
  }
  return std::nullopt;
}

// stb takes its lengths as int; a longer input is capped at INT32_MAX instead of wrapping to a
// negative length.
int int_size(Bytes bytes) {
  return static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX));
}

// ---- stb ----

Result<Pixels> decode_stb(Bytes bytes, ImageFormat format) {
  int w = 0, h = 0, channels = 0;
  // Reads the header alone, so the sides are known before any pixel memory is asked for.
  if (stbi_info_from_memory(bytes.data(), int_size(bytes), &w, &h, &channels) == 0) {
    return error(stbi_failure_reason() != nullptr ? stbi_failure_reason() : "unknown format");
  }
  // What stb holds at most per pixel: its own decode next to the RGBA copy.
  std::uint64_t per_pixel = 8;
  // Four floats are 16 bytes, plus 4 for the 8-bit RGBA result: 20. In the same way 16-bit samples
  // take 8 + 4 = 12, and plain 8-bit ones 4 + 4 = 8.
  if (format == ImageFormat::hdr) per_pixel = 20;
  if (format == ImageFormat::gif) per_pixel = 12;
  if (stbi_is_16_bit_from_memory(bytes.data(), int_size(bytes)) != 0) per_pixel = 12;
  // Negative sides become 0 first; converted directly to unsigned they would turn into enormous
  // values.
  BV_TRY(check_image_size(static_cast<std::uint64_t>(std::max(w, 0)),
                          static_cast<std::uint64_t>(std::max(h, 0)), per_pixel));
  // The final 4 asks for RGBA whatever the file holds; `channels` only receives the file's own
  // count. The buffer belongs to stb and must be released with stbi_image_free, hence the deleter
  // and the copy into `out`.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(
      stbi_load_from_memory(bytes.data(), int_size(bytes), &w, &h, &channels, 4), &stbi_image_free);
  if (!data)
    return error(stbi_failure_reason() != nullptr ? stbi_failure_reason() : "decode failed");
  Pixels out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.rgba.assign(data.get(), data.get() + std::size_t{out.width} * out.height * 4);
  return out;
}

// ---- PNG ----

// Common 8-bit pictures through our own reader, the other 8-bit ones through
// libpng; 16-bit ones go to stb, which keeps their values as stored rather
// than treating them as linear light.
Result<Pixels> decode_png(Bytes bytes) {
  // 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 of width and 4 of height come
  // before the depth: 24.
  constexpr std::size_t bit_depth_at = 24;  // in the IHDR chunk after the signature
  if (bytes.size() > bit_depth_at && bytes[bit_depth_at] == 16) {
    return decode_stb(bytes, ImageFormat::png);
  }
  // An empty result means only that the quick reader declined, for a damaged file as well as for a
  // variant it does not handle; libpng then decides and supplies the error text.
  if (std::optional<Pixels> quick = read_png_quick(bytes)) return std::move(*quick);
  return decode_png_with_libpng(bytes);
}

}  // namespace

Result<Pixels> decode_png_with_libpng(Bytes bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return error(std::string("invalid PNG header: ") + image.message);
  }
  // After a successful begin, `image` owns libpng's internal state, so leaving before
  // png_image_finish_read has to free it.
  if (Status fits = check_image_size(image.width, image.height, 8); !fits) {
    png_image_free(&image);
    return error(fits.error());
  }
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format and the
  // sides.
  image.format = PNG_FORMAT_RGBA;
  Pixels out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    const std::string why = image.message;
    png_image_free(&image);
    return error("invalid PNG data: " + why);
  }
  return out;
}

namespace {

// ---- WebP ----

Result<Pixels> decode_webp(Bytes bytes) {
  int w = 0, h = 0;
  if (WebPGetInfo(bytes.data(), bytes.size(), &w, &h) == 0) return error("invalid WebP header");
  BV_TRY(check_image_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), 8));
  Pixels out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  // The buffer's size goes along with the row stride of w * 4 bytes, so libwebp can refuse to
  // write past the end.
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.rgba.data(), out.rgba.size(), w * 4) ==
      nullptr) {
    return error("invalid WebP data");
  }
  return out;
}

// ---- TIFF ----

struct TiffMemory {
  Bytes bytes;
  toff_t at = 0;
};

// Copies what is left when less than `size` remains, and returns 0 at or beyond the end; tiff_seek
// may have put the position there.
tsize_t tiff_read(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* m = static_cast<TiffMemory*>(handle);
  if (size <= 0 || m->at >= m->bytes.size()) return 0;
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(size), m->bytes.size() - m->at);
  std::memcpy(buffer, m->bytes.data() + m->at, n);
  m->at += n;
  return static_cast<tsize_t>(n);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
// SEEK_SET keeps the base at 0. toff_t is unsigned, so a step backwards arrives as a wrapped value
// and the sum wraps back: from 100, an offset of -20 gives 80.
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = m->at;
  if (whence == SEEK_END) base = m->bytes.size();
  m->at = base + offset;
  return m->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffMemory*>(handle)->bytes.size(); }
// Returning 0 says that no mapping is available, so libtiff fetches its data through tiff_read.
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

Result<Pixels> decode_tiff(Bytes bytes) {
  // libtiff reports to standard error unless told otherwise; the caller gets
  // one failure text instead.
  static std::once_flag quiet;
  // The handlers are global to libtiff, so they are set once for the whole process, not per call.
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  // Declared before `tiff` so that it is destroyed after it: TIFFClose still calls back with this
  // handle.
  TiffMemory memory{bytes};
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
      TIFFClientOpen("image", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close,
                     tiff_size, tiff_map, tiff_unmap),
      &TIFFClose);
  if (!tiff) return error("invalid TIFF header");
  std::uint32_t w = 0, h = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h) != 1) {
    return error("TIFF size is missing");
  }
  BV_TRY(check_image_size(w, h, 8));
  std::vector<std::uint32_t> raster(std::size_t{w} * h);
  // libtiff's default origin is the bottom left; the orientation argument puts the top row first,
  // as Pixels needs. The final 0 lets it carry on after a read error inside the image.
  if (TIFFReadRGBAImageOriented(tiff.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) {
    return error("invalid TIFF data");
  }
  Pixels out;
  out.width = w;
  out.height = h;
  out.rgba.resize(raster.size() * 4);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t p = raster[i];
    out.rgba[i * 4] = static_cast<std::uint8_t>(TIFFGetR(p));
    out.rgba[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
    out.rgba[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(p));
    out.rgba[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
    // libtiff hands out colours multiplied by alpha; the rest of the
    // conversion expects them straight.
    const std::uint32_t a = TIFFGetA(p);
    // Divides the alpha out, rounding to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
    // 128. Alpha 0 would divide by zero and 255 changes nothing, so both are skipped; the cap at
    // 255 handles a colour larger than its alpha.
    if (a != 0 && a != 255) {
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t c = out.rgba[i * 4 + k];
        out.rgba[i * 4 + k] =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      }
    }
  }
  return out;
}

// ---- OpenEXR ----

class ExrMemory : public Imf::IStream {
 public:
  explicit ExrMemory(Bytes bytes) : Imf::IStream("image"), bytes_(bytes) {}
  // Follows the IStream contract: reading past the end throws, while a read that ends exactly at
  // the last byte succeeds and returns false.
  bool read(char c[], int n) override {
    if (n < 0 || at_ > bytes_.size() || static_cast<std::size_t>(n) > bytes_.size() - at_) {
      throw std::runtime_error("unexpected end of the file");
    }
    std::memcpy(c, bytes_.data() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return at_ < bytes_.size();
  }
  std::uint64_t tellg() override { return at_; }
  // Any position is accepted here; one beyond the end makes the next read throw.
  void seekg(std::uint64_t pos) override { at_ = static_cast<std::size_t>(pos); }

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

// Maps 0..1 to 0..255, clamping outside it; NaN and infinities give 0. Colours are linear light
// and get a 1/2.2 gamma, alpha does not: 0.5 becomes 186 as a colour and 128 as alpha.
std::uint8_t exr_channel(float value, bool gamma) {
  if (!std::isfinite(value) || value <= 0) return 0;
  if (value >= 1) return 255;
  const float shown = gamma ? std::pow(value, 1.0F / 2.2F) : value;
  return static_cast<std::uint8_t>(std::lround(shown * 255.0F));
}

Result<Pixels> decode_exr(Bytes bytes) {
  try {
    ExrMemory memory(bytes);
    Imf::RgbaInputFile file(memory, 1);
    const Imath::Box2i window = file.dataWindow();
    // The window's bounds are inclusive and may be negative: -10 to 9 is 20 pixels. The 64-bit
    // arithmetic keeps the difference of two ints from overflowing.
    const std::int64_t w = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t h = std::int64_t{window.max.y} - window.min.y + 1;
    if (w <= 0 || h <= 0) return error("OpenEXR data window is empty");
    // Four half floats take 8 bytes, and the RGBA result 4 more.
    BV_TRY(check_image_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), 12));
    Imf::Array2D<Imf::Rgba> halves(h, w);
    // OpenEXR addresses a pixel as base + x + y * w in window coordinates, so the base is moved
    // back by the window's corner. With a corner at (5, 2) and w = 10 it moves back 25, and pixel
    // (5, 2) lands on halves[0][0].
    file.setFrameBuffer(&halves[0][0] - window.min.x - std::int64_t{window.min.y} * w, 1,
                        static_cast<std::size_t>(w));
    file.readPixels(window.min.y, window.max.y);
    Pixels out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.rgba.resize(static_cast<std::size_t>(w * h * 4));
    std::size_t i = 0;
    for (std::int64_t y = 0; y < h; ++y) {
      for (std::int64_t x = 0; x < w; ++x) {
        const Imf::Rgba& p = halves[y][x];
        out.rgba[i++] = exr_channel(p.r, true);
        out.rgba[i++] = exr_channel(p.g, true);
        out.rgba[i++] = exr_channel(p.b, true);
        out.rgba[i++] = exr_channel(p.a, false);
      }
    }
    return out;
  } catch (const std::exception& e) {
    return error(std::string("invalid OpenEXR file: ") + e.what());
  }
}

}  // namespace

// Content wins over the name: a PNG called photo.jpg is decoded as PNG. TGA has no signature test,
// so it is found by extension only.
std::optional<ImageFormat> guess_image_format(Bytes head, std::string_view extension) {
  if (auto format = format_of_content(head)) return format;
  return format_of_extension(extension);
}

Result<Pixels> decode_image(Bytes bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::jpeg:
      return decode_jpeg(bytes);
    case ImageFormat::png:
      return decode_png(bytes);
    case ImageFormat::gif:
    case ImageFormat::bmp:
    case ImageFormat::tga:
    case ImageFormat::pnm:
    case ImageFormat::hdr:
      return decode_stb(bytes, format);
    case ImageFormat::webp:
      return decode_webp(bytes);
    case ImageFormat::tiff:
      return decode_tiff(bytes);
    case ImageFormat::exr:
      return decode_exr(bytes);
    case ImageFormat::ico:
      // Handing over decode_png gives PNG data inside an icon the same choice of readers as a PNG
      // file.
      return read_ico(bytes, decode_png);
    case ImageFormat::dds:
      return read_dds(bytes);
    case ImageFormat::qoi:
      return read_qoi(bytes);
    case ImageFormat::farbfeld:
      return read_farbfeld(bytes);
  }
  return error("unknown image format");
}

Result<ReducedPixels> decode_image_for_box(Bytes bytes, ImageFormat format, std::uint32_t box) {
  if (format == ImageFormat::jpeg) return decode_jpeg_for_box(bytes, box);
  BV_ASSIGN_OR_RETURN(Pixels pixels, decode_image(bytes, format));
  ReducedPixels out{.pixels = std::move(pixels)};
  // Nothing was reduced on this path, so the source size equals the decoded one. It is read from
  // out.pixels because `pixels` has been moved from.
  out.source_width = out.pixels.width;
  out.source_height = out.pixels.height;
  return out;
}

}  // namespace meeting_pi::documents
