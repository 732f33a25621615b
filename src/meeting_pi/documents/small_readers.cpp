/*
 * Turns raw file bytes into RGBA buffers of four bytes a pixel, top row first. The le16, le32 and
 * be32 helpers index without a bounds check, so each reader compares sizes before it calls them.
 * read_ico picks one directory entry and passes its bytes to the caller's decode_png or to
 * read_dib; read_dds either hands block data to read_dds_blocks or unpacks masked pixels itself.
 * Readers that build pixels here get their buffer from blank(), which refuses bad sides before
 * allocating. Nothing is shared between calls.
 */
#include "meeting_pi/documents/small_readers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace meeting_pi::documents {
namespace {

constexpr std::string_view png_magic = "\x89PNG\r\n\x1a\n";

// The size test comes first, so memcmp stays within a span shorter than the magic.
bool starts_with(Bytes bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

std::uint32_t le16(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened before its shift: a plain byte would promote to signed int, and a top byte
// of 0x80 or more shifted by 24 would reach the sign bit.
std::uint32_t le32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t be32(Bytes b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

// Takes 64-bit sides so callers can pass computed values, and narrows them only after the check.
// The zero fill makes untouched pixels transparent black. A 16 by 16 image gets 16 * 16 * 4 =
// 1,024 bytes.
Result<Pixels> blank(std::uint64_t width, std::uint64_t height) {
  BV_TRY(check_image_size(width, height, 4));
  Pixels out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.rgba.assign(static_cast<std::size_t>(width * height * 4), 0);
  return out;
}

// Does no bounds check: the caller keeps x below width and y below height. y is widened first so
// that the row offset isn't computed in 32 bits.
void put(Pixels& image, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
         std::uint8_t b, std::uint8_t a) {
  std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

// ---- ICO ----

struct IcoEntry {
  std::uint64_t area = 0;
  std::uint32_t bits = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// Reads an icon's bitmap, which starts directly at the info header with no BMP file header before
// it. The order in the data is header, optional masks or palette, colour rows, then mask rows;
// `at` moves along it to the first colour row.
Result<Pixels> read_dib(Bytes dib) {
  if (dib.size() < 40) return error("icon bitmap is truncated");
  const std::uint32_t header = le32(dib, 0);
  if (header < 40 || header > dib.size()) return error("icon bitmap header is invalid");
  const auto width = static_cast<std::int32_t>(le32(dib, 4));
  const auto stacked = static_cast<std::int32_t>(le32(dib, 8));
  const std::uint32_t bits = le16(dib, 14);
  const std::uint32_t compression = le32(dib, 16);
  if (width <= 0 || stacked == 0 || stacked == INT32_MIN)
    return error("icon bitmap size is invalid");
  // The height counts the colour rows and the mask rows together.
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  // A stored height of 32 gives 16 image rows. Negation happens in 64 bits, and the sign only
  // tells the row order.
  const std::uint64_t h =
      static_cast<std::uint64_t>(stacked < 0 ? -std::int64_t{stacked} : stacked) / 2;
  const bool bottom_up = stacked > 0;
  if (compression != 0 && !(compression == 3 && bits == 32)) {
    return error("icon bitmap compression is not supported");
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return error("icon bitmap depth is not supported");
  }
  BV_ASSIGN_OR_RETURN(Pixels out, blank(w, h));
  std::size_t at = header;
  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bits <= 8) {
    std::uint64_t colours = le32(dib, 32);
    // Zero stands for the full palette, so a 4-bit image gets 16 entries.
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
    if (at + colours * 4 > dib.size()) return error("icon palette is truncated");
    for (std::uint64_t i = 0; i < colours; ++i, at += 4) {
      // Entries are stored blue, green, red and a fourth byte that is skipped; the palette here
      // holds red first.
      palette.push_back({dib[at + 2], dib[at + 1], dib[at]});
    }
  } else if (compression == 3 && header == 40) {
    at += 12;  // the three colour masks; 32-bit entries are BGRA in practice
  }
  // Rows are padded to whole 32-bit words. Ten pixels of 24 bits are 240 bits, so (240 + 31) / 32
  // * 4 = 32 bytes a row; the one-bit mask for the same row takes 4.
  const std::uint64_t stride = (w * bits + 31) / 32 * 4;
  const std::uint64_t mask_stride = (w + 31) / 32 * 4;
  if (at + stride * h > dib.size()) return error("icon bitmap is truncated");
  // A mask that is absent or cut short is no error: it is ignored as a whole, and images below 32
  // bits then stay opaque.
  const bool has_mask = at + stride * h + mask_stride * h <= dib.size();
  bool any_alpha = false;
  for (std::uint64_t y = 0; y < h; ++y) {
    // Output row 0 is the top one, which a bottom-up bitmap stores last.
    const std::uint64_t row = bottom_up ? h - 1 - y : y;
    const std::size_t line = at + static_cast<std::size_t>(row * stride);
    for (std::uint64_t x = 0; x < w; ++x) {
      std::uint8_t r = 0, g = 0, b = 0, a = 255;
      if (bits == 32) {
        const std::size_t p = line + static_cast<std::size_t>(x * 4);
        b = dib[p], g = dib[p + 1], r = dib[p + 2], a = dib[p + 3];
        // Some 32-bit icons leave the alpha byte zero throughout, so a single non-zero value
        // decides that the channel is in use.
        any_alpha = any_alpha || a != 0;
      } else if (bits == 24) {
        const std::size_t p = line + static_cast<std::size_t>(x * 3);
        b = dib[p], g = dib[p + 1], r = dib[p + 2];
      } else {
        const std::uint64_t bit = x * bits;
        const std::uint32_t byte = dib[line + static_cast<std::size_t>(bit / 8)];
        // The leftmost pixel sits in the highest bits. With 4-bit pixels, x = 2 starts at bit 8
        // and takes the upper half of byte 1 (shift 4); x = 3 takes the lower half (shift 0).
        const std::uint32_t shift = 8 - bits - static_cast<std::uint32_t>(bit % 8);
        const std::uint32_t index = (byte >> shift) & ((1u << bits) - 1);
        // A palette may be shorter than the index range; an index beyond it leaves the pixel black
        // instead of reading outside the vector.
        if (index < palette.size()) {
          r = palette[index][0], g = palette[index][1], b = palette[index][2];
        }
      }
      put(out, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), r, g, b, a);
    }
  }
  // Without alpha of its own, the AND mask marks the transparent pixels.
  if (has_mask && (bits != 32 || !any_alpha)) {
    const std::size_t mask_at = at + static_cast<std::size_t>(stride * h);
    for (std::uint64_t y = 0; y < h; ++y) {
      const std::uint64_t row = bottom_up ? h - 1 - y : y;
      const std::size_t line = mask_at + static_cast<std::size_t>(row * mask_stride);
      for (std::uint64_t x = 0; x < w; ++x) {
        // Mask bits also run from the highest down: x = 9 is bit 6 of byte 1. A set bit means
        // transparent.
        const bool clear = ((dib[line + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1) != 0;
        out.rgba[static_cast<std::size_t>((y * w + x) * 4 + 3)] = clear ? 0 : 255;
      }
    }
  }
  return out;
}

// ---- DDS ----

constexpr std::uint32_t pf_alpha_pixels = 0x1;
constexpr std::uint32_t pf_fourcc = 0x4;
constexpr std::uint32_t pf_rgb = 0x40;
constexpr std::uint32_t pf_luminance = 0x20000;

// Scales the bits under a mask to 0..255 by the field's largest value: mask 0x7C00 has a maximum
// of 31, so a field of 31 gives 255 and one of 16 gives 131. The zero test must stay first, since
// an empty mask would mean a shift by 32 and a division by zero.
std::uint8_t masked(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(((value & mask) >> shift) * 255u / max);
}

// Expands 5, 6 and 5 bits of red, green and blue. Dividing by 31 or 63 makes a full field exactly
// 255, which a plain left shift would not.
void colour_565(std::uint32_t c, std::uint32_t out[3]) {
  out[0] = ((c >> 11) & 31) * 255 / 31;
  out[1] = ((c >> 5) & 63) * 255 / 63;
  out[2] = (c & 31) * 255 / 31;
}

// One 4x4 colour block into `block` (16 RGBA pixels).
void decode_colour_block(const std::uint8_t* p, bool four_colour_only,
                         std::array<std::uint8_t, 64>& block) {
  const std::uint32_t c0 = static_cast<std::uint32_t>(p[0] | (p[1] << 8));
  const std::uint32_t c1 = static_cast<std::uint32_t>(p[2] | (p[3] << 8));
  std::uint32_t colours[4][4];
  colour_565(c0, colours[0]);
  colour_565(c1, colours[1]);
  colours[0][3] = colours[1][3] = 255;
  for (int i = 0; i < 3; ++i) {
    // The order of the two raw 16-bit colours selects the mode. With reds of 255 and 0, the
    // four-colour mode adds 170 and 85; the other adds the midpoint 127 and makes index 3
    // transparent black. BC2 and BC3 force four colours because their alpha is stored separately.
    if (four_colour_only || c0 > c1) {
      colours[2][i] = (2 * colours[0][i] + colours[1][i]) / 3;
      colours[3][i] = (colours[0][i] + 2 * colours[1][i]) / 3;
    } else {
      colours[2][i] = (colours[0][i] + colours[1][i]) / 2;
      colours[3][i] = 0;
    }
  }
  colours[2][3] = 255;
  colours[3][3] = (four_colour_only || c0 > c1) ? 255 : 0;
  const std::uint32_t indices =
      static_cast<std::uint32_t>(p[4]) | (static_cast<std::uint32_t>(p[5]) << 8) |
      (static_cast<std::uint32_t>(p[6]) << 16) | (static_cast<std::uint32_t>(p[7]) << 24);
  for (int i = 0; i < 16; ++i) {
    // Two bits a pixel, lowest first, row by row: pixel 5, the second of the second row, uses bits
    // 10 and 11.
    const std::uint32_t* c = colours[(indices >> (2 * i)) & 3];
    for (int k = 0; k < 4; ++k)
      block[static_cast<std::size_t>(i * 4 + k)] = static_cast<std::uint8_t>(c[k]);
  }
}

// Overwrites only the alpha bytes, so it must run after decode_colour_block, which sets all four
// channels. Each pixel has 4 bits, the low half of a byte first; multiplying by 17 maps 15 to 255
// exactly.
void explicit_alpha(const std::uint8_t* p, std::array<std::uint8_t, 64>& block) {
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t nibble = (p[i / 2] >> (4 * (i % 2))) & 15;
    block[static_cast<std::size_t>(i * 4 + 3)] = static_cast<std::uint8_t>(nibble * 17);
  }
}

// Builds eight alpha levels from two end points, then looks up a 3-bit index per pixel. Like
// explicit_alpha, it must follow the colour decoding.
void interpolated_alpha(const std::uint8_t* p, std::array<std::uint8_t, 64>& block) {
  std::uint32_t a[8];
  a[0] = p[0];
  a[1] = p[1];
  if (a[0] > a[1]) {
    // End points 240 and 30 give (6 * 240 + 30) / 7 = 210 for a[2], down to 60 for a[7]. When the
    // first isn't larger, only four levels lie between and the last two are fixed at 0 and 255.
    for (std::uint32_t i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
  } else {
    for (std::uint32_t i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
    a[6] = 0;
    a[7] = 255;
  }
  std::uint64_t bits = 0;
  // Sixteen 3-bit indices fill 48 bits, and some straddle a byte boundary, so the six bytes are
  // joined before any is extracted.
  for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(p[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) {
    block[static_cast<std::size_t>(i * 4 + 3)] =
        static_cast<std::uint8_t>(a[(bits >> (3 * i)) & 7]);
  }
}

Result<Pixels> read_dds_blocks(Bytes data, std::uint32_t width, std::uint32_t height,
                               std::string_view fourcc) {
  const bool bc1 = fourcc == "DXT1";
  const bool bc2 = fourcc == "DXT2" || fourcc == "DXT3";
  const bool bc3 = fourcc == "DXT4" || fourcc == "DXT5";
  if (!bc1 && !bc2 && !bc3) return error("DDS compression is not supported");
  const std::uint64_t block_size = bc1 ? 8 : 16;
  // Partly covered blocks are stored whole: a width of 5 needs (5 + 3) / 4 = 2 blocks.
  const std::uint64_t across = (std::uint64_t{width} + 3) / 4;
  const std::uint64_t down = (std::uint64_t{height} + 3) / 4;
  BV_ASSIGN_OR_RETURN(Pixels out, blank(width, height));
  // Bytes beyond the blocks needed, such as smaller mip levels, are allowed and ignored.
  if (across * down * block_size > data.size()) return error("DDS data is truncated");
  std::array<std::uint8_t, 64> block{};
  for (std::uint64_t by = 0; by < down; ++by) {
    for (std::uint64_t bx = 0; bx < across; ++bx) {
      const std::uint8_t* p = data.data() + (by * across + bx) * block_size;
      if (bc1) {
        decode_colour_block(p, false, block);
      } else {
        // In the 16-byte formats the alpha half comes first and the colour half starts at byte 8.
        decode_colour_block(p + 8, true, block);
        if (bc2)
          explicit_alpha(p, block);
        else
          interpolated_alpha(p, block);
      }
      for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint64_t x = bx * 4 + i % 4;
        const std::uint64_t y = by * 4 + i / 4;
        // Drops the padding pixels of blocks on the right and bottom edges, which would otherwise
        // land in the next row or past the buffer.
        if (x >= width || y >= height) continue;
        std::memcpy(out.rgba.data() + (y * width + x) * 4, block.data() + i * 4, 4);
      }
    }
  }
  return out;
}

}  // namespace

Result<Pixels> read_ico(Bytes bytes, const std::function<Result<Pixels>(Bytes)>& decode_png) {
  if (bytes.size() < 6 || le16(bytes, 0) != 0) return error("not an icon");
  const std::uint32_t type = le16(bytes, 2);
  const std::uint32_t count = le16(bytes, 4);
  if ((type != 1 && type != 2) || count == 0) return error("not an icon");
  // Once this holds, every 16-byte directory entry can be read without a further check.
  if (6 + std::size_t{count} * 16 > bytes.size()) return error("icon directory is truncated");
  IcoEntry best;
  bool found = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + std::size_t{i} * 16;
    IcoEntry entry;
    // A side is one byte, so 256 is written as 0.
    const std::uint64_t w = bytes[at] == 0 ? 256 : bytes[at];
    const std::uint64_t h = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
    entry.area = w * h;
    // In a cursor these two bytes hold a hotspot coordinate rather than a depth, so they must not
    // influence the choice.
    entry.bits = type == 1 ? le16(bytes, at + 6) : 0;
    entry.size = le32(bytes, at + 8);
    entry.offset = le32(bytes, at + 12);
    // The larger area wins, then the greater depth; on a full tie the earlier entry stays.
    if (!found || entry.area > best.area || (entry.area == best.area && entry.bits > best.bits)) {
      best = entry;
      found = true;
    }
  }
  // Testing the offset first keeps the subtraction from wrapping, and avoids a 32-bit sum of
  // offset and size that could.
  if (best.offset > bytes.size() || best.size > bytes.size() - best.offset) {
    return error("icon image is truncated");
  }
  const Bytes image = bytes.subspan(best.offset, best.size);
  if (starts_with(image, png_magic)) return decode_png(image);
  return read_dib(image);
}

Result<Pixels> read_dds(Bytes bytes) {
  // 128 bytes are the 4-byte magic and the 124-byte header, so the fixed header offsets below are
  // in range.
  if (bytes.size() < 128 || !starts_with(bytes, "DDS ") || le32(bytes, 4) != 124) {
    return error("not a DDS file");
  }
  // The height is stored before the width.
  const std::uint32_t height = le32(bytes, 12);
  const std::uint32_t width = le32(bytes, 16);
  const std::uint32_t flags = le32(bytes, 80);
  BV_TRY(check_image_size(width, height, 4));
  const Bytes data = bytes.subspan(128);
  // A four-character code takes precedence: the bit count and masks are then not looked at.
  if ((flags & pf_fourcc) != 0) {
    const std::string_view fourcc(reinterpret_cast<const char*>(bytes.data() + 84), 4);
    return read_dds_blocks(data, width, height, fourcc);
  }
  if ((flags & (pf_rgb | pf_luminance)) == 0) return error("DDS pixel format is not supported");
  const std::uint32_t bit_count = le32(bytes, 88);
  if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32) {
    return error("DDS pixel depth is not supported");
  }
  const std::uint32_t r_mask = le32(bytes, 92);
  const std::uint32_t g_mask = le32(bytes, 96);
  const std::uint32_t b_mask = le32(bytes, 100);
  const std::uint32_t a_mask = (flags & pf_alpha_pixels) != 0 ? le32(bytes, 104) : 0;
  const bool luminance = (flags & pf_luminance) != 0;
  const std::uint64_t pixel_bytes = bit_count / 8;
  BV_ASSIGN_OR_RETURN(Pixels out, blank(width, height));
  if (std::uint64_t{width} * height * pixel_bytes > data.size()) {
    return error("DDS data is truncated");
  }
  // Pixels are read as tightly packed, with no padding at row ends. Each is assembled lowest byte
  // first, so the masks apply the same way at every depth.
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) {
    std::uint32_t value = 0;
    for (std::uint64_t k = 0; k < pixel_bytes; ++k) {
      value |= static_cast<std::uint32_t>(data[i * pixel_bytes + k]) << (8 * k);
    }
    std::uint8_t* p = out.rgba.data() + i * 4;
    p[0] = masked(value, r_mask);
    // Luminance has one channel, read through the red mask and repeated to give grey.
    p[1] = luminance ? p[0] : masked(value, g_mask);
    p[2] = luminance ? p[0] : masked(value, b_mask);
    p[3] = a_mask != 0 ? masked(value, a_mask) : 255;
  }
  return out;
}

// Decodes a stream in which each operation depends on the previous pixel `px` and on `seen`, a
// table of 64 earlier colours. Both starting values belong to the format; changing them would
// alter the decoded image.
Result<Pixels> read_qoi(Bytes bytes) {
  if (bytes.size() < 14 || !starts_with(bytes, "qoif")) return error("not a QOI image");
  const std::uint32_t width = be32(bytes, 4);
  const std::uint32_t height = be32(bytes, 8);
  const std::uint32_t channels = bytes[12];
  if (channels != 3 && channels != 4) return error("QOI channel count is invalid");
  BV_ASSIGN_OR_RETURN(Pixels out, blank(width, height));
  std::array<std::array<std::uint8_t, 4>, 64> seen{};
  std::array<std::uint8_t, 4> px = {0, 0, 0, 255};
  std::size_t at = 14;
  std::uint32_t run = 0;
  const auto need = [&](std::size_t n) { return at + n <= bytes.size(); };
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    if (run > 0) {
      --run;
    } else {
      if (!need(1)) return error("QOI data is truncated");
      const std::uint8_t op = bytes[at++];
      // The two full-byte codes must be tested before the two-bit tags, because their top bits are
      // also those of a run.
      if (op == 0xFE) {
        if (!need(3)) return error("QOI data is truncated");
        px[0] = bytes[at], px[1] = bytes[at + 1], px[2] = bytes[at + 2];
        at += 3;
      } else if (op == 0xFF) {
        if (!need(4)) return error("QOI data is truncated");
        px = {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
        at += 4;
      } else if ((op >> 6) == 0) {
        px = seen[op & 63];
      } else if ((op >> 6) == 1) {
        // Differences are stored with 2 added, covering -2 to 1. The cast wraps modulo 256, so 0
        // minus 1 becomes 255 as the format requires.
        px[0] = static_cast<std::uint8_t>(px[0] + ((op >> 4) & 3) - 2);
        px[1] = static_cast<std::uint8_t>(px[1] + ((op >> 2) & 3) - 2);
        px[2] = static_cast<std::uint8_t>(px[2] + (op & 3) - 2);
      } else if ((op >> 6) == 2) {
        if (!need(1)) return error("QOI data is truncated");
        const int dg = (op & 63) - 32;
        const std::uint8_t next = bytes[at++];
        // Red and blue are stored relative to the green change. Bytes 0xA2 0x97 give dg = 34 - 32
        // = 2, red 2 - 8 + 9 = 3 and blue 2 - 8 + 7 = 1.
        px[0] = static_cast<std::uint8_t>(px[0] + dg - 8 + ((next >> 4) & 15));
        px[1] = static_cast<std::uint8_t>(px[1] + dg);
        px[2] = static_cast<std::uint8_t>(px[2] + dg - 8 + (next & 15));
      } else {
        // The stored length is one less than the run: a value of 5 writes this pixel now and 5
        // more in later rounds.
        run = op & 63;
      }
      seen[(px[0] * 3u + px[1] * 5u + px[2] * 7u + px[3] * 11u) % 64] = px;
    }
    std::memcpy(out.rgba.data() + i, px.data(), 4);
  }
  return out;
}

Result<Pixels> read_farbfeld(Bytes bytes) {
  if (bytes.size() < 16 || !starts_with(bytes, "farbfeld")) return error("not a farbfeld image");
  const std::uint32_t width = be32(bytes, 8);
  const std::uint32_t height = be32(bytes, 12);
  BV_ASSIGN_OR_RETURN(Pixels out, blank(width, height));
  // Each output byte comes from two input bytes, after a 16-byte header.
  if (out.rgba.size() * 2 > bytes.size() - 16) return error("farbfeld data is truncated");
  for (std::size_t i = 0; i < out.rgba.size(); ++i) {
    const std::uint32_t value = (std::uint32_t{bytes[16 + 2 * i]} << 8) | bytes[17 + 2 * i];
    // Adding half the divisor rounds to nearest: 128 becomes 0 and 129 becomes 1. The largest sum,
    // 16,744,192, fits in 32 bits.
    out.rgba[i] = static_cast<std::uint8_t>((value * 255 + 32'767) / 65'535);
  }
  return out;
}

}  // namespace meeting_pi::documents
