#include "capture/image.h"

#include <fmt/format.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace capture::image {
namespace {

bool is_valid(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Whether any pixel is not fully opaque; screen captures never are, and an
// opaque picture is encoded without an alpha plane.
bool has_transparency(const Image& image) {
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
    if (image.rgba[i] != 255) return true;
  }
  return false;
}

// The triangle (bilinear) filter of a shrink from `in` to `out` samples: for each
// output sample, the first input sample it reads and `per_output` weights (in
// 1/16384ths, summing to exactly 16384; unused ones zero, so every sample reads
// the same number of inputs). The triangle spans one output sample's width on
// either side of its centre, so every input sample counts.
constexpr int weight_bits = 14;

struct Taps {
  std::uint32_t per_output = 0;
  std::vector<std::uint32_t> start;
  std::vector<std::int32_t> weights;  // per_output per output sample
};

Taps triangle_taps(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(out) / static_cast<double>(in);
  const double support = scale < 1.0 ? 1.0 / scale : 1.0;
  std::vector<std::vector<double>> raw(out);
  std::vector<std::uint32_t> left(out);
  std::uint32_t widest = 1;
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) / scale;
    left[o] = static_cast<std::uint32_t>(std::max(0.0, std::floor(centre - support)));
    const auto right =
        static_cast<std::uint32_t>(std::min<double>(in, std::ceil(centre + support)));
    for (std::uint32_t i = left[o]; i < right; ++i) {
      raw[o].push_back(std::max(0.0, 1.0 - std::abs(i + 0.5 - centre) / support));
    }
    widest = std::max<std::uint32_t>(widest, static_cast<std::uint32_t>(raw[o].size()));
  }
  Taps taps;
  taps.per_output = std::min(widest, in);
  taps.weights.assign(static_cast<std::size_t>(out) * taps.per_output, 0);
  for (std::uint32_t o = 0; o < out; ++o) {
    // Near the far edge the window starts earlier so it stays inside the input;
    // the samples it gains get zero weight.
    const std::uint32_t start = std::min(left[o], in - taps.per_output);
    const std::uint32_t shift = left[o] - start;
    taps.start.push_back(start);
    double sum = 0;
    for (const double w : raw[o]) sum += w;
    std::int32_t* w = &taps.weights[static_cast<std::size_t>(o) * taps.per_output];
    std::int32_t total = 0;
    std::uint32_t heaviest = shift;
    for (std::size_t i = 0; i < raw[o].size(); ++i) {
      const auto at = static_cast<std::uint32_t>(shift + i);
      w[at] = static_cast<std::int32_t>(std::lround(raw[o][i] / sum * (1 << weight_bits)));
      total += w[at];
      if (w[at] > w[heaviest]) heaviest = at;
    }
    // Rounding leftovers go to the heaviest tap, so flat areas stay exact.
    w[heaviest] += (1 << weight_bits) - total;
  }
  return taps;
}

std::uint8_t to_byte(std::int32_t acc) {
  const std::int32_t v = (acc + (1 << (weight_bits - 1))) >> weight_bits;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// The two passes of the filter, compiled twice: for AVX2 (chosen at run time
// where the processor has it, which multiplies eight 32-bit sums at once) and
// for the x86-64 baseline.
#if defined(__x86_64__)
#define BV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BV_VECTOR_CLONES
#endif

BV_VECTOR_CLONES
void shrink_down(const std::uint8_t* __restrict in, std::size_t stride, const Taps& rows,
                 std::uint32_t out_rows, std::uint8_t* __restrict out) {
  std::vector<std::int32_t> sums(stride);
  std::int32_t* __restrict acc = sums.data();
  for (std::uint32_t y = 0; y < out_rows; ++y) {
    std::fill(acc, acc + stride, 0);
    const std::int32_t* w = &rows.weights[static_cast<std::size_t>(y) * rows.per_output];
    for (std::uint32_t t = 0; t < rows.per_output; ++t) {
      const std::uint8_t* __restrict row = in + (rows.start[y] + t) * stride;
      const std::int32_t weight = w[t];
      for (std::size_t i = 0; i < stride; ++i) acc[i] += weight * row[i];
    }
    std::uint8_t* __restrict dst = out + static_cast<std::size_t>(y) * stride;
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(acc[i]);
  }
}

// One row across, with the tap count fixed at compile time (K > 0) so the four
// channel sums stay in one vector register, or read from the taps (K == 0).
template <std::uint32_t K>
void shrink_row_across(const std::uint8_t* __restrict row, const Taps& columns,
                       std::uint32_t out_width, std::uint8_t* __restrict dst) {
  const std::uint32_t k = K > 0 ? K : columns.per_output;
  for (std::uint32_t x = 0; x < out_width; ++x) {
    std::int32_t sum[4] = {0, 0, 0, 0};
    const std::int32_t* w = &columns.weights[static_cast<std::size_t>(x) * k];
    const std::uint8_t* p = row + static_cast<std::size_t>(columns.start[x]) * 4;
    for (std::uint32_t t = 0; t < k; ++t) {
      for (std::size_t c = 0; c < 4; ++c) sum[c] += w[t] * p[t * 4 + c];
    }
    for (std::size_t c = 0; c < 4; ++c) dst[x * 4 + c] = to_byte(sum[c]);
  }
}

BV_VECTOR_CLONES
void shrink_across(const std::uint8_t* __restrict in, std::size_t in_stride, const Taps& columns,
                   std::uint32_t out_width, std::uint32_t rows, std::uint8_t* __restrict out) {
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = in + static_cast<std::size_t>(y) * in_stride;
    std::uint8_t* dst = out + static_cast<std::size_t>(y) * out_width * 4;
    switch (columns.per_output) {
      case 3:
        shrink_row_across<3>(row, columns, out_width, dst);
        break;
      case 4:
        shrink_row_across<4>(row, columns, out_width, dst);
        break;
      case 5:
        shrink_row_across<5>(row, columns, out_width, dst);
        break;
      case 6:
        shrink_row_across<6>(row, columns, out_width, dst);
        break;
      default:
        shrink_row_across<0>(row, columns, out_width, dst);
        break;
    }
  }
}

}  // namespace

Result<Image> crop(const Image& image, const SelectionCoords& selection) {
  if (selection.width == 0 || selection.height == 0 || !is_valid(image)) {
    return error("Invalid selection dimensions");
  }
  const std::uint32_t x = std::min(selection.x, image.width - 1);
  const std::uint32_t y = std::min(selection.y, image.height - 1);
  const std::uint32_t w = std::min(selection.width, image.width - x);
  const std::uint32_t h = std::min(selection.height, image.height - y);
  Image out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::size_t from = (static_cast<std::size_t>(y + row) * image.width + x) * 4;
    std::memcpy(out.rgba.data() + static_cast<std::size_t>(row) * w * 4, image.rgba.data() + from,
                static_cast<std::size_t>(w) * 4);
  }
  return out;
}

Size fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= longest) return {width, height};
  const double scale = static_cast<double>(longest) / static_cast<double>(longer);
  const auto side = [scale](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * scale)));
  };
  return {side(width), side(height)};
}

Image fit_longer_side(const Image& image, std::uint32_t longest) {
  const Size size = fitted_size(image.width, image.height, longest);
  if (size.width == image.width && size.height == image.height) return image;
  const Taps columns = triangle_taps(image.width, size.width);
  const Taps rows = triangle_taps(image.height, size.height);
  // Down first (whole rows at a time), then across the fewer rows that are left.
  const std::size_t in_stride = static_cast<std::size_t>(image.width) * 4;
  std::vector<std::uint8_t> down(in_stride * size.height);
  shrink_down(image.rgba.data(), in_stride, rows, size.height, down.data());
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
  shrink_across(down.data(), in_stride, columns, size.width, size.height, out.rgba.data());
  return out;
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (!is_valid(image)) return error("empty image");
  // Speed over size: the selection is handed on at once. stb's settings are
  // process-wide; nothing else here writes PNGs with it.
  static const bool configured = [] {
    stbi_write_png_compression_level = 2;
    stbi_write_force_png_filter = 1;  // "sub": cheap and good on screen content
    return true;
  }();
  (void)configured;
  std::vector<std::uint8_t> out;
  const int ok = stbi_write_png_to_func(append_bytes, &out, static_cast<int>(image.width),
                                        static_cast<int>(image.height), 4, image.rgba.data(),
                                        static_cast<int>(image.width * 4));
  if (ok == 0) return error("the PNG encoder failed");
  return out;
}

Result<std::vector<std::uint8_t>> encode_webp(const Image& image, float quality) {
  if (!is_valid(image)) return error("empty image");
  WebPConfig config;
  if (WebPConfigInit(&config) == 0) return error("the WebP encoder's version does not match");
  config.quality = quality;
  // Method 0, the fastest of 0 to 6: a screenshot goes out with a question that
  // waits for it; the slower methods save about a tenth of the bytes for two to
  // three times the time. The encoder may use a second thread.
  config.method = 0;
  config.thread_level = 1;
  WebPPicture picture;
  if (WebPPictureInit(&picture) == 0) return error("the WebP encoder's version does not match");
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  std::vector<std::uint8_t> out;
  const int imported =
      has_transparency(image)
          ? WebPPictureImportRGBA(&picture, image.rgba.data(), static_cast<int>(image.width * 4))
          : WebPPictureImportRGBX(&picture, image.rgba.data(), static_cast<int>(image.width * 4));
  const int encoded = imported != 0 ? WebPEncode(&config, &picture) : 0;
  if (encoded != 0) out.assign(writer.mem, writer.mem + writer.size);
  const int code = static_cast<int>(picture.error_code);
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  if (encoded == 0) return error(fmt::format("the WebP encoder failed (error {})", code));
  return out;
}

}  // namespace capture::image
