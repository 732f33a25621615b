/*
 * Checks how save_screenshot turns a base64 picture into a numbered PNG, working in real temporary
 * folders. The helpers build a small pixel pattern, encode it in memory, wrap it in base64 and,
 * after the save, read the stored file back as RGB to compare it with the source pixels. The tests
 * cover the picture formats taken in, the choice of the next number, the error text of each stage
 * and the limit on picture size. Every test makes its own folder, so no numbering carries over
 * from another test.
 */
#include "lumivar/context/screenshot.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <webp/encode.h>
#include <webp/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::context::save_screenshot;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Width and height differ, so swapped dimensions show up in the size checks.
constexpr int width = 5;
constexpr int height = 3;

// Distinct colours per pixel, with an alpha that varies, so a dropped or
// mixed-up channel shows.
std::vector<std::uint8_t> rgba_pattern() {
  // All values fit a byte without wrapping: red runs from 10 to 170, green from 5 to 145 and blue
  // from 255 down to 95. Pixel x = 1, y = 2, for example, is 50, 145, 185 with alpha 150.
  std::vector<std::uint8_t> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<std::uint8_t>(40 * x + 10));
      out.push_back(static_cast<std::uint8_t>(70 * y + 5));
      out.push_back(static_cast<std::uint8_t>(255 - 30 * x - 20 * y));
      // Alpha is never 0, because a lossless WebP encoder may change the colours of fully
      // transparent pixels. It is never 255 either, so blending with a background would show.
      out.push_back(static_cast<std::uint8_t>(x == 0 ? 1 : 60 * y + 30));
    }
  }
  return out;
}

// Write callback for stb, where context is the std::string to fill. It appends, since an encoder
// may hand over its output in several pieces.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string png_of(const std::vector<std::uint8_t>& pixels, int channels) {
  std::string out;
  // The rows are packed without gaps, so the stride is width * channels: 20 bytes for RGBA, 5 for
  // grey.
  stbi_write_png_to_func(append_bytes, &out, width, height, channels, pixels.data(),
                         width * channels);
  return out;
}

std::string base64(std::string_view bytes) { return core::encoding::base64_encode(bytes); }

struct Decoded {
  int w = 0;
  int h = 0;
  int channels = 0;  // as stored in the file
  std::vector<std::uint8_t> rgb;
};

// The stored file read back as RGB, and its own channel count.
Decoded read_png(const fs::path& file) {
  const std::string bytes = read_file(file);
  // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  Decoded d;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  // The last argument, 3, makes stb convert the pixels to RGB, while d.channels still receives the
  // count stored in the file. The unique_ptr hands stb's buffer back through stbi_image_free.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_memory(data, static_cast<int>(bytes.size()), &d.w, &d.h, &d.channels, 3),
      &stbi_image_free);
  // If decoding fails, rgb stays empty and the callers' comparisons fail. A good 5 x 3 picture
  // gives 45 bytes.
  if (pixels) d.rgb.assign(pixels.get(), pixels.get() + d.w * d.h * 3);
  return d;
}

std::vector<std::uint8_t> rgb_of(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out;
  // The range is half open: it copies bytes i to i + 2 and leaves out the alpha at i + 3, so the
  // pattern's 60 bytes become 45.
  for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), &rgba[i], &rgba[i + 3]);
  return out;
}

TEST(save_screenshot, stores_rgb_png_without_alpha) {
  TempDir dir;
  const std::vector<std::uint8_t> rgba = rgba_pattern();
  const Result<std::string> name = save_screenshot(dir.path(), base64(png_of(rgba, 4)));
  ASSERT_TRUE(name.has_value()) << name.error();
  EXPECT_EQ(*name, "shot-001.png");
  const Decoded d = read_png(dir.file("shot-001.png"));
  EXPECT_EQ(d.w, width);
  EXPECT_EQ(d.h, height);
  EXPECT_EQ(d.channels, 3);  // no alpha channel in the file
  // Equal to the source colours, so alpha has to be dropped and not blended in.
  EXPECT_EQ(d.rgb, rgb_of(rgba));
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("shot-001.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(save_screenshot, reads_other_formats) {
  const std::vector<std::uint8_t> rgba = rgba_pattern();
  const std::vector<std::uint8_t> rgb = rgb_of(rgba);

  // Grey PNG: widened to three equal channels.
  std::vector<std::uint8_t> grey;
  // Red serves as the grey value, which gives 10, 50, 90, 130, 170 in each row.
  for (std::size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
  {
    TempDir dir;
    ASSERT_TRUE(save_screenshot(dir.path(), base64(png_of(grey, 1))).has_value());
    const Decoded d = read_png(dir.file("shot-001.png"));
    // ASSERT, because the loop below indexes d.rgb and would read past the end of a shorter
    // picture.
    ASSERT_EQ(d.rgb.size(), rgb.size());
    for (std::size_t i = 0; i < grey.size(); ++i) {
      EXPECT_EQ(d.rgb[3 * i], grey[i]);
      EXPECT_EQ(d.rgb[3 * i + 1], grey[i]);
      EXPECT_EQ(d.rgb[3 * i + 2], grey[i]);
    }
  }
  // Lossless WebP with alpha: exact colours, alpha dropped.
  {
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
    // A size of 0 is how the encoder reports a failure.
    ASSERT_GT(size, 0u);
    // Copied before WebPFree, which releases the encoder's buffer.
    const std::string webp(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    TempDir dir;
    const Result<std::string> name = save_screenshot(dir.path(), base64(webp));
    ASSERT_TRUE(name.has_value()) << name.error();
    const Decoded d = read_png(dir.file(*name));
    EXPECT_EQ(d.channels, 3);
    EXPECT_EQ(d.rgb, rgb_of(rgba));
  }
  // JPEG: lossy, so the colours only come close; the size is exact.
  {
    std::string jpeg;
    stbi_write_jpg_to_func(append_bytes, &jpeg, width, height, 3, rgb.data(), 100);
    TempDir dir;
    const Result<std::string> name = save_screenshot(dir.path(), base64(jpeg));
    ASSERT_TRUE(name.has_value()) << name.error();
    const Decoded d = read_png(dir.file(*name));
    EXPECT_EQ(d.w, width);
    EXPECT_EQ(d.h, height);
    ASSERT_EQ(d.rgb.size(), rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(d.rgb[i], rgb[i], 24) << i;
  }
}

TEST(save_screenshot, numbers_after_the_largest_existing_shot) {
  struct Case {
    std::vector<std::string> existing;
    std::string next;
  };
  // The next number is one more than the largest found, padded with zeros to at least three
  // digits. Only digits may stand between the lower-case "shot-" and the first dot or the end of
  // the name, so shot-1x.png counts for nothing while shot-7 leads to 008. The sum may pass 32
  // bits: 4294967295 is followed by 4294967296.
  const Case cases[] = {
      {{}, "shot-001.png"},
      {{"shot-001.png", "shot-009.png", "shot-notes.txt"}, "shot-010.png"},
      {{"shot-7"}, "shot-008.png"},
      {{"shot-999.png"}, "shot-1000.png"},
      {{"shot-003.jpg", "shot-002.png"}, "shot-004.png"},  // any extension counts
      {{"shot-005.png.bak"}, "shot-006.png"},              // up to the first '.'
      {{"shot-.png", "shot-x1.png", "shot--2.png", "shot-1x.png"}, "shot-001.png"},
      {{"Shot-050.png", "screenshot-050.png"}, "shot-001.png"},
      {{"shot-4294967296.png"}, "shot-001.png"},  // beyond 32 bits: ignored
      {{"shot-4294967295.png"}, "shot-4294967296.png"},
      {{"shot-004.png", "shot-001.png"}, "shot-005.png"},  // gaps stay gaps
  };
  const std::string image = base64(png_of(rgba_pattern(), 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    TempDir dir;
    // Empty files will do, as the numbering goes by names and not by content.
    for (const std::string& n : c.existing) write_file(dir.file(n), "");
    const Result<std::string> name = save_screenshot(dir.path(), image);
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_EQ(*name, c.next);
    EXPECT_TRUE(fs::is_regular_file(dir.file(c.next)));
  }
}

TEST(save_screenshot, folders_named_like_shots_count_too) {
  TempDir dir;
  fs::create_directory(dir.file("shot-020"));
  const Result<std::string> name = save_screenshot(dir.path(), base64(png_of(rgba_pattern(), 4)));
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "shot-021.png");
}

TEST(save_screenshot, consecutive_saves_take_new_numbers) {
  TempDir dir;
  const std::string image = base64(png_of(rgba_pattern(), 4));
  // value_or turns a failed save into an empty name, so it shows as a mismatch. Each save has to
  // see the files that the earlier ones left.
  EXPECT_EQ(save_screenshot(dir.path(), image).value_or(""), "shot-001.png");
  EXPECT_EQ(save_screenshot(dir.path(), image).value_or(""), "shot-002.png");
  EXPECT_EQ(save_screenshot(dir.path(), image).value_or(""), "shot-003.png");
}

TEST(save_screenshot, errors_name_the_stage) {
  const std::string png = png_of(rgba_pattern(), 4);
  struct Case {
    const char* name;
    std::string text;
    std::string prefix;
  };
  // The prefix tells which stage refused the input. Text that isn't strict base64 fails as "data";
  // text that decodes to bytes which are no complete picture fails as "decode". The empty text
  // belongs to the second group, because it is valid base64 for zero bytes. The WebP row gives its
  // length, 16, because the literal contains NUL bytes.
  const Case cases[] = {
      {"not base64", "***", "screenshot data: "},
      {"missing padding", base64(png).substr(0, base64(png).size() - 1), "screenshot data: "},
      {"url-safe alphabet", "-_-_", "screenshot data: "},
      {"not an image", base64("hello, world"), "screenshot decode: "},
      {"empty", "", "screenshot decode: "},
      {"truncated PNG", base64(png.substr(0, png.size() / 2)), "screenshot decode: "},
      {"broken WebP", base64(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "screenshot decode: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Result<std::string> r = save_screenshot(dir.path(), c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with(c.prefix)) << r.error();
    EXPECT_GT(r.error().size(), c.prefix.size()) << "the cause is given";
    // A refused picture must leave nothing in the folder, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(save_screenshot, unknown_bytes_give_the_decoder_reason) {
  TempDir dir;
  const Result<std::string> r = save_screenshot(dir.path(), base64("hello, world"));
  ASSERT_FALSE(r.has_value());
  // Compares the whole text, where errors_name_the_stage checks just the prefix for the same
  // bytes.
  EXPECT_EQ(r.error(), "screenshot decode: unknown image type");
}

TEST(save_screenshot, a_missing_folder_fails_the_save) {
  TempDir dir;
  // The save must not create the folder itself; the system's ENOENT text is passed on.
  const Result<std::string> r =
      save_screenshot(dir.path() / "gone", base64(png_of(rgba_pattern(), 4)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::string("screenshot save: ") + std::strerror(ENOENT));
}

TEST(save_screenshot, refuses_pictures_beyond_any_screen) {
  // A valid PNG header that claims 10000 x 10000 pixels (within stb's own
  // limit): refused before the decoder allocates them.
  std::string png = png_of(rgba_pattern(), 4);
  // Overwrites four bytes in big-endian order, as PNG stores its numbers: 10000 becomes 00 00 27
  // 10. The header's checksum is left as it was, so the expected message depends on the size being
  // judged without it.
  const auto put_be32 = [&png](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      png[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  // The width sits at offset 16, after the 8-byte signature, the 4-byte chunk length and the 4
  // letters IHDR; the height follows at 20.
  put_be32(16, 10000);
  put_be32(20, 10000);
  TempDir dir;
  const Result<std::string> r = save_screenshot(dir.path(), base64(png));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "screenshot decode: image too large");
}

}  // namespace
