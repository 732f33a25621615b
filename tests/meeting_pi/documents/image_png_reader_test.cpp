// Our own PNG reader against libpng's simplified reader, which it stands in
// for: every filter type at every pixel size, palettes, transparent colour
// keys, split image data, and damaged or unusual files, which it must leave to
// libpng. Whatever reads the file, the PNG decoding must give libpng's pixels
// or fail where libpng fails.
#include "meeting_pi/documents/image_png_reader.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <optional>
#include <string>

#include "fixtures.h"
#include "meeting_pi/documents/image_decode.h"

namespace {

namespace docs = meeting_pi::documents;

// The CRC-32 that PNG chunks use, worked bit by bit: the register starts at all ones and is
// inverted at the end.
std::uint32_t png_test_crc(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffU;
  for (const char c : bytes) {
    // Through uint8_t first, because a negative char would be sign-extended and would also flip
    // the upper 24 bits.
    crc ^= static_cast<std::uint8_t>(c);
    // 0U - (crc & 1U) is all ones when the lowest bit is set and zero when it is clear, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1U) ^ (0xedb88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

std::string png_test_be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24U), static_cast<char>(v >> 16U), static_cast<char>(v >> 8U),
          static_cast<char>(v)};
}

// The length counts the data alone, while the CRC covers type and data. A chunk is therefore 12
// bytes longer than its data, and the checksum test relies on this when it finds its offsets.
std::string png_test_chunk(const std::string& type, const std::string& data) {
  return png_test_be32(static_cast<std::uint32_t>(data.size())) + type + data +
         png_test_be32(png_test_crc(type + data));
}

// A zlib stream of stored (uncompressed) blocks, so a test controls every
// byte of the filtered rows.
std::string png_test_zlib(const std::string& raw) {
  // The two header bytes read as one number, 0x7801 = 30721 = 31 * 991; zlib requires a multiple
  // of 31.
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // The body runs at least once, so empty rows still give one final block of length zero and the
  // stream stays well formed.
  do {
    // A stored block keeps its length in 16 bits, hence at most 65535 bytes a block.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    // The length goes low byte first, then its complement the same way, unlike the big-endian
    // numbers of PNG itself.
    out += static_cast<char>(n & 0xffU);
    out += static_cast<char>(n >> 8U);
    out += static_cast<char>(~n & 0xffU);
    out += static_cast<char>((~n >> 8U) & 0xffU);
    out += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  // Adler-32 over the unpacked bytes, not over the blocks. It follows the last block in big-endian
  // order, with b in the upper half.
  std::uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  return out + png_test_be32((b << 16U) | a);
}

// The defaults describe a 2 x 2 RGB picture with 8 bits a sample, so a case names just what it
// changes. Nothing checks that the rows fit the header, which lets a case make them disagree.
struct PngParts {
  std::uint32_t width = 2, height = 2;
  int colour = 2;
  int depth = 8;
  int interlace = 0;
  std::string before_data;  // chunks between the header and the image data
  std::string rows;         // filtered rows, each with its filter byte
  int pieces = 1;           // image data chunks the stream is cut into
  bool zero_length_piece = false;
  std::string after_data = png_test_chunk("IEND", "");
};

std::string png_test_file(const PngParts& p) {
  std::string ihdr = png_test_be32(p.width) + png_test_be32(p.height);
  // The two zeros are the compression and filter methods, the only values PNG defines for them.
  ihdr += {static_cast<char>(p.depth), static_cast<char>(p.colour), 0, 0,
           static_cast<char>(p.interlace)};
  std::string out = "\x89PNG\r\n\x1a\n" + png_test_chunk("IHDR", ihdr) + p.before_data;
  const std::string stream = png_test_zlib(p.rows);
  // The added 1 keeps the step above zero and the count within p.pieces. The 14 bytes of two RGB
  // rows make a 25-byte stream: 3 pieces give 25 / 3 + 1 = 9, so chunks of 9, 9 and 7 bytes.
  const std::size_t piece = stream.size() / static_cast<std::size_t>(p.pieces) + 1;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    out += png_test_chunk("IDAT", stream.substr(at, piece));
    if (p.zero_length_piece) out += png_test_chunk("IDAT", "");
  }
  return out + p.after_data;
}

// The view only points into the string, so the string must outlive it.
docs::Bytes png_test_view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The PNG decoding (our reader first) gives what libpng alone gives.
void expect_libpng_result(const std::string& file) {
  const auto ours = docs::decode_image(png_test_view(file), docs::ImageFormat::png);
  const auto theirs = docs::decode_png_with_libpng(png_test_view(file));
  // When the two disagree, exactly one has failed, and the message takes the error from that one.
  ASSERT_EQ(ours.has_value(), theirs.has_value()) << (theirs ? ours.error() : theirs.error());
  // Both failed, which counts as agreement; their error texts are not compared.
  if (!ours) return;
  EXPECT_EQ(ours->width, theirs->width);
  EXPECT_EQ(ours->height, theirs->height);
  EXPECT_EQ(ours->rgba, theirs->rgba);
}

// Appends, so the file comes out whole however many calls the writer makes.
void png_test_append(std::vector<std::uint8_t>* out, void* data, int size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

TEST(DocumentsPngReader, every_filter_at_every_pixel_size_matches_libpng) {
  // A picture with edges, gradients and noise, so every predictor is used
  // with large and small differences, written by stb with one filter forced
  // (or chosen per row).
  constexpr int w = 37, h = 23;
  // The forced filter is a global of stb, so it is put back at the end for whatever else writes
  // PNGs in this process.
  const int saved_filter = stbi_write_force_png_filter;
  for (int channels = 1; channels <= 4; ++channels) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(w * h * channels));
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < picture.size(); ++i) {
      // The fixed seed gives the same picture on every run. The noise takes bits from 16 up
      // because the low bits of such a generator repeat after a short period.
      seed = seed * 1103515245U + 12345U;
      const std::size_t x = (i / static_cast<std::size_t>(channels)) % w;
      // Columns 0 to 11 are noise, the rest a ramp with small ripples; the sudden change at column
      // 12 is the edge.
      picture[i] = static_cast<std::uint8_t>(x < 12 ? (seed >> 16U) : x * 7 + i % 5);
    }
    // -1 lets stb choose a filter for each row; 0 to 4 force none, sub, up, average and Paeth.
    for (int filter = -1; filter <= 4; ++filter) {
      SCOPED_TRACE("channels " + std::to_string(channels) + ", filter " + std::to_string(filter));
      stbi_write_force_png_filter = filter;
      std::vector<std::uint8_t> file;
      stbi_write_png_to_func(
          [](void* context, void* data, int size) {
            png_test_append(static_cast<std::vector<std::uint8_t>*>(context), data, size);
          },
          &file, w, h, channels, picture.data(), w * channels);
      const std::string bytes(file.begin(), file.end());
      // Without this check the comparison below could pass with our reader refusing the file, as
      // libpng would then be compared with itself.
      EXPECT_TRUE(docs::read_png_quick(png_test_view(bytes)).has_value());
      expect_libpng_result(bytes);
    }
  }
  stbi_write_force_png_filter = saved_filter;
}

TEST(DocumentsPngReader, pillows_pictures_match_libpng) {
  // RGBA, RGB, an adaptive palette, one bit per pixel (left to libpng), and
  // half-transparent pixels.
  for (const char* name :
       {"small.png", "icon_rgb.png", "icon_palette.png", "icon_mono.png", "alpha.png"}) {
    SCOPED_TRACE(name);
    expect_libpng_result(test_support::read_file(document_fixtures::file(name)));
  }
}

TEST(DocumentsPngReader, unusual_and_damaged_files_are_left_to_libpng) {
  // Rows of a 2 x 2 picture: RGB unfiltered, then "up".
  const std::string rgb_rows =
      std::string("\0\x10\x20\x30\x40\x50\x60", 7) + std::string("\2\x01\x02\x03\xff\xfe\xfd", 7);
  // The indices 0, 1 and 2, 3, one byte each. The explicit lengths here and below keep the zero
  // bytes, at which a plain literal would end.
  const std::string palette_rows = std::string("\0\x00\x01\0\x02\x03", 6);
  // Four entries: red, green, blue and 0x102030, so 3 is the highest valid index.
  const std::string palette =
      png_test_chunk("PLTE", std::string("\xff\0\0\0\xff\0\0\0\xff\x10\x20\x30", 12));
  struct Case {
    std::string name;
    PngParts parts;
    bool ours;  // our reader decodes it (else libpng)
  };
  std::vector<Case> cases;
  cases.push_back({"plain", {.rows = rgb_rows}, true});
  cases.push_back(
      {"data in pieces", {.rows = rgb_rows, .pieces = 3, .zero_length_piece = true}, true});
  // tRNS covers the first two entries, with alpha 128 and 0; the others stay opaque. The second
  // row uses "sub", so its bytes 2, 1 mean the indices 2 and 2 + 1 = 3.
  cases.push_back({"palette with alpha",
                   {.colour = 3,
                    .before_data = palette + png_test_chunk("tRNS", std::string("\x80\0", 2)),
                    .rows = std::string("\0\x00\x01\1\x02\x01", 6)},
                   true});
  cases.push_back(
      {"palette index past the palette",
       {.colour = 3, .before_data = palette, .rows = std::string("\0\x00\x04\0\x02\x03", 6)},
       false});
  cases.push_back({"palette missing", {.colour = 3, .rows = palette_rows}, false});
  // The key holds 16-bit values, 0x0010, 0x0020, 0x0030, which match the first pixel only; that
  // one becomes transparent.
  cases.push_back({"rgb colour key",
                   {.before_data = png_test_chunk("tRNS", std::string("\0\x10\0\x20\0\x30", 6)),
                    .rows = rgb_rows},
                   true});
  // The key is 0x0100 = 256, which no 8-bit sample can equal. A reader that kept just its low byte
  // would look for 0 instead.
  cases.push_back({"grey key above 8 bits",
                   {.colour = 0,
                    .before_data = png_test_chunk("tRNS", std::string("\1\0", 2)),
                    .rows = std::string("\0\x01\x02\0\x03\x04", 6)},
                   false});
  // In the first row Paeth falls back to the left pixel, giving 10 20 40 60 (hex). In the second
  // it picks the pixel above each time, giving 11 22 43 64.
  cases.push_back({"grey with alpha, paeth",
                   {.colour = 4, .rows = std::string("\4\x10\x20\x30\x40\4\x01\x02\x03\x04", 10)},
                   true});
  // gAMA stores gamma times 100000, so 45455 is about 1 / 2.2 and needs no conversion, whereas the
  // 100000 of the next case is linear light.
  cases.push_back({"sRGB gamma",
                   {.before_data = png_test_chunk("gAMA", png_test_be32(45455)), .rows = rgb_rows},
                   true});
  cases.push_back({"linear gamma",
                   {.before_data = png_test_chunk("gAMA", png_test_be32(100000)), .rows = rgb_rows},
                   false});
  cases.push_back({"palette twice",
                   {.colour = 3, .before_data = palette + palette, .rows = palette_rows},
                   false});
  cases.push_back({"gamma twice",
                   {.before_data = png_test_chunk("gAMA", png_test_be32(45455)) +
                                   png_test_chunk("gAMA", png_test_be32(45455)),
                    .rows = rgb_rows},
                   false});
  // The case of the first letter decides: lower case marks a chunk a reader may skip, upper case
  // one it must understand.
  cases.push_back({"unknown ancillary chunk",
                   {.before_data = png_test_chunk("abCd", "x"), .rows = rgb_rows},
                   true});
  cases.push_back({"unknown critical chunk",
                   {.before_data = png_test_chunk("ABCD", "x"), .rows = rgb_rows},
                   false});
  cases.push_back({"filter type 5", {.rows = "\5" + rgb_rows.substr(1)}, false});
  // The checksums are made from the shortened rows and are right, so only the amount of data can
  // give this file away, as in the next case.
  cases.push_back({"a row short", {.rows = rgb_rows.substr(0, 7)}, false});
  cases.push_back({"a row too many", {.rows = rgb_rows + rgb_rows.substr(0, 7)}, false});
  cases.push_back({"no end chunk", {.rows = rgb_rows, .after_data = ""}, false});
  cases.push_back({"interlaced", {.interlace = 1, .rows = rgb_rows}, false});
  cases.push_back({"two bits per sample",
                   {.colour = 0, .depth = 2, .rows = std::string("\0\x10\0\x20", 4)},
                   false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = png_test_file(c.parts);
    // Checked in both directions: a reader that starts to accept one of the files marked false
    // fails here too, even if its pixels are right.
    EXPECT_EQ(docs::read_png_quick(png_test_view(file)).has_value(), c.ours);
    expect_libpng_result(file);
  }
}

TEST(DocumentsPngReader, large_pictures_are_inflated_beside_the_unfiltering) {
  // Over 1 MiB of filtered rows, so the inflating runs on a thread of its own:
  // 640 x 600 RGB, the filter types taking turns row by row.
  constexpr std::uint32_t w = 640, h = 600;
  std::string rows;
  std::uint32_t seed = 99;
  for (std::uint32_t y = 0; y < h; ++y) {
    // The bytes are not really filtered, only labelled with types 0 to 4; any byte is a valid
    // difference, so each row still decodes to something definite.
    rows += static_cast<char>(y % 5);
    for (std::uint32_t i = 0; i < w * 3; ++i) {
      seed = seed * 1103515245U + 12345U;
      rows += static_cast<char>(i % 97 < 40 ? (seed >> 16U) : i / 7);
    }
  }
  // 1921 bytes with the filter byte, so 600 rows make 1,152,600 bytes. One row less is still above
  // 1 MiB (1,048,576).
  const std::size_t stride = w * 3 + 1;
  struct Case {
    std::string name;
    std::string rows;
    bool ours;
  };
  // The bad filter type replaces the first byte of row 300, so 300 good rows come before it and
  // the failure is met in the middle of the work.
  const std::vector<Case> cases = {
      {"whole", rows, true},
      {"a row short", rows.substr(0, rows.size() - stride), false},
      {"a row too many", rows + rows.substr(0, stride), false},
      {"filter type 7 half way",
       rows.substr(0, stride * 300) + '\7' + rows.substr(stride * 300 + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seven chunks of up to 164,671 bytes, while a stored block takes up to 65,540, so chunk
    // borders also fall inside blocks.
    const std::string file = png_test_file({.width = w, .height = h, .rows = c.rows, .pieces = 7});
    EXPECT_EQ(docs::read_png_quick(png_test_view(file)).has_value(), c.ours);
    expect_libpng_result(file);
  }
}

TEST(DocumentsPngReader, checksums_are_checked) {
  const std::string rows =
      std::string("\0\x10\x20\x30\x40\x50\x60", 7) + std::string("\1\x01\x02\x03\xff\xfe\xfd", 7);
  const std::string good = png_test_file({.rows = rows});
  ASSERT_TRUE(docs::read_png_quick(png_test_view(good)));
  // A wrong chunk CRC (the header's last byte) and a wrong Adler-32 (the
  // stream's last byte, with the chunk's CRC made right again).
  std::string bad_crc = good;
  // Signature 8, length and type 8, header data 13, then the fourth CRC byte: index 32.
  bad_crc[8 + 8 + 13 + 3] ^= 1;
  std::string bad_adler = good;
  // The end chunk is empty and takes 12 bytes; the 4 before it are the CRC of the image data. This
  // holds because the file has a single IDAT chunk with nothing after it but IEND.
  const std::size_t iend = good.size() - 12;
  const std::size_t idat_crc = iend - 4;
  bad_adler[idat_crc - 1] ^= 1;
  // The header chunk takes 25 bytes after the signature, so the length of the image data lies at
  // 33 to 36 and its type at 37.
  const std::uint32_t idat_size = static_cast<std::uint32_t>(
      (std::uint8_t(good[8 + 25]) << 24U) | (std::uint8_t(good[8 + 26]) << 16U) |
      (std::uint8_t(good[8 + 27]) << 8U) | std::uint8_t(good[8 + 28]));
  const std::size_t idat_type = 8 + 25 + 4;
  bad_adler.replace(idat_crc, 4,
                    png_test_be32(png_test_crc(bad_adler.substr(idat_type, idat_size + 4))));
  for (const std::string* file : {&bad_crc, &bad_adler}) {
    EXPECT_FALSE(docs::read_png_quick(png_test_view(*file)));
    // Leaving the file to libpng must not rescue it: the whole decoding has to fail as well.
    EXPECT_FALSE(docs::decode_image(png_test_view(*file), docs::ImageFormat::png));
  }
}

}  // namespace
