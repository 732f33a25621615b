/*
 * Runs libjpeg-turbo's decoder and encoder with fatal errors turned into return values. Each
 * public function creates the library object, installs the error hooks and hands over to a helper
 * that calls setjmp; a fatal error inside that helper lands back there and makes it return false.
 * The public function then destroys the library object and builds the result or the error text.
 * Decoding may pick a reduced scale between reading the header and starting the decompression.
 */
#include "meeting_pi/documents/jpeg_codec.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

#include "capture/image.h"

namespace meeting_pi::documents {
namespace {

// The library reports a fatal error by calling error_exit, which must not
// return: it jumps back to the call that set `back`.
struct ErrorManager {
  // Must stay the first member: the library only knows a pointer to this part, and jump_back casts
  // that pointer back to the whole ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf back;
};

[[noreturn]] void jump_back(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}
// Keeps the library's warnings off stderr. A warning does not go through error_exit, so decoding
// carries on after one.
void no_message(j_common_ptr) {}

// The decoding, apart from any object with a destructor, so a jump out of
// the library skips nothing that needs cleaning up. Returns false on failure.
// The largest reduction (1/8, 1/4, 1/2) after which a shrink into the box
// still reduces both sides to the same size as from the full picture, or none
// (a reduced picture is then only ever shrunk further, never enlarged).
void choose_scale(jpeg_decompress_struct& info, std::uint32_t box) {
  if (box == 0 || std::max(info.image_width, info.image_height) <= box) return;
  const capture::image::Size wanted =
      capture::image::fitted_size(info.image_width, info.image_height, box);
  // Tries the strongest reduction first. For 4000 x 3000 and a wanted size of 1000 x 750, 1/8
  // gives 500 x 375, which is too small, and 1/4 gives exactly 1000 x 750, so 1/4 is kept.
  for (const unsigned denominator : {8U, 4U, 2U}) {
    info.scale_num = 1;
    info.scale_denom = denominator;
    jpeg_calc_output_dimensions(&info);
    // Reduced sides are rounded up, which can shift the aspect ratio slightly, so the final size
    // is worked out again from them and compared.
    if (info.output_width >= wanted.width && info.output_height >= wanted.height &&
        capture::image::fitted_size(info.output_width, info.output_height, box) == wanted) {
      return;
    }
  }
  // The loop left 1/2 set, so full size has to be restored explicitly.
  info.scale_num = 1;
  info.scale_denom = 1;
}

bool decode_into(jpeg_decompress_struct& info, ErrorManager& errors, Bytes bytes, std::uint32_t box,
                 Pixels& out, bool& too_large) {
  if (setjmp(errors.back) != 0) return false;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  // Checks the full size even when a reduction follows, and before jpeg_start_decompress allocates
  // its working memory. At 8 bytes per pixel, 8000 x 5000 comes to exactly 320,000,000 and still
  // passes.
  if (!check_image_size(info.image_width, info.image_height, 8)) {
    too_large = true;
    return false;
  }
  // Colour space and scale go between the header, which resets them to defaults, and the start,
  // which fixes them.
  info.out_color_space = JCS_EXT_RGBA;
  choose_scale(info, box);
  jpeg_start_decompress(&info);
  // The output sides are the reduced ones; a 4000-pixel width at 1/4 gives rows of 1000 * 4 bytes.
  out.width = info.output_width;
  out.height = info.output_height;
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgba.data() + std::size_t{info.output_scanline} * out.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

bool encode_into(jpeg_compress_struct& info, ErrorManager& errors, const std::uint8_t* rgb,
                 std::uint32_t width, std::uint32_t height, int quality, int pixel_bytes,
                 unsigned char** buffer, unsigned long* size) {
  // Has to come before the library calls below, whose errors jump here; the jump is valid only
  // while this function is still running.
  if (setjmp(errors.back) != 0) return false;
  // With a null buffer and size 0 coming in, the library allocates the output with malloc and
  // enlarges it as needed.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = pixel_bytes;
  info.in_color_space = pixel_bytes == 4 ? JCS_EXT_RGBX : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; they also load quality
  // tables, so the chosen quality comes after. TRUE keeps the table entries within baseline's 8
  // bits.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(rgb) +
                   std::size_t{info.next_scanline} * width * static_cast<std::size_t>(pixel_bytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

Result<Pixels> decode_jpeg(Bytes bytes) {
  // A box of 0 turns reduction off in choose_scale.
  BV_ASSIGN_OR_RETURN(ReducedPixels decoded, decode_jpeg_for_box(bytes, 0));
  return std::move(decoded.pixels);
}

Result<ReducedPixels> decode_jpeg_for_box(Bytes bytes, std::uint32_t box) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  // Fills in all the standard hooks, so the two replacements must follow it.
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jump_back;
  errors.base.output_message = no_message;
  jpeg_create_decompress(&info);
  ReducedPixels out;
  bool too_large = false;
  const bool ok = decode_into(info, errors, bytes, box, out.pixels, too_large);
  out.source_width = info.image_width;
  out.source_height = info.image_height;
  jpeg_destroy_decompress(&info);
  if (!ok) {
    if (too_large) {
      // Repeats the failed check with the same sides to get its message, since decode_into passes
      // out only a flag.
      return error(check_image_size(info.image_width, info.image_height, 8).error());
    }
    return error("invalid JPEG data");
  }
  return out;
}

Result<std::vector<std::uint8_t>> encode_jpeg_rgb(const std::uint8_t* rgb, std::uint32_t width,
                                                  std::uint32_t height, int quality,
                                                  int pixel_bytes) {
  if (pixel_bytes != 3 && pixel_bytes != 4) return error("could not prepare the image");
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jump_back;
  errors.base.output_message = no_message;
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok =
      encode_into(info, errors, rgb, width, height, quality, pixel_bytes, &buffer, &size);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> out;
  if (ok && buffer != nullptr) out.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) return error("could not prepare the image");
  return out;
}

}  // namespace meeting_pi::documents
