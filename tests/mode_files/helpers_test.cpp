// The small shared rules: extensions, MIME types, note names, ids and the
// default text conversion.
#include "mode_files/commands/helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "mode_files/conversion.h"
#include "support/files.h"

namespace helpers_test {

namespace fs = std::filesystem;
namespace commands = mode_files::commands;

// Each table below pairs an input with its expected result, and SCOPED_TRACE puts the input in the
// failure text, since every row of a table fails at the same source line.
TEST(mode_file_names, extensions_mime_types_and_note_names) {
  struct Ext {
    const char* path;
    std::optional<std::string> ext;
  };
  // Only the last suffix counts and it comes back in lower case, so "archive.tar.GZ" gives "gz". A
  // trailing dot gives an empty extension, which differs from having none. A dot in a folder name
  // ("/a.b/c") does not count, and a suffix that is not valid UTF-8 gives none.
  const Ext exts[] = {{"/a/Report.PDF", "pdf"},
                      {"archive.tar.GZ", "gz"},
                      {".env", std::nullopt},
                      {"README", std::nullopt},
                      {"x.", ""},
                      {"/a.b/c", std::nullopt},
                      {"bad.\xFF", std::nullopt}};
  for (const Ext& e : exts) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(commands::extension_of(e.path), e.ext);
  }
  struct Mime {
    const char* ext;
    const char* mime;
  };
  // An unknown extension, an upper-case "PDF" and an empty string all expect the same fallback
  // type.
  const Mime mimes[] = {{"md", "text/markdown"},
                        {"tsx", "text/javascript"},
                        {"hh", "text/cpp"},
                        {"yml", "text/yaml"},
                        {"zsh", "text/shell"},
                        {"scala", "application/octet-stream"},
                        {"PDF", "application/octet-stream"},
                        {"", "application/octet-stream"}};
  for (const Mime& m : mimes) {
    SCOPED_TRACE(m.ext);
    EXPECT_EQ(commands::mime_for_ext(m.ext), m.mime);
  }
  struct Name {
    const char* wanted;
    const char* kept;
  };
  // Characters that are not kept are dropped, not replaced: "a/b\\c" becomes "abc", and both bytes
  // of the accented letter vanish from "caf.md". The result can be empty, as for "!!!", so a
  // caller has to handle that.
  const Name names[] = {{"../../My Notes!.md", "MyNotes.md"},
                        {"...hidden", "hidden"},
                        {"caf\xC3\xA9.md", "caf.md"},
                        {"!!!", ""},
                        {"a/b\\c", "abc"}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.wanted);
    EXPECT_EQ(commands::sanitize_filename(n.wanted), n.kept);
  }
}

TEST(mode_file_names, ids_are_distinct_version_4_uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = commands::new_id();
    // Asserted, because the fixed positions read below (8, 14, 19) need the full length of 32 hex
    // digits and 4 hyphens.
    ASSERT_EQ(id.size(), 36U);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(id[14], '4');
    // This digit holds the UUID variant: its top two bits are 1 and 0, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a single repeated id would make the count fall short of 1000.
  EXPECT_EQ(seen.size(), 1000U);
}

TEST(default_conversion, reads_plain_text_and_markdown_and_refuses_other_types) {
  test_support::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* mime;
    std::optional<std::string> text;
    std::string error;
  };
  // Converted text comes back without its byte order mark and outer whitespace. The limit is
  // inclusive: 500,000 characters pass and 500,001 fail.
  const Case cases[] = {
      {"bom.md", "\xEF\xBB\xBF# Title\n", "text/markdown", "# Title", ""},
      {"plain.txt", " words ", "text/plain", "words", ""},
      {"blank.txt", "\n \t", "text/plain", std::nullopt, "parser: file produced no text content"},
      {"big.txt", std::string(500'001, 'a'), "text/plain", std::nullopt,
       "parser: file exceeds 500000 char limit (500001 chars produced)"},
      {"exact.txt", std::string(500'000, 'a'), "text/plain", std::string(500'000, 'a'), ""},
      {"doc.pdf", "%PDF", "application/pdf", std::nullopt,
       "parser: unsupported mime 'application/pdf' (expected pdf/txt/md/docx/xlsx/pptx/csv)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::write_file(dir.file(c.name), c.bytes);
    const auto got = mode_files::conversion::parse_to_text(dir.file(c.name), c.mime);
    // Stops the case on a mismatch, so that neither branch below reads a value or an error that is
    // not there.
    ASSERT_EQ(got.has_value(), c.text.has_value());
    if (c.text.has_value()) {
      EXPECT_EQ(*got, *c.text);
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

}  // namespace helpers_test
