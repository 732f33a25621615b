/*
 * Checks what a file preview holds for images, text, binary data and things that aren't files, and
 * how many bytes a direct read hands out. The tests write real files into a temporary folder and
 * pass their paths as text. Sizes sit on both sides of each limit, so a limit that moves by one
 * byte fails a test. A file that can't be shown usually gives a successful preview with a reason,
 * while one that is missing or can't be opened gives an error.
 */
#include "lumivar/files/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::files::Preview;

constexpr std::uint64_t mib = 1024 * 1024;

class Previews : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, std::string_view bytes) {
    const fs::path path = root_ / name;
    test_support::write_file(path, bytes);
    return path;
  }
  // A sparse file of `size` zero bytes.
  fs::path sized(const std::string& name, std::uint64_t size) {
    // The file has to exist before it can be resized. Growing it leaves a hole that reads as
    // zeros, so on file systems with sparse files even 200 MiB takes almost no disk space.
    const fs::path path = file(name, "");
    fs::resize_file(path, size);
    return path;
  }

  test_support::TempDir dir_{"bv-lumivar-preview"};
  // Members are initialised in the order of their declaration, so dir_ has to stay above root_.
  fs::path root_ = fs::canonical(dir_.path());
};

TEST_F(Previews, images_up_to_8_mib_become_data_urls) {
  // The contents are not real images, so the extension decides the type, in either case of
  // letters. Three bytes encode to four characters without padding, and the two bytes of "ab" need
  // one "=".
  const auto small = lumivar::files::preview(file("a.gif", "abc").string());
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_EQ(*small, Preview::image("data:image/gif;base64,YWJj"));

  const auto upper = lumivar::files::preview(file("b.PNG", "ab").string());
  ASSERT_TRUE(upper.has_value()) << upper.error();
  EXPECT_EQ(*upper, Preview::image("data:image/png;base64,YWI="));

  const auto limit = lumivar::files::preview(sized("big.png", 8 * mib).string());
  ASSERT_TRUE(limit.has_value()) << limit.error();
  EXPECT_EQ(limit->kind, Preview::Kind::image);
  // Base64 writes four characters for each started group of three bytes. For 8 MiB that is
  // (8388608 + 2) / 3 = 2796203 groups, or 11184812 characters after the prefix.
  EXPECT_EQ(limit->data_url.size(),
            std::string("data:image/png;base64,").size() + (8 * mib + 2) / 3 * 4);

  // One byte over the limit is still a success, with a reason in place of the picture.
  const auto over = lumivar::files::preview(sized("bigger.png", 8 * mib + 1).string());
  ASSERT_TRUE(over.has_value()) << over.error();
  EXPECT_EQ(*over, Preview::nothing("Image is too large to preview."));
}

TEST_F(Previews, other_files_show_their_beginning_as_text_unless_binary) {
  const std::string nul(1, '\0');
  // Puts the first zero byte at offset 4096. Together with "early.bin", whose zero byte is at
  // offset 4095, it fixes that only the first 4096 bytes decide whether a file is binary.
  std::string late_nul(4096, 'x');
  late_nul += nul + "tail";
  struct Case {
    std::string name;
    std::string bytes;
    Preview preview;
  };
  // A file that starts with a UTF-16 byte order mark counts as text despite its zero bytes. It
  // isn't converted: each byte of the mark becomes a replacement character and the zero bytes stay
  // in the text. The bytes of "photo.avif" need an explicit length because they begin with a zero
  // byte, and their literal is split so that the "f" isn't read into the \x1c escape.
  const Case cases[] = {
      {"notes.txt", "hello", Preview::of_text("hello", false)},
      {"empty", "", Preview::of_text("", false)},
      {"bad.txt",
       "a\xff"
       "b",
       Preview::of_text("a\xef\xbf\xbd"
                        "b",
                        false)},
      {"late.bin", late_nul, Preview::of_text(late_nul, false)},
      {"early.bin", std::string(4095, 'x') + nul, Preview::nothing("No preview available.")},
      {"one-nul", nul, Preview::nothing("No preview available.")},
      {"utf16le.txt", "\xff\xfeh" + nul + "i" + nul,
       Preview::of_text("\xef\xbf\xbd\xef\xbf\xbdh" + nul + "i" + nul, false)},
      {"utf16be.txt", "\xfe\xff" + nul + "h",
       Preview::of_text("\xef\xbf\xbd\xef\xbf\xbd" + nul + "h", false)},
      {"photo.avif",
       std::string("\x00\x00\x00\x1c"
                   "ftypavif",
                   12),
       Preview::nothing("No preview available.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = lumivar::files::preview(file(c.name, c.bytes).string());
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.preview);
  }
}

TEST_F(Previews, text_stops_at_256_kib) {
  struct Case {
    std::uint64_t size;
    bool truncated;
  };
  // A file of exactly 262144 bytes is complete, and one more byte sets the flag. The text has the
  // same length in the three rows.
  for (const Case& c :
       {Case{256 * 1024, false}, Case{256 * 1024 + 1, true}, Case{20 * mib, true}}) {
    SCOPED_TRACE(c.size);
    const fs::path path = file("t" + std::to_string(c.size) + ".txt", std::string(c.size, 'a'));
    const auto got = lumivar::files::preview(path.string());
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->kind, Preview::Kind::text);
    EXPECT_EQ(got->text.size(), 256u * 1024u);
    EXPECT_EQ(got->truncated, c.truncated);
  }
}

TEST_F(Previews, a_folder_or_pipe_is_not_previewed_and_a_missing_file_fails) {
  fs::create_directory(root_ / "folder.png");
  // Opening a pipe that has no writer normally blocks, so a preview that did so would hang here.
  // The folder carries an image extension to show that being a folder outweighs the name.
  ASSERT_EQ(::mkfifo((root_ / "pipe.txt").c_str(), 0600), 0);
  for (const char* name : {"folder.png", "pipe.txt"}) {
    SCOPED_TRACE(name);
    const auto got = lumivar::files::preview((root_ / name).string());
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, Preview::nothing("Select a file to preview it."));
  }
  const auto missing = lumivar::files::preview((root_ / "nope.txt").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Can't find '" + (root_ / "nope.txt").string() +
                                 "': No such file or directory (os error 2)");
}

TEST_F(Previews, files_that_cannot_be_opened_fail_with_the_system_error) {
  // Root passes the permission bits, so the files below would open and the expected errors would
  // not appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path text = file("locked.txt", "x");
  const fs::path image = file("locked.png", "x");
  fs::permissions(text, fs::perms::none);
  fs::permissions(image, fs::perms::none);
  const auto text_preview = lumivar::files::preview(text.string());
  ASSERT_FALSE(text_preview.has_value());
  // The first word of the message differs between the two routes: text fails with "open", images
  // with "read".
  EXPECT_EQ(text_preview.error(), "open: Permission denied (os error 13)");
  const auto image_preview = lumivar::files::preview(image.string());
  ASSERT_FALSE(image_preview.has_value());
  EXPECT_EQ(image_preview.error(), "read: Permission denied (os error 13)");
}

TEST_F(Previews, preview_records_are_tagged_by_kind) {
  // The whole JSON text is compared, so the order of the fields counts, and so does leaving out
  // the fields of the other kinds. In the raw strings "\n" is a backslash and an "n", the escaped
  // form of the line break.
  EXPECT_EQ(core::json::write(Preview::image("data:image/png;base64,AA==")),
            R"({"kind":"image","data_url":"data:image/png;base64,AA=="})");
  EXPECT_EQ(core::json::write(Preview::of_text("a\nb", true)),
            R"({"kind":"text","text":"a\nb","truncated":true})");
  EXPECT_EQ(core::json::write(Preview::nothing("No preview available.")),
            R"({"kind":"none","reason":"No preview available."})");
}

TEST_F(Previews, reads_bytes_up_to_the_cap_asked_and_never_above_100_mib) {
  const fs::path small = file("small.bin", "0123456789");
  const fs::path huge = sized("huge.bin", 200 * mib);
  const fs::path limit = sized("limit.bin", 100 * mib);
  const fs::path over = sized("over.bin", 100 * mib + 1);
  const std::string too_large = " is too large to show here. Use Open outside.";
  struct Case {
    fs::path path;
    std::optional<std::uint64_t> max_bytes;
    std::optional<std::uint64_t> size;  // none: refused as too large
  };
  // The 100 MiB limit applies to the bytes to be returned, not to the size of the file. The 200
  // MiB file can thus be read with a cap of 1000, but not without a cap or with one of 100 MiB +
  // 1. A cap above the file's size returns the whole file, and a cap of 0 is a valid request for
  // nothing, different from having no cap.
  const Case cases[] = {
      {small, std::nullopt, 10},
      {small, 4, 4},
      {small, 1000, 10},
      {small, 0, 0},
      {huge, 1000, 1000},
      {huge, std::nullopt, std::nullopt},
      {huge, 100 * mib + 1, std::nullopt},
      {limit, std::nullopt, 100 * mib},
      {over, std::nullopt, std::nullopt},
      {over, 100 * mib, 100 * mib},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " " + std::to_string(c.max_bytes.value_or(0)));
    const auto got = lumivar::files::read_bytes(c.path.string(), c.max_bytes);
    if (c.size.has_value()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->size(), *c.size);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "'" + c.path.string() + "'" + too_large);
    }
  }
  // The table compares sizes alone; this shows that a capped read returns the start of the file.
  const auto four = lumivar::files::read_bytes(small.string(), 4);
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(std::string(four->begin(), four->end()), "0123");
}

TEST_F(Previews, reading_a_folder_or_pipe_never_hangs) {
  fs::create_directory(root_ / "folder");
  const auto folder = lumivar::files::read_bytes((root_ / "folder").string(), std::nullopt);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(),
            "Can't read '" + (root_ / "folder").string() + "': Is a directory (os error 21)");
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  // No writer ever opens this pipe, so a read that waited for data would not return. The expected
  // result is a success without bytes, unlike the folder, which gives an error.
  const auto pipe = lumivar::files::read_bytes((root_ / "pipe").string(), std::nullopt);
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  EXPECT_TRUE(pipe->empty());
}

}  // namespace
