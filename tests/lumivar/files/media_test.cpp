#include "lumivar/files/media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumivar/files/detail/media_signature.h"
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

// The first bytes of a few containers (what the route checks a file by).
const std::string iso_media(
    "\0\0\0\x14"
    "ftypisom",
    12);
const std::string ogg = "OggS\0\x02";
const std::string flac = "fLaC\0\0\0\x22";

// An ISO media box header, then letters.
std::string thousand_bytes() {
  std::string bytes = iso_media;
  for (int i = static_cast<int>(bytes.size()); i < 1000; ++i) {
    bytes.push_back(static_cast<char>('a' + i % 26));
  }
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
  const fs::path big = file("big.mkv", "\x1A\x45\xDF\xA3");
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
  const fs::path clip = file("clip.MP4", iso_media);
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

TEST_F(Media, unknown_tokens_other_hosts_and_vanished_files_answer_404) {
  const fs::path clip = file("clip.ogg", ogg);
  const std::string token = token_for(clip);
  struct Case {
    std::string uri;
    int status;
  };
  const Case cases[] = {
      {"lumivar-media://localhost/" + token, 206},
      {"lumivar-media://localhost//" + token + "?t=1#x", 206},
      {"lumivar-media://localhost?x/" + token, 404},
      {"lumivar-media:///" + token, 404},
      {"lumivar-media://evil.example/" + token, 404},
      {"lumivar-media://localhost.evil.example/" + token, 404},
      {"lumivar-media://localhost:8080/" + token, 404},
      {"lumivar-media://user@localhost/" + token, 404},
      {"http://localhost/" + token, 404},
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
  test_support::write_file(clip, ogg + "new content");
  const SchemeResponse replaced = get(token);
  EXPECT_EQ(std::string(replaced.body.begin(), replaced.body.end()), ogg + "new content");
  fs::remove(clip);
  EXPECT_EQ(get(token).status, 404);
}

// What the path leads to when a request comes is what counts, not what it was
// when the token was issued: anything but a regular audio or video file is
// refused, and the type served is the opened file's.
TEST_F(Media, the_file_is_checked_again_as_it_is_served) {
  file("notes.txt", "secret");
  file("other.webm", "\x1A\x45\xDF\xA3 webm");
  file("renamed.ogg", "not ogg at all");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> replace;
    int status;
    std::string type;
  };
  const Case cases[] = {
      {"another media file", [&](const fs::path& p) { test_support::write_file(p, flac); }, 206,
       "audio/ogg"},
      {"a link to a media file of another type",
       [&](const fs::path& p) { fs::create_symlink(root_ / "other.webm", p); }, 206, "video/webm"},
      {"a link to a private file",
       [&](const fs::path& p) { fs::create_symlink(root_ / "notes.txt", p); }, 404, "(none)"},
      {"a link to a media name holding text",
       [&](const fs::path& p) { fs::create_symlink(root_ / "renamed.ogg", p); }, 404, "(none)"},
      {"a document", [&](const fs::path& p) { test_support::write_file(p, "%PDF-1.7"); }, 404,
       "(none)"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, 404, "(none)"},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 404, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = file("clip.ogg", ogg);
    const std::string token = token_for(clip);
    fs::remove(clip);
    c.replace(clip);
    const SchemeResponse r = get(token, {{"Range", "bytes=0-"}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Type"), c.type);
    if (c.status != 206) {
      EXPECT_TRUE(r.body.empty());
    }
    fs::remove_all(clip);
  }
}

// The loopback route's shape: 200 and the whole file without a Range header,
// 206 and the whole range with one, refusals as respond() gives them.
TEST_F(Media, streams_take_http_s_shape) {
  const std::string content = thousand_bytes();
  const std::string token = token_for(file("clip.mp4", content));
  const std::string empty = token_for(file("empty.mp4", ""));
  struct Case {
    std::string token;
    std::optional<std::string> range;
    int status;
    Headers headers;
    std::uint64_t start;
    std::uint64_t length;
  };
  const Case cases[] = {
      {token,
       std::nullopt,
       200,
       {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"Content-Length", "1000"}},
       0,
       1000},
      {token,
       "bytes=100-",
       206,
       {{"Content-Type", "video/mp4"},
        {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 100-999/1000"},
        {"Content-Length", "900"}},
       100,
       900},
      {token,
       "bytes=-10",
       206,
       {{"Content-Type", "video/mp4"},
        {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 990-999/1000"},
        {"Content-Length", "10"}},
       990,
       10},
      {token, "bytes=2000-", 416, {{"Content-Range", "bytes */1000"}}, 0, 0},
      {empty,
       std::nullopt,
       200,
       {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"Content-Length", "0"}},
       0,
       0},
      {empty, "bytes=0-", 416, {{"Content-Range", "bytes */0"}}, 0, 0},
      {"ffffffffffffffffffffffffffffffff", std::nullopt, 404, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.value_or("(no range)"));
    Headers headers;
    if (c.range.has_value()) headers.emplace_back("Range", *c.range);
    const lumivar::media::Stream s = lumivar::media::stream(
        SchemeRequest{.uri = "lumivar-media://localhost/" + c.token, .headers = headers});
    EXPECT_EQ(s.head.status, c.status);
    EXPECT_EQ(s.head.headers, c.headers);
    EXPECT_TRUE(s.head.body.empty());
    EXPECT_EQ(s.file != nullptr, c.length > 0);
    EXPECT_EQ(s.start, c.start);
    EXPECT_EQ(s.length, c.length);
    if (s.file != nullptr) {
      const auto part = lumivar::media::read_span(s.file->get(), s.start, 4);
      ASSERT_TRUE(part.has_value()) << part.error();
      EXPECT_EQ(std::string(part->begin(), part->end()), content.substr(c.start, 4));
    }
  }
}

TEST(media_signature, names_the_containers_of_the_media_table) {
  struct Case {
    std::string head;
    bool media;
  };
  const Case cases[] = {
      {iso_media, true},                              // mp4, m4v, m4a
      {std::string("\0\0\0\x08wide\0\0", 10), true},  // older QuickTime
      {std::string("\0\0\0\x20moov", 8), true},
      {"\x1A\x45\xDF\xA3\x9F", true},  // webm, mkv
      {"OggS\0", true},                // ogg, oga, ogv, opus
      {"ID3\x04\0", true},             // tagged mp3, aac, flac
      {"\xFF\xFB\x90\x64", true},      // an MPEG audio frame
      {"\xFF\xF1\x50\x80", true},      // an ADTS frame
      {"fLaC", true},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), true},
      {std::string("RF64\xFF\xFF\xFF\xFFWAVE", 12), true},
      {"ADIF", true},
      {std::string("RIFF\x24\0\0\0AVI ", 12), false},
      {"%PDF-1.7", false},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", false},
      {"PK\x03\x04", false},
      {"\xFF\x1F", false},
      {"Og", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.head.data());
    EXPECT_EQ(lumivar::files::detail::is_media_signature({bytes, c.head.size()}), c.media);
  }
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
  const std::string token = token_for(file("clip.flac", flac));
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
