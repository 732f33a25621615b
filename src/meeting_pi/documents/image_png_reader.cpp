#include "meeting_pi/documents/image_png_reader.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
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
  // A second PLTE, tRNS or gAMA is left to libpng, which refuses or ignores it.
  bool seen_palette = false, seen_transparency = false, seen_gamma = false;
};

// Marks `seen`; false when it was already set.
bool first_time(bool& seen) { return !std::exchange(seen, true); }

// Reads PLTE, tRNS and gAMA into `colours`; false for anything this reader
// leaves to libpng.
bool read_colour_chunk(const Chunk& chunk, const Header& header, Colours& colours) {
  if (chunk_is(chunk.type, "PLTE")) {
    if (!first_time(colours.seen_palette)) return false;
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
    if (!first_time(colours.seen_transparency)) return false;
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
    return first_time(colours.seen_gamma) && chunk.size == 4 && big_endian(chunk.data) == 45455;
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
    // Bytewise sums wrap at 256; the high byte of each lane stays zero.
    left = _mm_add_epi8(x, predicted);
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

// The filtered rows, inflated by ISA-L on a thread of their own while the
// calling thread unfilters the rows already out. The inflater publishes how
// many whole rows are out, and when it has ended, in one word.
class Inflater {
 public:
  static constexpr std::size_t slack = 4;  // the unfiltering reads past a row
  static constexpr std::uint32_t ended = 1U << 31U;
  static constexpr std::uint32_t failed = 1U << 30U;

  Inflater(std::vector<Bytes> pieces, std::size_t rows, std::size_t stride)
      : pieces_(std::move(pieces)),
        rows_(rows),
        stride_(stride),
        raw_(std::make_unique_for_overwrite<std::uint8_t[]>(rows * stride + slack)) {
    std::memset(raw_.get() + rows * stride, 0, slack);
  }

  std::uint8_t* raw() { return raw_.get(); }

  // Inflates everything; ends with `ended`, plus `failed` unless the stream
  // was whole, its checksum right, and it filled exactly the rows.
  void run(const std::stop_token& stop) {
    const bool ok = inflate_all(stop);
    const std::uint32_t out = static_cast<std::uint32_t>(total_out_ / stride_);
    progress_.store(out | ended | (ok ? 0U : failed), std::memory_order_release);
    progress_.notify_all();
  }

  // Waits until more than `row` rows are out, or the inflater has ended; the
  // word of that moment.
  std::uint32_t wait_beyond(std::uint32_t row) {
    std::uint32_t seen = progress_.load(std::memory_order_acquire);
    while ((seen & ~(ended | failed)) <= row && (seen & ended) == 0) {
      progress_.wait(seen, std::memory_order_acquire);
      seen = progress_.load(std::memory_order_acquire);
    }
    return seen;
  }

 private:
  bool inflate_all(const std::stop_token& stop) {
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB;
    const std::size_t capacity = rows_ * stride_;
    // Output in pieces of a few rows, so the rows are handed on early.
    const std::size_t piece_out = std::max<std::size_t>(stride_ * 8, 1 << 16);
    std::uint8_t spare = 0;
    for (const Bytes piece : pieces_) {
      state->next_in = const_cast<std::uint8_t*>(piece.data());
      state->avail_in = static_cast<std::uint32_t>(piece.size());
      while (state->avail_in > 0 || state->block_state != ISAL_BLOCK_FINISH) {
        if (stop.stop_requested()) return false;
        if (state->block_state == ISAL_BLOCK_FINISH) return false;  // data after the stream
        const bool room = total_out_ < capacity;
        // With the rows full, one spare byte shows whether more would come.
        state->next_out = room ? raw_.get() + total_out_ : &spare;
        state->avail_out =
            room ? static_cast<std::uint32_t>(std::min(piece_out, capacity - total_out_)) : 1;
        const std::uint32_t input_left = state->avail_in;
        const std::uint32_t room_left = state->avail_out;
        if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return false;
        const std::uint32_t made = room_left - state->avail_out;
        if (!room && made > 0) return false;  // more data than rows
        total_out_ += made;
        progress_.store(static_cast<std::uint32_t>(total_out_ / stride_),
                        std::memory_order_release);
        progress_.notify_all();
        if (state->avail_in == 0 && state->avail_out > 0) break;  // the next piece
        if (made == 0 && state->avail_in == input_left && state->block_state != ISAL_BLOCK_FINISH) {
          return false;  // no progress
        }
      }
    }
    return state->block_state == ISAL_BLOCK_FINISH && total_out_ == capacity;
  }

  std::vector<Bytes> pieces_;
  std::size_t rows_;
  std::size_t stride_;
  std::unique_ptr<std::uint8_t[]> raw_;
  std::size_t total_out_ = 0;
  std::atomic<std::uint32_t> progress_{0};
};

// Unfilters each row once the inflater is a row past it (the unfiltering reads
// a few bytes into the next row) and writes it into `out` (already sized) as
// RGBA.
bool take_rows(Inflater& inflater, const Header& header, const Colours& colours, Pixels& out) {
  const std::size_t row_bytes = std::size_t{header.width} * header.channels;
  const std::size_t stride = row_bytes + 1;
  const std::vector<std::uint8_t> zeros(row_bytes + Inflater::slack, 0);
  for (std::uint32_t y = 0; y < header.height; ++y) {
    const std::uint32_t seen = inflater.wait_beyond(y + 1 < header.height ? y + 1 : y);
    if ((seen & Inflater::failed) != 0 || (seen & ~(Inflater::ended | Inflater::failed)) <= y) {
      return false;
    }
    std::uint8_t* row = inflater.raw() + std::size_t{y} * stride;
    const std::uint8_t* prior = y == 0 ? zeros.data() : row - stride + 1;
    if (!unfilter(row[0], row + 1, prior, row_bytes, header.channels)) return false;
    if (!expand_row(header, colours, row + 1,
                    out.rgba.data() + std::size_t{y} * header.width * 4)) {
      return false;
    }
  }
  // Whole only if the stream ended right after the last row.
  return (inflater.wait_beyond(header.height) & Inflater::failed) == 0;
}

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
  std::vector<Bytes> pieces;
  for (; chunk && chunk_is(chunk->type, "IDAT"); chunk = chunks.next()) {
    pieces.emplace_back(chunk->data, chunk->size);
  }
  // The rest up to IEND: ancillary chunks only, with their CRCs right.
  for (;; chunk = chunks.next()) {
    if (!chunk) return std::nullopt;
    if (chunk_is(chunk->type, "IEND")) break;
    if ((chunk->type[0] & 0x20U) == 0) return std::nullopt;
  }
  const std::size_t stride = std::size_t{header->width} * header->channels + 1;
  Inflater inflater(std::move(pieces), header->height, stride);
  Pixels out;
  out.width = header->width;
  out.height = header->height;
  // A small picture is inflated first, then unfiltered: a thread would cost
  // more than it saves.
  constexpr std::size_t threaded_from = 1 << 20;  // bytes of filtered rows
  std::jthread worker;
  if (std::size_t{header->height} * stride >= threaded_from) {
    try {
      worker = std::jthread([&inflater](const std::stop_token& stop) { inflater.run(stop); });
    } catch (const std::system_error&) {
      // No thread to be had: as for a small picture.
    }
  }
  if (!worker.joinable()) inflater.run({});
  // Meanwhile the result's memory is made ready (the first touch of a large
  // buffer costs as much as a copy).
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  if (!take_rows(inflater, *header, colours, out)) {
    worker.request_stop();
    return std::nullopt;
  }
  return out;
}

}  // namespace meeting_pi::documents
