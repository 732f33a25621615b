#include "lumivar/files/media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_desktop.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using platform::desktop::SchemeRequest;
using platform::desktop::SchemeResponse;
using Headers = std::vector<std::pair<std::string, std::string>>;

class Media : public ::testing::Test {
 protected:
  void SetUp() override { lumivar::media::forget_all(); }
  void TearDown() override { lumivar::media::forget_all(); }

  fs::path file(const std::string& name, std::string_view bytes) {
    const fs::path path = root_ / name;
    test_support::write_file(path, bytes);
    return path;
  }
  std::string token_for(const fs::path& path) {
    const auto token = lumivar::media::issue_token(path.string());
    EXPECT_TRUE(token.has_value()) << token.error();
    return token.value_or("");
  }
  static SchemeResponse get(const std::string& token, Headers headers = {}) {
    return lumivar::media::respond(SchemeRequest{.uri = "lumivar-media://localhost/" + token,
                                                 .method = "GET",
                                                 .headers = std::move(headers),
                                                 .webview_label = "main"});
  }
  static std::string header(const SchemeResponse& r, std::string_view name) {
    for (const auto& [key, value] : r.headers) {
      if (key == name) return value;
    }
    return "(none)";
  }

  test_support::TempDir dir_{"bv-lumivar-media"};
  fs::path root_ = fs::canonical(dir_.path());
};

std::string thousand_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

TEST_F(Media, serves_ranges_of_a_1000_byte_file) {
  const std::string content = thousand_bytes();
  const std::string token = token_for(file("clip.mp4", content));
  struct Case {
    std::optional<std::string> range;  // the whole header value
    int status;
    std::string content_range;
    std::size_t first = 0;  // the body: content.substr(first, length)
    std::size_t length = 0;
  };
  const Case cases[] = {
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=-500", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=-2000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=-0", 416, "bytes */1000"},
      {"bytes=1000-", 416, "bytes */1000"},
      {"bytes=500-100", 416, "bytes */1000"},
      {"bytes=0-99999", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=0-99,200-299", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=abc-", 416, "bytes */1000"},
      {"bytes=5", 416, "bytes */1000"},
      {"bytes=", 416, "bytes */1000"},
      {"Bytes=0-1", 416, "bytes */1000"},
      {"items=0-1", 416, "bytes */1000"},
      {"bytes=-", 416, "bytes */1000"},
      {"bytes=1-2-3", 416, "bytes */1000"},
      {"bytes=18446744073709551616-", 416, "bytes */1000"},
      {"bytes=+5-+6", 206, "bytes 5-6/1000", 5, 2},
      {"  bytes=10 - 19  ", 206, "bytes 10-19/1000", 10, 10},
      {"\tbytes= 10-19 ,", 206, "bytes 10-19/1000", 10, 10},
      {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
      {std::nullopt, 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=0-1\x7f", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=\xc3\xa9", 206, "bytes 0-999/1000", 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.value_or("(no header)"));
    Headers headers;
    if (c.range.has_value()) headers.emplace_back("Range", *c.range);
    const SchemeResponse r = get(token, headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Range"), c.content_range);
    if (c.status == 206) {
      EXPECT_EQ(r.headers, (Headers{{"Content-Type", "video/mp4"},
                                    {"Accept-Ranges", "bytes"},
                                    {"Content-Range", c.content_range},
                                    {"Content-Length", std::to_string(c.length)}}));
      EXPECT_EQ(std::string(r.body.begin(), r.body.end()), content.substr(c.first, c.length));
    } else {
      EXPECT_EQ(r.headers.size(), 1u);
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST_F(Media, header_names_match_in_any_case_and_the_first_counts) {
  const std::string token = token_for(file("clip.webm", thousand_bytes()));
  const SchemeResponse r = get(token, {{"range", "bytes=1-2"}, {"Range", "bytes=5-9"}});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(header(r, "Content-Range"), "bytes 1-2/1000");
  EXPECT_EQ(header(r, "Content-Type"), "video/webm");
}

TEST_F(Media, a_response_carries_at_most_4_mib) {
  const fs::path big = file("big.mkv", "");
  fs::resize_file(big, 10 * 1024 * 1024);
  const std::string token = token_for(big);
  const SchemeResponse whole = get(token);
  EXPECT_EQ(whole.status, 206);
  EXPECT_EQ(header(whole, "Content-Range"), "bytes 0-4194303/10485760");
  EXPECT_EQ(header(whole, "Content-Length"), "4194304");
  EXPECT_EQ(whole.body.size(), 4194304u);
  const SchemeResponse tail = get(token, {{"Range", "bytes=8000000-"}});
  EXPECT_EQ(header(tail, "Content-Range"), "bytes 8000000-10485759/10485760");
  EXPECT_EQ(tail.body.size(), 10485760u - 8000000u);
}

TEST_F(Media, an_empty_file_has_nothing_to_serve) {
  const std::string token = token_for(file("empty.mp3", ""));
  const SchemeResponse plain = get(token);
  EXPECT_EQ(plain.status, 200);
  EXPECT_TRUE(plain.headers.empty());
  EXPECT_TRUE(plain.body.empty());
  for (const char* range : {"bytes=0-", "bytes=-1", "nonsense"}) {
    SCOPED_TRACE(range);
    const SchemeResponse ranged = get(token, {{"Range", range}});
    EXPECT_EQ(ranged.status, 416);
    EXPECT_EQ(ranged.headers, (Headers{{"Content-Range", "bytes */0"}}));
  }
}

TEST_F(Media, tokens_are_random_v4_uuids_and_only_32_live) {
  const fs::path clip = file("clip.MP4", "abc");
  std::vector<std::string> tokens;
  for (int i = 0; i < 33; ++i) tokens.push_back(token_for(clip));
  for (const std::string& t : tokens) {
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    EXPECT_EQ(t[12], '4') << t;
    EXPECT_NE(std::string("89ab").find(t[16]), std::string::npos) << t;
  }
  EXPECT_NE(tokens[0], tokens[1]);
  EXPECT_EQ(get(tokens[0]).status, 404);
  EXPECT_EQ(get(tokens[1]).status, 206);
  EXPECT_EQ(header(get(tokens[32]), "Content-Type"), "video/mp4");
}

TEST_F(Media, unknown_tokens_and_vanished_files_answer_404) {
  const fs::path clip = file("clip.ogg", "abc");
  const std::string token = token_for(clip);
  struct Case {
    std::string uri;
    int status;
  };
  const Case cases[] = {
      {"lumivar-media://localhost/" + token, 206},
      {"lumivar-media://localhost//" + token + "?t=1#x", 206},
      {"lumivar-media:///" + token, 206},
      {"lumivar-media://localhost/" + token.substr(1), 404},
      {"lumivar-media://localhost/" + token + "/", 404},
      {"lumivar-media://localhost/", 404},
      {"lumivar-media://localhost", 404},
      {"lumivar-media://localhost/%30" + token.substr(1), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(lumivar::media::respond(SchemeRequest{.uri = c.uri}).status, c.status);
  }
  // A file replaced at the path serves its new content; a removed one is gone.
  test_support::write_file(clip, "new content");
  const SchemeResponse replaced = get(token);
  EXPECT_EQ(std::string(replaced.body.begin(), replaced.body.end()), "new content");
  fs::remove(clip);
  EXPECT_EQ(get(token).status, 404);
}

TEST_F(Media, only_regular_audio_and_video_files_get_tokens) {
  fs::create_directory(root_ / "folder.mp4");
  ASSERT_EQ(::mkfifo((root_ / "pipe.mp3").c_str(), 0600), 0);
  file("notes.txt", "x");
  file(".mp4", "x");
  file("noext", "x");
  for (const char* name : {"folder.mp4", "pipe.mp3", "notes.txt", ".mp4", "noext"}) {
    SCOPED_TRACE(name);
    const auto got = lumivar::media::issue_token((root_ / name).string());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "'" + (root_ / name).string() + "' is not a video or audio file.");
  }
  const auto missing = lumivar::media::issue_token((root_ / "nope.mp4").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Can't find '" + (root_ / "nope.mp4").string() +
                                 "': No such file or directory (os error 2)");
}

TEST(media_type, follows_the_table_by_lowercase_extension) {
  struct Case {
    fs::path path;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {"/a/x.mp4", "video/mp4"},        {"/a/x.M4V", "video/mp4"},
      {"/a/x.mov", "video/quicktime"},  {"/a/x.webm", "video/webm"},
      {"/a/x.mkv", "video/x-matroska"}, {"/a/x.ogv", "video/ogg"},
      {"/a/x.mp3", "audio/mpeg"},       {"/a/x.wav", "audio/wav"},
      {"/a/x.ogg", "audio/ogg"},        {"/a/x.oga", "audio/ogg"},
      {"/a/x.m4a", "audio/mp4"},        {"/a/x.aac", "audio/aac"},
      {"/a/x.flac", "audio/flac"},      {"/a/x.Opus", "audio/opus"},
      {"/a/.mp4", std::nullopt},        {"/a/x.avi", std::nullopt},
      {"/a/mp4", std::nullopt},         {"/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lumivar::media::media_type(c.path), c.type);
  }
}

TEST_F(Media, signing_out_forgets_every_token) {
  const std::string token = token_for(file("clip.flac", "abc"));
  auto desktop = platform::desktop::fake::create({});
  lumivar::media::forget_at_sign_out(*desktop);
  ASSERT_TRUE(desktop->emit("auth:other", "null").has_value());
  desktop->run_pending();
  EXPECT_EQ(get(token).status, 206);
  ASSERT_TRUE(desktop->emit("auth:logged_out", "null").has_value());
  desktop->run_pending();
  EXPECT_EQ(get(token).status, 404);

  const std::string again = token_for(root_ / "clip.flac");
  lumivar::media::forget_all();
  EXPECT_EQ(get(again).status, 404);
}

}  // namespace
