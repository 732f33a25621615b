/*
 * Checks that the MCP enabled setting is off unless a file plainly says otherwise, and that what
 * is written can be read back. Parsing and serializing are tested on plain strings, while reading
 * and writing run against a fresh temporary folder per test. Read reports every tested failure as
 * false, whereas write returns a status carrying error text.
 */
#include "mcp_server/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "support/files.h"

namespace {

namespace settings = mcp_server::settings;

TEST(mcp_settings, parse) {
  struct Case {
    std::string_view text;
    bool enabled;
  };
  // Only a JSON object with a single boolean enabled key set to true turns the setting on. Other
  // keys are ignored, but a repeated enabled gives false even when both values are true, and so
  // does text after the closing brace.
  const Case cases[] = {
      {R"({"enabled":true})", true},
      {R"({"enabled":false})", false},
      {"{\n  \"enabled\": true\n}", true},
      {R"({"enabled":true,"other":1})", true},
      {R"({"other":"x","enabled":true})", true},
      {"{}", false},
      {R"({"enabled":1})", false},
      {R"({"enabled":"true"})", false},
      {R"({"enabled":null})", false},
      {R"({"enabled":true,"enabled":true})", false},
      {R"({"enabled":false,"enabled":true})", false},
      {"[true]", false},
      {"true", false},
      {"not json", false},
      {"", false},
      {R"({"enabled":true} x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(settings::parse(c.text), c.enabled);
  }
}

TEST(mcp_settings, serialize_is_three_lines_without_a_final_newline) {
  EXPECT_EQ(settings::serialize(true), "{\n  \"enabled\": true\n}");
  EXPECT_EQ(settings::serialize(false), "{\n  \"enabled\": false\n}");
}

TEST(mcp_settings, read_without_folder_or_file_is_off) {
  test_support::TempDir dir("bv-mcp-settings");
  EXPECT_FALSE(settings::read(dir.path() / "missing"));
  EXPECT_FALSE(settings::read(dir.path()));
}

TEST(mcp_settings, write_creates_the_folder_and_reads_back) {
  test_support::TempDir dir("bv-mcp-settings");
  const auto folder = dir.path() / "config" / "io.brisvale.brisvale";
  // The first pass has to create both folder levels; the later ones replace an existing file,
  // flipping the value each way.
  for (const bool enabled : {true, false, true}) {
    SCOPED_TRACE(enabled);
    ASSERT_TRUE(settings::write(folder, enabled).has_value());
    EXPECT_EQ(test_support::read_file(folder / "mcp-settings.json"), settings::serialize(enabled));
    EXPECT_EQ(settings::read(folder), enabled);
  }
  // Nothing is left beside the file by the atomic replacement.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1U);
}

TEST(mcp_settings, unreadable_or_invalid_files_read_as_off) {
  test_support::TempDir dir("bv-mcp-settings");
  const auto file = dir.path() / "mcp-settings.json";
  // The byte 0xff is never valid in UTF-8, so the file must read as off although enabled is true.
  test_support::write_file(file, "{\"enabled\": true, \"\xff\": 1}");
  EXPECT_FALSE(settings::read(dir.path()));
  // The file has to go first, since a directory cannot be created over it.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // a folder where the file should be
  EXPECT_FALSE(settings::read(dir.path()));
}

TEST(mcp_settings, write_fails_with_the_system_text_when_the_folder_cannot_be_made) {
  test_support::TempDir dir("bv-mcp-settings");
  // A regular file in the middle of the path makes creating the folder fail whatever the user's
  // permissions.
  test_support::write_file(dir.path() / "blocker", "x");
  const Status written = settings::write(dir.path() / "blocker" / "config", true);
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().empty());
}

}  // namespace
