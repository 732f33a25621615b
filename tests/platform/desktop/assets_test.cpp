/*
 * Checks how asset paths are turned into MIME types, and which files a folder source hands out or
 * refuses. The fixture builds a small site in a temporary folder, with one more file beside it
 * that must stay out of reach.
 */
#include "platform/desktop/assets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace pd = platform::desktop;

TEST(assets, mime_type_for) {
  struct Case {
    std::string path;
    std::string type;
  };
  // Extensions match without regard to case, and only the last one in the final path component
  // counts: the dot in "a.b/no-extension" belongs to a folder, and "archive.tar.gz" is judged by
  // "gz".
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/app.JS", "text/javascript; charset=utf-8"},
      {"worker.mjs", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"data.json", "application/json"},
      {"icon.svg", "image/svg+xml"},
      {"font.woff2", "font/woff2"},
      {"module.wasm", "application/wasm"},
      {"a.b/no-extension", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pd::mime_type_for(c.path), c.type);
  }
}

class FolderSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes that run at the same time out of each other's
    // folders.
    root_ = std::filesystem::temp_directory_path() /
            ("bv-assets-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "site" / "sub");
    write(root_ / "site" / "index.html", "<p>home</p>");
    // The length is passed explicitly, because construction from a plain literal would stop at the
    // zero byte.
    write(root_ / "site" / "sub" / "app.js", std::string("x\0y", 3));
    // This file really exists, so a refusal below cannot be explained by a missing file.
    write(root_ / "secret.txt", "outside");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path root_;
};

TEST_F(FolderSourceTest, serves_files_below_the_folder_only) {
  const pd::AssetSource source = pd::folder_source(root_ / "site");
  struct Case {
    std::string path;
    std::optional<std::string> body;
    std::string type;
  };
  // An empty path means index.html, while a folder such as "sub" yields nothing.
  // "sub/../index.html" is refused although it would end up inside the site.
  const Case cases[] = {
      {"", "<p>home</p>", "text/html; charset=utf-8"},
      {"index.html", "<p>home</p>", "text/html; charset=utf-8"},
      {"sub/app.js", std::string("x\0y", 3), "text/javascript; charset=utf-8"},
      {"sub", std::nullopt, ""},
      {"missing.html", std::nullopt, ""},
      {"../secret.txt", std::nullopt, ""},
      {"sub/../../secret.txt", std::nullopt, ""},
      {"sub/../index.html", std::nullopt, ""},
      {(root_ / "secret.txt").string(), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto asset = source(c.path);
    // A mismatch stops the test here, so the body is read only when both sides have one.
    ASSERT_EQ(asset.has_value(), c.body.has_value());
    if (!asset) continue;
    EXPECT_EQ(std::string(asset->body.begin(), asset->body.end()), *c.body);
    EXPECT_EQ(asset->mime_type, c.type);
    EXPECT_TRUE(asset->headers.empty());
  }
}

}  // namespace
