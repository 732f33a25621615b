// The embedded bundle against the interface build it came from (ui/dist), with
// the brotli and openssl command-line tools as independent decoders and hashers.
#include "app_context/bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_context/detail/serving.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using test_support::command_output;
using test_support::read_file;
using test_support::TempFile;

const fs::path dist = BRISVALE_UI_DIST;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> as_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The bundle paths of every regular file of the interface build.
std::set<std::string> dist_paths() {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file())
      paths.insert("/" + fs::relative(entry.path(), dist).generic_string());
  }
  return paths;
}

std::string shell_quote(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(Bundle, embeds_every_file_of_the_interface_build) {
  std::set<std::string> embedded;
  for (const app_context::StoredFile& file : app_context::stored_files())
    embedded.insert(std::string(file.path));
  EXPECT_EQ(embedded, dist_paths());
  EXPECT_TRUE(embedded.contains("/index.html"));
}

TEST(Bundle, every_stored_stream_decodes_with_the_brotli_tool_to_the_built_file) {
  for (const app_context::StoredFile& file : app_context::stored_files()) {
    SCOPED_TRACE(std::string(file.path));
    const std::string original = read_file(dist / fs::path(file.path).relative_path());
    const TempFile stored(file.stored);
    EXPECT_EQ(command_output("brotli -d -c " + stored.quoted()), original);
    EXPECT_EQ(file.raw_size, original.size());
    const auto ours = app_context::read_asset(file.path);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(as_text(*ours), original);
    EXPECT_LT(file.stored.size(), original.size() + 64);  // stored compressed, not raw
  }
}

TEST(Bundle, lookups_are_exact) {
  const struct {
    const char* path;
    bool found;
  } cases[] = {
      {"/index.html", true},
      {"index.html", false},
      {"/INDEX.HTML", false},
      {"/index.html/", false},
      {"/index.htm", false},
      {"/index.html ", false},
      {"//index.html", false},
      {"/./index.html", false},
      {"/assets", false},
      {"/assets/", false},
      {"/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_context::find_stored(c.path).has_value(), c.found) << c.path;
    EXPECT_EQ(app_context::read_asset(c.path).has_value(), c.found) << c.path;
  }
  // Every embedded path finds itself, and a path one character short does not.
  for (const app_context::StoredFile& file : app_context::stored_files()) {
    const auto found = app_context::find_stored(file.path);
    ASSERT_TRUE(found.has_value()) << file.path;
    EXPECT_EQ(found->stored.data(), file.stored.data());
    EXPECT_FALSE(app_context::find_stored(file.path.substr(0, file.path.size() - 1)).has_value());
  }
}

TEST(Bundle, script_digests_match_the_built_script_files) {
  std::vector<std::string> expected;
  for (const std::string& path : dist_paths()) {
    if (!path.ends_with(".js") && !path.ends_with(".mjs")) continue;
    const fs::path file = dist / fs::path(path).relative_path();
    std::string digest =
        command_output("openssl dgst -sha256 -binary " + shell_quote(file) + " | base64 -w0");
    expected.push_back("'sha256-" + digest + "'");
  }
  ASSERT_FALSE(expected.empty());
  const auto digests = app_context::script_file_digests();
  EXPECT_EQ(std::vector<std::string>(digests.begin(), digests.end()), expected);
}

TEST(Bundle, the_built_documents_have_no_inline_scripts) {
  for (const std::string& path : dist_paths()) {
    if (path.ends_with(".html")) {
      EXPECT_TRUE(app_context::inline_script_digests(path).empty()) << path;
    }
  }
}

TEST(Decompress, accepts_only_a_whole_stream_of_the_recorded_size) {
  const std::string text = "an interface file, an interface file, an interface file\n";
  const TempFile raw(as_bytes(text));
  const std::string encoded = command_output("brotli -q 11 -c " + raw.quoted());
  const std::string empty_encoded = command_output("brotli -c /dev/null");
  const struct {
    const char* name;
    std::string stored;
    std::size_t raw_size;
    bool ok;
  } cases[] = {
      {"whole stream", encoded, text.size(), true},
      {"empty file", empty_encoded, 0, true},
      {"size recorded too small", encoded, text.size() - 1, false},
      {"size recorded too large", encoded, text.size() + 1, false},
      {"truncated stream", encoded.substr(0, encoded.size() - 1), text.size(), false},
      {"no stream", "", text.size(), false},
      {"not brotli", "not a brotli stream at all", text.size(), false},
      {"bytes after the stream", encoded + "x", text.size(), false},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> stored = as_bytes(c.stored);
    const auto out = app_context::detail::decompress(stored, c.raw_size);
    ASSERT_EQ(out.has_value(), c.ok) << c.name;
    if (out) {
      EXPECT_EQ(as_text(*out), c.raw_size == 0 ? "" : text) << c.name;
    }
  }
}

}  // namespace
