// Images made by Pillow (and by small encoders for QOI and farbfeld) in every
// format the worker may send: decoded pixels, the format found from the
// content, sizes refused from the header before any decoding, the resize and
// JPEG steps, and the white background.
#include "meeting_pi/documents/image.h"

#include <ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include "core/encoding.h"
#include "fixtures.h"
#include "meeting_pi/documents/documents.h"
#include "meeting_pi/documents/image_decode.h"

namespace {

namespace docs = meeting_pi::documents;
using nlohmann::json;

// One text for two causes: convert gives it for content that is no image as well as for a picture
// beyond the size limits.
constexpr std::string_view undecodable_text =
    "this image cannot be read (too large, or a format that needs converting to PNG or JPEG)";

// On failure this records the error and returns an empty picture of width 0. Callers therefore
// assert the size before they read pixels.
docs::Pixels decode_file(const std::string& name) {
  const std::string bytes = test_support::read_file(document_fixtures::file(name));
  const docs::Bytes view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // The extension is only a hint beside the content. "small.png.renamed" gives "renamed", which
  // names no format, so the content must decide.
  std::string extension = std::filesystem::path(name).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  const auto format = docs::guess_image_format(view, extension);
  EXPECT_TRUE(format.has_value()) << name;
  if (!format) return {};
  auto pixels = docs::decode_image(view, *format);
  EXPECT_TRUE(pixels) << name << ": " << (pixels ? "" : pixels.error());
  return pixels ? *pixels : docs::Pixels{};
}

// There is no bounds check, so x and y must lie inside the picture. In a 6-pixel-wide one, (2, 1)
// starts at byte (1 * 6 + 2) * 4 = 32. The values are ints so that they print as numbers and can
// be subtracted.
std::array<int, 4> pixel(const docs::Pixels& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(DocumentsImageDecode, every_format_gives_the_pictures_pixels) {
  // The 6 x 4 gradient: red grows to the right, green downwards, blue 60,
  // alpha 200 where the format keeps alpha.
  struct Case {
    std::string name;
    int tolerance;  // lossy or palette formats
    bool alpha;
  };
  // Two icons are listed because an icon can hold either a PNG or a plain bitmap. Where the alpha
  // flag is false, the loop below makes no check on alpha.
  const std::vector<Case> cases = {
      {"small.png", 0, true},         {"small.webp", 0, true},    {"small.tiff", 0, true},
      {"small.tga", 0, true},         {"small.ico", 0, true},     {"small.dds", 0, true},
      {"small.qoi", 0, true},         {"small.ff", 0, true},      {"small.bmp", 0, true},
      {"small.ppm", 0, false},        {"small.jpg", 12, false},   {"small.gif", 40, false},
      {"small.png.renamed", 0, true}, {"small_bmp.ico", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const docs::Pixels image = decode_file(c.name);
    ASSERT_EQ(image.width, 6u);
    ASSERT_EQ(image.height, 4u);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 6; ++x) {
        const std::array<int, 4> got = pixel(image, x, y);
        // Red takes the steps 0, 51, 102, 153, 204, 255 and green 0, 85, 170, 255, both without a
        // remainder, so a lossless format can be held to a tolerance of 0.
        const std::array<int, 3> want = {static_cast<int>(x * 255 / 5),
                                         static_cast<int>(y * 255 / 3), 60};
        for (std::size_t k = 0; k < 3; ++k)
          EXPECT_NEAR(got[k], want[k], c.tolerance) << x << "," << y;
        if (c.alpha) {
          EXPECT_EQ(got[3], 200);
        }
      }
    }
  }
}

TEST(DocumentsImageDecode, icon_bitmaps_of_every_depth_match_the_same_picture_as_png) {
  for (const std::string name : {"rgb", "palette", "mono"}) {
    SCOPED_TRACE(name);
    const docs::Pixels icon = decode_file("icon_" + name + ".ico");
    const docs::Pixels png = decode_file("icon_" + name + ".png");
    ASSERT_EQ(icon.width, 6u);
    ASSERT_EQ(icon.height, 4u);
    // Equal vectors also mean equal pixel counts, so the PNG's size needs no check of its own.
    EXPECT_EQ(icon.rgba, png.rgba);
  }
}

TEST(DocumentsImageDecode, sixteen_bit_png_keeps_the_high_byte_of_each_value) {
  const docs::Pixels deep = decode_file("deep.png");
  ASSERT_EQ(deep.width, 2u);
  // The high byte is kept without rounding: 0x12FF would give 0x12, where scaling 65535 to 255
  // with rounding would give 0x13.
  EXPECT_EQ(pixel(deep, 0, 0), (std::array<int, 4>{0x12, 0x12, 0x12, 255}));
  EXPECT_EQ(pixel(deep, 1, 0), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(DocumentsImageDecode, qoi_runs_indices_and_small_steps_match_the_png) {
  const docs::Pixels qoi = decode_file("steps.qoi");
  const docs::Pixels png = decode_file("steps.png");
  ASSERT_EQ(qoi.width, 16u);
  // The PNG holds the same picture, so an error in one QOI step shows up here and in the later
  // pixels that build on it.
  EXPECT_EQ(qoi.rgba, png.rgba);
}

TEST(DocumentsImageDecode, dds_block_formats_give_their_four_colours) {
  // One 4 x 4 block: red and blue ends, indices 0, 1, 2, 3 across each row.
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // Builds the 128 bytes before the block data: 4 for the magic and the 124 that the header states
  // as its own size.
  const auto surface = [&](std::string_view fourcc) {
    std::string head = "DDS " + le32(124) + le32(0x1007) + le32(4) + le32(4) + le32(8) +
                       std::string(52, '\0') + le32(32) + le32(4) + std::string(fourcc) +
                       std::string(40, '\0');
    return head;
  };
  // The ends are 16-bit colours, low byte first: 0xF800 is red and 0x001F blue. As the first is
  // the larger, BC1 uses four colours rather than three and a transparent one. 0xE4 is 11 10 01 00
  // in binary and is read from the low end, so each row has the indices 0, 1, 2, 3.
  const std::string colours = std::string{'\x00', '\xF8', '\x1F', '\x00'} + le32(0xE4E4E4E4);
  const std::string bc1 = surface("DXT1") + colours;
  // BC3: the alpha ends 255 and 0, every index 1 (alpha 0).
  const std::string bc3 = surface("DXT5") + std::string{'\xFF', '\x00'} +
                          std::string{'\x49', '\x92', '\x24', '\x49', '\x92', '\x24'} + colours;
  // Indices 2 and 3 lie a third and two thirds of the way from red to blue: 255 * 2 / 3 = 170 and
  // 255 / 3 = 85.
  const std::array<std::array<int, 3>, 4> expected = {
      {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}}};
  // Both surfaces share the colour block, and the same colours are expected at alpha 0: decoding
  // must neither clear nor scale the colour of a fully transparent pixel.
  for (const auto& [bytes, alpha] : {std::pair{bc1, 255}, std::pair{bc3, 0}}) {
    const docs::Bytes view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto image = docs::decode_image(view, docs::ImageFormat::dds);
    ASSERT_TRUE(image) << image.error();
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        const std::array<int, 4> got = pixel(*image, x, y);
        EXPECT_EQ((std::array<int, 4>{expected[x][0], expected[x][1], expected[x][2], alpha}), got)
            << x << "," << y;
      }
    }
  }
}

// An OpenEXR file of one row written by the library itself.
std::string exr_row(const std::vector<Imf::Rgba>& row, const test_support::TempDir& dir) {
  // The name is the same on each call, so a second row in the same folder replaces the first.
  const std::filesystem::path path = dir.file("row.exr");
  {
    // The inner block matters: the file is completed and closed when this object is destroyed,
    // which has to happen before the bytes are read back.
    Imf::RgbaOutputFile file(path.c_str(), static_cast<int>(row.size()), 1, Imf::WRITE_RGBA);
    file.setFrameBuffer(row.data(), 1, row.size());
    file.writePixels(1);
  }
  return test_support::read_file(path);
}

TEST(DocumentsImageDecode, openexr_light_is_clamped_and_gamma_corrected) {
  test_support::TempDir dir("bv-pi-exr");
  // The 2 and the -1 lie outside the range that can be shown and must end as 255 and 0 instead of
  // wrapping round.
  const std::string bytes = exr_row({Imf::Rgba(0, 0.5f, 1, 1), Imf::Rgba(2, -1, 0.25f, 0.5f)}, dir);
  const docs::Bytes view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // With an empty extension, the content alone must identify the format.
  ASSERT_EQ(docs::guess_image_format(view, ""), docs::ImageFormat::exr);
  const auto image = docs::decode_image(view, docs::ImageFormat::exr);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 2u);
  // 0.5 shows as 0.5^(1/2.2) = 0.73; alpha stays linear.
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<int, 4>{0, 186, 255, 255}));
  // 0.25^(1/2.2) = 0.53, times 255 is 136. Alpha skips the curve: 0.5 * 255 = 127.5, rounded to
  // 128.
  EXPECT_EQ(pixel(*image, 1, 0), (std::array<int, 4>{255, 0, 136, 128}));
  // One pixel above the limit, in a file that is otherwise valid.
  const std::string wide = exr_row(std::vector<Imf::Rgba>(20'001, Imf::Rgba(1, 1, 1, 1)), dir);
  const docs::Bytes wide_view(reinterpret_cast<const std::uint8_t*>(wide.data()), wide.size());
  EXPECT_EQ(docs::decode_image(wide_view, docs::ImageFormat::exr),
            error("the image is larger than 20000 pixels on a side"));
}

TEST(DocumentsImageDecode, radiance_light_is_clamped_and_gamma_corrected) {
  const docs::Pixels image = decode_file("light.hdr");
  ASSERT_EQ(image.width, 2u);
  const std::array<int, 4> first = pixel(image, 0, 0);
  // 186 and 136 are what 0.5 and 0.25 give in the OpenEXR test, so both light formats share one
  // curve. Radiance has no alpha, hence 255.
  const std::array<int, 4> expected = {255, 186, 136, 255};
  // One step of tolerance, as Radiance keeps only 8 bits a channel with a shared exponent.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(first[k], expected[k], 1) << k;
  EXPECT_EQ(pixel(image, 1, 0), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(DocumentsImageDecode, the_header_size_is_refused_before_decoding) {
  // Pillow's files wider or taller than 20,000 pixels, and made-up headers
  // that claim sizes whose pixels the file does not even hold.
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // Only the 128-byte header is built, so a decoder that went on to the pixels would find none.
  std::string dds =
      "DDS " + le32(124) + le32(0) + le32(10'000) + le32(10'000) + std::string(56, '\0');
  // The pixel layout: 32 bits each, with red, green and blue in the three low bytes. At 10,000 x
  // 10,000 that comes to 400,000,000 bytes, while each side is well within 20,000.
  dds += le32(32) + le32(0x40) + le32(0) + le32(32) + le32(0xFF) + le32(0xFF00) + le32(0xFF0000) +
         le32(0) + std::string(20, '\0');
  // The RIFF size of 22 counts "WEBP", the chunk's name, its length and its 10 bytes of content.
  std::string webp = "RIFF" + le32(22) + "WEBPVP8X" + le32(10) + le32(0);
  // WebP stores each side less one in three bytes, low byte first: 0x003F3F = 16,191 stands for
  // 16,192. Four bytes a pixel make that over 1,000,000,000 bytes.
  webp += std::string{'\x3F', '\x3F', '\0', '\x3F', '\x3F', '\0'};  // 16,192 x 16,192
  struct Case {
    std::string name;
    std::string bytes;
    docs::ImageFormat format;
    std::string error;
  };
  // Two separate limits with a text each. A picture of 20,001 x 1 needs little memory, so only the
  // side rule can refuse it; 9,000 x 9,000 passes the side rule but needs at least 324,000,000
  // bytes.
  const std::string side = "the image is larger than 20000 pixels on a side";
  const std::string memory = "the image needs more than 320000000 bytes to decode";
  const std::vector<Case> cases = {
      {"wide.png", test_support::read_file(document_fixtures::file("wide.png")),
       docs::ImageFormat::png, side},
      {"wide.jpg", test_support::read_file(document_fixtures::file("wide.jpg")),
       docs::ImageFormat::jpeg, side},
      {"wide.gif", test_support::read_file(document_fixtures::file("wide.gif")),
       docs::ImageFormat::gif, side},
      {"tall.bmp", test_support::read_file(document_fixtures::file("tall.bmp")),
       docs::ImageFormat::bmp, side},
      {"wide.tiff", test_support::read_file(document_fixtures::file("wide.tiff")),
       docs::ImageFormat::tiff, side},
      {"qoi", "qoif" + be32(20'001) + be32(1) + std::string("\4\0", 2), docs::ImageFormat::qoi,
       side},
      {"qoi", "qoif" + be32(10'000) + be32(10'000) + std::string("\4\0", 2), docs::ImageFormat::qoi,
       memory},
      {"farbfeld", "farbfeld" + be32(1) + be32(20'001), docs::ImageFormat::farbfeld, side},
      {"farbfeld", "farbfeld" + be32(9'000) + be32(9'000), docs::ImageFormat::farbfeld, memory},
      {"dds", dds, docs::ImageFormat::dds, memory},
      {"webp", webp, docs::ImageFormat::webp, memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const docs::Bytes view(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    // The exact text matters: a decoder that reached the missing pixels first would fail too, but
    // with another error.
    EXPECT_EQ(docs::decode_image(view, c.format), error(c.error));
  }
}

TEST(DocumentsImageDecode, broken_files_fail_without_reading_past_their_bytes) {
  struct Case {
    std::string bytes;
    docs::ImageFormat format;
  };
  // A complete 14-byte header for a 2 x 2 picture. The brace lists keep their zero bytes.
  const std::string qoi_head = std::string("qoif") + std::string{0, 0, 0, 2} +
                               std::string{0, 0, 0, 2} + std::string("\4\0", 2);
  // Most of these stop right after the signature or header. The icon entry filled with 0xFF claims
  // a size and an offset of 0xFFFFFFFF, whose sum overflows 32 bits. In the second QOI case 0xFE
  // announces three colour bytes and two follow; the farbfeld picture needs 32 bytes and has 5.
  const std::vector<Case> cases = {
      {"", docs::ImageFormat::png},
      {"\x89PNG\r\n\x1a\n", docs::ImageFormat::png},
      {"\xFF\xD8\xFF", docs::ImageFormat::jpeg},
      {"RIFF\0\0\0\0WEBP", docs::ImageFormat::webp},
      {"II*\0", docs::ImageFormat::tiff},
      {"\x76\x2F\x31\x01", docs::ImageFormat::exr},
      {std::string("\0\0\1\0\1\0", 6), docs::ImageFormat::ico},
      {std::string("\0\0\1\0\1\0", 6) + std::string(16, '\xFF'), docs::ImageFormat::ico},
      {"DDS ", docs::ImageFormat::dds},
      {qoi_head, docs::ImageFormat::qoi},
      {qoi_head + "\xFE\1\2", docs::ImageFormat::qoi},
      {"farbfeld" + std::string{0, 0, 0, 2, 0, 0, 0, 2} + "short", docs::ImageFormat::farbfeld},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const docs::Bytes view(reinterpret_cast<const std::uint8_t*>(cases[i].bytes.data()),
                           cases[i].bytes.size());
    // Only the failure is required; the error text is left open.
    EXPECT_FALSE(docs::decode_image(view, cases[i].format));
  }
}

TEST(DocumentsImage, transparency_is_laid_over_white_with_rounding_down) {
  // Each channel becomes (c * a + (255 - a) * 255) / 255. Black at alpha 128 gives 127, and the 10
  // at alpha 1 gives 64780 / 255 = 254.04, so 254.
  const docs::Pixels pixels{.width = 4,
                            .height = 1,
                            .rgba = {0, 0, 0, 0, 0, 0, 0, 128, 200, 100, 50, 255, 255, 0, 10, 1}};
  EXPECT_EQ(docs::over_white(pixels),
            (std::vector<std::uint8_t>{255, 255, 255, 127, 127, 127, 200, 100, 50, 255, 254, 254}));
}

// One row for each alpha and one column for each colour, so the 65,536 pairs are tested in one
// picture, which leaves no room for a fast division that is wrong for a few values.
TEST(DocumentsImage, over_white_rounds_down_for_every_colour_and_alpha) {
  docs::Pixels all{.width = 256, .height = 256, .rgba = {}};
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const auto v = static_cast<std::uint8_t>(c);
      // The second channel runs the other way, so a mix-up between it and its neighbours would
      // show.
      all.rgba.insert(all.rgba.end(),
                      {v, static_cast<std::uint8_t>(255 - c), v, static_cast<std::uint8_t>(a)});
    }
  }
  const std::vector<std::uint8_t> rgb = docs::over_white(all);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const std::size_t at = static_cast<std::size_t>(a * 256 + c) * 3;
      // Plain integer division is the reference. For colour 200 at alpha 10 it gives 64475 / 255 =
      // 252.84, so 252, where rounding to nearest would give 253.
      const int shown = (c * a + (255 - a) * 255) / 255;
      const int shown_inverse = ((255 - c) * a + (255 - a) * 255) / 255;
      ASSERT_EQ(rgb[at], shown) << c << " " << a;
      ASSERT_EQ(rgb[at + 1], shown_inverse) << c << " " << a;
      ASSERT_EQ(rgb[at + 2], shown) << c << " " << a;
    }
  }
}

TEST(DocumentsImage, opaque_pictures_are_encoded_as_if_laid_over_white) {
  // 1,500 pixels: more than one block of the opacity scan. The JPEG of the
  // picture as it is must be the JPEG of its white-backed RGB, opaque or not.
  docs::Pixels picture{.width = 50, .height = 30, .rgba = {}};
  // The casts let the values wrap, so the three channels change at different rates and the JPEG
  // has some detail to lose.
  for (std::uint32_t i = 0; i < picture.width * picture.height; ++i) {
    picture.rgba.insert(picture.rgba.end(),
                        {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i / 3),
                         static_cast<std::uint8_t>(255 - i % 256), 255});
  }
  struct Case {
    std::size_t pixel;  // the one not fully opaque, or none
    bool opaque;
  };
  // The first pixel catches a scan that starts late, and the last one a scan that drops the
  // incomplete block at the end.
  for (const Case c : {Case{SIZE_MAX, true}, Case{0, false}, Case{1'499, false}}) {
    SCOPED_TRACE(c.pixel);
    docs::Pixels image = picture;
    // 254 is the smallest step away from opaque, so a scan that looks only for strongly
    // transparent pixels would miss it.
    if (c.pixel != SIZE_MAX) image.rgba[c.pixel * 4 + 3] = 254;
    EXPECT_EQ(docs::is_opaque(image), c.opaque);
    const auto direct = docs::encode_over_white(image, 85);
    // The long way round: the white background is applied first and plain RGB encoded at the same
    // quality. Comparing the bytes is stricter than comparing decoded pixels.
    const auto via_rgb = docs::encode_jpeg(docs::over_white(image), {50, 30}, 85);
    ASSERT_TRUE(direct);
    ASSERT_TRUE(via_rgb);
    EXPECT_EQ(*direct, *via_rgb);
  }
}

// Runs the whole conversion as a caller would, from path to JSON; a failure is recorded with its
// text, and a null value is returned.
json converted(const std::string& name) {
  auto result = docs::convert(document_fixtures::file(name), "image");
  EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
  return result ? *result : json();
}

docs::Pixels jpeg_of(const json& result) {
  const auto bytes = core::encoding::base64_decode(result["data"].get<std::string>());
  EXPECT_TRUE(bytes);
  int w = 0, h = 0, n = 0;
  // The last argument asks for four channels whatever the JPEG holds, which matches the layout of
  // Pixels; n receives the file's own count and is not used.
  stbi_uc* data =
      stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &w, &h, &n, 4);
  EXPECT_NE(data, nullptr);
  docs::Pixels out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  // The pixels are copied before the buffer is freed, so the result does not depend on memory
  // owned by stb.
  if (data != nullptr) out.rgba.assign(data, data + static_cast<std::size_t>(w * h * 4));
  stbi_image_free(data);
  return out;
}

TEST(DocumentsImage, a_large_picture_is_scaled_into_the_box_and_sent_as_jpeg) {
  const json photo = converted("photo.png");
  EXPECT_EQ(photo["kind"], "image");
  EXPECT_EQ(photo["mimeType"], "image/jpeg");
  EXPECT_EQ(photo["originalWidth"], 4000);
  EXPECT_EQ(photo["originalHeight"], 3000);
  // The longer side sets the scale: 1568 / 4000 = 0.392, and 3000 * 0.392 = 1176, so the
  // proportions are kept.
  EXPECT_EQ(photo["width"], 1568);
  EXPECT_EQ(photo["height"], 1176);
  const docs::Pixels decoded = jpeg_of(photo);
  EXPECT_EQ(decoded.width, 1568u);
  EXPECT_EQ(decoded.height, 1176u);
  const std::string data = photo["data"];
  // The limit applies to the JPEG itself; the base64 text that carries it is a third longer.
  EXPECT_LE(core::encoding::base64_decode(data)->size(), docs::jpeg_target_bytes);
}

TEST(DocumentsImage, a_jpeg_over_600000_bytes_shrinks_by_a_quarter_until_it_fits) {
  // Noise does not compress: 2000 x 1500 goes to 1568 x 1176, then 1176 x 882,
  // 882 x 662, ... until the JPEG fits or the longer side is below 513.
  const json noise = converted("noise.bmp");
  EXPECT_EQ(noise["originalWidth"], 2000);
  // Each width is three quarters of the one before, cut to a whole number: 882 gives 661.5, so
  // 661, and that gives 495.75, so 495. Scaling 1568 in one go by the fourth power would give 496
  // instead.
  const std::vector<int> widths = {1568, 1176, 882, 661, 495};
  const int width = noise["width"];
  // The search starts at the second entry: a result still 1568 wide would mean that no shrinking
  // took place.
  EXPECT_NE(std::find(widths.begin() + 1, widths.end(), width), widths.end()) << width;
  const std::size_t bytes = core::encoding::base64_decode(noise["data"].get<std::string>())->size();
  // Of the listed widths only 495 is below 513, so a JPEG that is still too large is accepted at
  // that last size and nowhere earlier.
  EXPECT_TRUE(bytes <= docs::jpeg_target_bytes || width < 513) << bytes;
}

TEST(DocumentsImage, small_pictures_keep_their_size_and_transparency_turns_white) {
  const json alpha = converted("alpha.png");
  EXPECT_EQ(alpha["width"], 2);
  EXPECT_EQ(alpha["originalWidth"], 2);
  const docs::Pixels decoded = jpeg_of(alpha);
  ASSERT_EQ(decoded.width, 2u);
  // The tolerance of 6 allows for JPEG loss. 127 is what black at alpha 128 gives over white.
  EXPECT_NEAR(pixel(decoded, 0, 0)[0], 255, 6);
  EXPECT_NEAR(pixel(decoded, 1, 0)[0], 127, 6);
}

TEST(DocumentsImage, unreadable_and_oversized_images_have_their_texts) {
  EXPECT_EQ(docs::convert(document_fixtures::file("notes.txt"), "image"),
            error(std::string(undecodable_text)));
  // The decoder has a more exact text for this file, about the 20000 pixels on a side, but convert
  // replaces it with the general one.
  EXPECT_EQ(docs::convert(document_fixtures::file("wide.png"), "image"),
            error(std::string(undecodable_text)));
  // A folder cannot be read as a file, so it fails before any decoding and has a text of its own.
  EXPECT_EQ(docs::convert(document_fixtures::folder(), "image"), error("image not readable"));
}

}  // namespace
