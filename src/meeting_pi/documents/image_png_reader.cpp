#include "meeting_pi/documents/image_png_reader.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace meeting_pi::documents {
namespace {

std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24U) | (std::uint32_t{p[1]} << 16U) | (std::uint32_t{p[2]} << 8U) |
         std::uint32_t{p[3]};
}

bool chunk_is(const std::uint8_t* type, std::string_view name) {
  return std::memcmp(type, name.data(), 4) == 0;
}

struct Chunk {
  const std::uint8_t* type = nullptr;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

// The chunks one after another, each with its length inside the file and its
// CRC right; nothing once the file ends or a chunk is damaged.
class ChunkWalker {
 public:
  explicit ChunkWalker(Bytes bytes) : bytes_(bytes) {}
  std::optional<Chunk> next() {
    if (bytes_.size() - at_ < 12) return std::nullopt;
    const std::uint8_t* head = bytes_.data() + at_;
    const std::uint32_t size = big_endian(head);
    if (size > 0x7fffffffU || bytes_.size() - at_ - 12 < size) return std::nullopt;
    const std::uint32_t crc = big_endian(head + 8 + size);
    if (crc32_gzip_refl(0, head + 4, std::uint64_t{size} + 4) != crc) return std::nullopt;
    at_ += std::size_t{size} + 12;
    return Chunk{head + 4, head + 8, size};
  }

 private:
  Bytes bytes_;
  std::size_t at_ = 8;  // after the signature
};

enum Colour : std::uint8_t { grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgba = 6 };

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Colour colour = grey;
  std::uint32_t channels = 1;
};

std::optional<Header> read_header(const Chunk& chunk) {
  if (!chunk_is(chunk.type, "IHDR") || chunk.size != 13) return std::nullopt;
  const std::uint8_t* d = chunk.data;
  Header h{big_endian(d), big_endian(d + 4), grey, 1};
  const std::uint8_t depth = d[8], colour = d[9], compression = d[10], filter = d[11],
                     interlace = d[12];
  if (depth != 8 || compression != 0 || filter != 0 || interlace != 0) return std::nullopt;
  switch (colour) {
    case grey:
    case palette:
      h.channels = 1;
      break;
    case grey_alpha:
      h.channels = 2;
      break;
    case rgb:
      h.channels = 3;
      break;
    case rgba:
      h.channels = 4;
      break;
    default:
      return std::nullopt;
  }
  h.colour = static_cast<Colour>(colour);
  return h;
}

// What the chunks before the image data say about its colours: the palette
// as RGBA, or the one grey level or RGB colour that is transparent.
struct Colours {
  std::array<std::uint8_t, 256 * 4> palette{};
  std::uint32_t palette_size = 0;
  bool has_key = false;
  std::array<std::uint16_t, 3> key{};
};

// Reads PLTE, tRNS and gAMA into `colours`; false for anything this reader
// leaves to libpng.
bool read_colour_chunk(const Chunk& chunk, const Header& header, Colours& colours) {
  if (chunk_is(chunk.type, "PLTE")) {
    if (chunk.size % 3 != 0 || chunk.size == 0 || chunk.size > 768) return false;
    if (header.colour == grey || header.colour == grey_alpha) return false;
    if (header.colour != palette) return true;  // a suggestion for RGB pictures
    colours.palette_size = chunk.size / 3;
    for (std::uint32_t i = 0; i < colours.palette_size; ++i) {
      std::memcpy(&colours.palette[i * 4], chunk.data + i * 3, 3);
      colours.palette[i * 4 + 3] = 255;
    }
    return true;
  }
  if (chunk_is(chunk.type, "tRNS")) {
    if (header.colour == palette) {
      if (colours.palette_size == 0 || chunk.size > colours.palette_size) return false;
      for (std::uint32_t i = 0; i < chunk.size; ++i) colours.palette[i * 4 + 3] = chunk.data[i];
      return true;
    }
    const std::uint32_t samples = header.colour == grey ? 1 : header.colour == rgb ? 3 : 0;
    if (samples == 0 || chunk.size != samples * 2) return false;
    colours.has_key = true;
    for (std::uint32_t i = 0; i < samples; ++i) {
      if (chunk.data[i * 2] != 0) return false;  // a level no 8-bit sample has
      colours.key[i] = chunk.data[i * 2 + 1];
    }
    return true;
  }
  if (chunk_is(chunk.type, "gAMA")) {
    // libpng turns other gammas into sRGB's; this reader does not.
    return chunk.size == 4 && big_endian(chunk.data) == 45455;
  }
  // Another critical chunk (upper-case first letter) is one libpng refuses.
  return (chunk.type[0] & 0x20U) != 0;
}

// ---- unfiltering ----

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

void unfilter_plain(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior,
                    std::size_t size, std::size_t bpp) {
  switch (filter) {
    case 1:
      for (std::size_t i = bpp; i < size; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      break;
    case 3:
      for (std::size_t i = 0; i < bpp; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + prior[i] / 2);
      for (std::size_t i = bpp; i < size; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + (row[i - bpp] + prior[i]) / 2);
      }
      break;
    case 4:
      for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      for (std::size_t i = bpp; i < size; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
      }
      break;
    default:
      break;
  }
}

#if defined(__SSE2__)

// Pixels of 3 or 4 bytes, one at a time in 16-bit lanes: each depends on the
// one to its left, so the vector holds one pixel's channels. Four bytes are
// read even for a 3-byte pixel (the rows have slack after them); the fourth
// lane is never stored.
__m128i load_pixel(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <std::size_t bpp>
void store_pixel(std::uint8_t* p, __m128i v) {
  const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
  std::memcpy(p, &packed, bpp);
}

__m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

__m128i select16(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <std::size_t bpp>
void unfilter_pixels(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior,
                     std::size_t size) {
  __m128i left = _mm_setzero_si128(), up_left = _mm_setzero_si128();
  for (std::size_t i = 0; i < size; i += bpp) {
    const __m128i x = load_pixel(row + i);
    const __m128i up = load_pixel(prior + i);
    __m128i predicted;
    if (filter == 1) {
      predicted = left;
    } else if (filter == 3) {
      predicted = _mm_srli_epi16(_mm_add_epi16(left, up), 1);
    } else {
      // Paeth: the neighbour nearest to left + up - up_left, preferring left,
      // then up.
      const __m128i pa = _mm_sub_epi16(up, up_left);
      const __m128i pb = _mm_sub_epi16(left, up_left);
      const __m128i pc = abs16(_mm_add_epi16(pa, pb));
      const __m128i da = abs16(pa), db = abs16(pb);
      const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(da, db));
      predicted = select16(_mm_cmpeq_epi16(smallest, db), up, up_left);
      predicted = select16(_mm_cmpeq_epi16(smallest, da), left, predicted);
    }
    // Sums wrap at 256: the low byte of each lane is the sample.
    left = _mm_and_si128(_mm_add_epi16(x, predicted), _mm_set1_epi16(0xff));
    store_pixel<bpp>(row + i, left);
    up_left = up;
  }
}

#endif

// Reverses a row's filter in place; `prior` is the row above, unfiltered
// (zeros above the first). Both have at least 4 bytes of slack after them.
// False for an unknown filter type.
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
              std::size_t bpp) {
  if (filter > 4) return false;
  if (filter == 0) return true;
  if (filter == 2) {
    for (std::size_t i = 0; i < size; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
    return true;
  }
#if defined(__SSE2__)
  if (bpp == 3) {
    unfilter_pixels<3>(filter, row, prior, size);
    return true;
  }
  if (bpp == 4) {
    unfilter_pixels<4>(filter, row, prior, size);
    return true;
  }
#endif
  unfilter_plain(filter, row, prior, size, bpp);
  return true;
}

// ---- to RGBA ----

// RGB to RGBA four pixels at a time; returns how many pixels it did. Reads up
// to 4 bytes past the last pixel it converts (inside the row's slack).
#if defined(__SSE2__)
__attribute__((target("ssse3"))) std::uint32_t rgb_to_rgba_ssse3(const std::uint8_t* in,
                                                                 std::uint8_t* out,
                                                                 std::uint32_t width) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000U));
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i three =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::size_t{x} * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t{x} * 4),
                     _mm_or_si128(_mm_shuffle_epi8(three, spread), opaque));
  }
  return x;
}
#endif

std::uint32_t rgb_to_rgba_fast(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
#if defined(__SSE2__)
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3") != 0;
  if (has_ssse3) return rgb_to_rgba_ssse3(in, out, width);
#endif
  (void)in;
  (void)out;
  (void)width;
  return 0;
}

// One unfiltered row as RGBA; false for a palette index past the palette.
bool expand_row(const Header& h, const Colours& colours, const std::uint8_t* in,
                std::uint8_t* out) {
  const std::uint32_t w = h.width;
  switch (h.colour) {
    case rgba:
      std::memcpy(out, in, std::size_t{w} * 4);
      break;
    case rgb:
      for (std::uint32_t x = colours.has_key ? 0 : rgb_to_rgba_fast(in, out, w); x < w; ++x) {
        const std::uint8_t* p = in + std::size_t{x} * 3;
        std::uint8_t* q = out + std::size_t{x} * 4;
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q[3] = colours.has_key && p[0] == colours.key[0] && p[1] == colours.key[1] &&
                       p[2] == colours.key[2]
                   ? 0
                   : 255;
      }
      break;
    case grey:
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* q = out + std::size_t{x} * 4;
        q[0] = q[1] = q[2] = in[x];
        q[3] = colours.has_key && in[x] == colours.key[0] ? 0 : 255;
      }
      break;
    case grey_alpha:
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* q = out + std::size_t{x} * 4;
        q[0] = q[1] = q[2] = in[x * 2];
        q[3] = in[x * 2 + 1];
      }
      break;
    case palette:
      for (std::uint32_t x = 0; x < w; ++x) {
        if (in[x] >= colours.palette_size) return false;
        std::memcpy(out + std::size_t{x} * 4, &colours.palette[std::size_t{in[x]} * 4], 4);
      }
      break;
  }
  return true;
}

// ---- the image data ----

// Inflates the image data chunk by chunk and turns each whole row into RGBA
// as soon as it is out, so only a few rows of filtered data are held.
class RowReader {
 public:
  RowReader(const Header& header, const Colours& colours, Pixels& out)
      : header_(header),
        colours_(colours),
        out_(out),
        row_bytes_(std::size_t{header.width} * header.channels),
        stride_(row_bytes_ + 1),
        buffer_(std::max<std::size_t>(stride_ * 16, 1 << 18) + slack),
        prior_(row_bytes_ + slack, 0),
        line_(std::size_t{header.width} * 4),
        state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
  }

  // False when the data is damaged or does not match the header.
  bool feed(const std::uint8_t* data, std::uint32_t size) {
    if (finished()) return size == 0;
    state_->next_in = const_cast<std::uint8_t*>(data);
    state_->avail_in = size;
    for (;;) {
      state_->next_out = buffer_.data() + filled_;
      state_->avail_out = static_cast<std::uint32_t>(buffer_.size() - slack - filled_);
      const std::uint32_t input_left = state_->avail_in;
      if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) return false;
      const bool full = state_->avail_out == 0;
      const bool stuck = !full && !finished() && state_->avail_in == input_left &&
                         buffer_.size() - slack - state_->avail_out == filled_;
      filled_ = buffer_.size() - slack - state_->avail_out;
      if (!take_rows()) return false;
      if (finished()) return state_->avail_in == 0 && filled_ == 0 && rows_ == header_.height;
      if (!full && state_->avail_in == 0) return true;
      if (stuck) return false;
    }
  }

  bool complete() const { return finished() && rows_ == header_.height && filled_ == 0; }

 private:
  static constexpr std::size_t slack = 4;  // the unfiltering reads past a row

  bool finished() const { return state_->block_state == ISAL_BLOCK_FINISH; }

  bool take_rows() {
    std::size_t at = 0;
    while (filled_ - at >= stride_) {
      if (rows_ == header_.height) return false;  // more data than rows
      std::uint8_t* row = buffer_.data() + at;
      if (!unfilter(row[0], row + 1, prior_.data(), row_bytes_, header_.channels)) return false;
      if (!expand_row(header_, colours_, row + 1, line_.data())) return false;
      out_.rgba.insert(out_.rgba.end(), line_.begin(), line_.end());
      std::memcpy(prior_.data(), row + 1, row_bytes_);
      ++rows_;
      at += stride_;
    }
    if (at > 0) {
      std::memmove(buffer_.data(), buffer_.data() + at, filled_ - at);
      filled_ -= at;
    }
    return true;
  }

  const Header& header_;
  const Colours& colours_;
  Pixels& out_;
  std::size_t row_bytes_;
  std::size_t stride_;
  std::vector<std::uint8_t> buffer_;
  std::size_t filled_ = 0;
  std::vector<std::uint8_t> prior_;
  std::vector<std::uint8_t> line_;
  std::uint32_t rows_ = 0;
  std::unique_ptr<inflate_state> state_;
};

}  // namespace

std::optional<Pixels> read_png_quick(Bytes bytes) {
  static constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 8 || std::memcmp(bytes.data(), signature.data(), 8) != 0) {
    return std::nullopt;
  }
  ChunkWalker chunks(bytes);
  std::optional<Chunk> chunk = chunks.next();
  if (!chunk) return std::nullopt;
  const std::optional<Header> header = read_header(*chunk);
  if (!header || !check_image_size(header->width, header->height, 8)) return std::nullopt;
  Colours colours;
  for (chunk = chunks.next(); chunk && !chunk_is(chunk->type, "IDAT"); chunk = chunks.next()) {
    if (chunk_is(chunk->type, "IEND") || !read_colour_chunk(*chunk, *header, colours)) {
      return std::nullopt;
    }
  }
  if (!chunk || (header->colour == palette && colours.palette_size == 0)) return std::nullopt;
  Pixels out;
  out.width = header->width;
  out.height = header->height;
  out.rgba.reserve(std::size_t{out.width} * out.height * 4);
  RowReader rows(*header, colours, out);
  for (; chunk && chunk_is(chunk->type, "IDAT"); chunk = chunks.next()) {
    if (!rows.feed(chunk->data, chunk->size)) return std::nullopt;
  }
  if (!rows.complete()) return std::nullopt;
  // The rest up to IEND: ancillary chunks only, with their CRCs right.
  for (; chunk; chunk = chunks.next()) {
    if (chunk_is(chunk->type, "IEND")) return out;
    if ((chunk->type[0] & 0x20U) == 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace meeting_pi::documents
