/*
 * Checks the naming rules on their own: which typed names are accepted and how they are tidied,
 * and which free path a new or incoming item gets when its name is taken. The first test runs
 * plain strings through valid_name and compares either the cleaned name or the exact error text.
 * The others fill temporary folders and compare whole paths from unique_name, which counts up from
 * a stem and an extension, and free_target, which works from an existing item and so depends on
 * whether that item is a file or a folder.
 */
#include "lumivar/fileops/names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::fileops::unique_name;
using lumivar::fileops::valid_name;
using lumivar::fileops::platform::free_target;

// The tail shared by the forbidden-character errors; being a std::string, it lets the table join
// it to a literal with +.
const std::string not_allowed = ". Not allowed: \\ / : * ? \" < > |";

TEST(valid_name, cleans_the_name_or_says_what_is_wrong) {
  struct Case {
    std::string name;
    // Read only when error is empty; an empty error is what marks a row as accepted.
    std::string cleaned;  // or
    std::string error;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf", ""},
      {"  notes.txt . ", "notes.txt", ""},
      {"\u3000draft\u00a0", "draft", ""},
      {"a. . .", "a", ""},
      {"a.\u00a0.", "a.\u00a0", ""},
      {"...", "", "Type a name."},
      {" . ", "", "Type a name."},
      {"", "", "Type a name."},
      {"\t\n", "", "Type a name."},
      {std::string(255, 'x'), std::string(255, 'x'), ""},
      {std::string(256, 'x'), "", "That name is too long."},
      // 254 bytes and one two-byte character: 256 bytes.
      {std::string(254, 'x') + "\u00e9", "", "That name is too long."},
      {"a:b", "", "A file name can't contain ':'" + not_allowed},
      {"a\tb", "", "A file name can't contain '\\t'" + not_allowed},
      {"a\nb", "", "A file name can't contain '\\n'" + not_allowed},
      {"a\rb", "", "A file name can't contain '\\r'" + not_allowed},
      {std::string("a\0b", 3), "", "A file name can't contain '\\0'" + not_allowed},
      {"a\x1b[0m", "", "A file name can't contain '\\u{1b}'" + not_allowed},
      {"a\x7f", "", "A file name can't contain '\\u{7f}'" + not_allowed},
      {"a\u0085b", "", "A file name can't contain '\\u{85}'" + not_allowed},
      {"a\\b", "", "A file name can't contain '\\\\'" + not_allowed},
      {"a\"b", "", "A file name can't contain '\"'" + not_allowed},
      {"a/b", "", "A file name can't contain '/'" + not_allowed},
      {"<a>", "", "A file name can't contain '<'" + not_allowed},
      {"a|b?c*", "", "A file name can't contain '|'" + not_allowed},
      {"why?", "", "A file name can't contain '?'" + not_allowed},
      {"con.txt", "", "'con.txt' is reserved by Windows."},
      {"aux.log", "", "'aux.log' is reserved by Windows."},
      {"Lpt0", "", "'Lpt0' is reserved by Windows."},
      {"nul", "", "'nul' is reserved by Windows."},
      {" PRN.tar.gz. ", "", "'PRN.tar.gz' is reserved by Windows."},
      {"com9.", "", "'com9' is reserved by Windows."},
      {"console", "console", ""},
      {"auxiliary.log", "auxiliary.log", ""},
      {"COM10", "COM10", ""},
      {"LPTX", "LPTX", ""},
      {".con", ".con", ""},
      {"café ☕", "café ☕", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = valid_name(c.name);
    if (c.error.empty()) {
      // ASSERT leaves the test on failure, so the value below is not read from a result that holds
      // an error.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.cleaned);
    } else {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(unique_name, counts_up_from_two_past_taken_names) {
  test_support::TempDir dir;
  const fs::path d = dir.path();
  EXPECT_EQ(unique_name(d, "New folder", ""), d / "New folder");
  fs::create_directory(d / "New folder");
  EXPECT_EQ(unique_name(d, "New folder", ""), d / "New folder (2)");
  fs::create_directory(d / "New folder (2)");
  // A file blocks the number just as a folder does, so the next answer skips from 2 to 4.
  test_support::write_file(d / "New folder (3)", "");
  EXPECT_EQ(unique_name(d, "New folder", ""), d / "New folder (4)");
  EXPECT_EQ(unique_name(d, "New Text Document", ".txt"), d / "New Text Document.txt");
}

TEST(unique_name, a_dangling_link_takes_its_name) {
  test_support::TempDir dir;
  // The link's target does not exist, so a check that follows links would call "a.txt" free; the
  // name must count as taken all the same.
  fs::create_symlink(dir.path() / "missing", dir.path() / "a.txt");
  EXPECT_EQ(unique_name(dir.path(), "a", ".txt"), dir.path() / "a (2).txt");
}

TEST(free_target, places_an_item_under_its_name_or_a_copy_name) {
  test_support::TempDir src;
  test_support::write_file(src.file("report.pdf"), "");
  test_support::write_file(src.file(".bashrc"), "");
  test_support::write_file(src.file("archive.tar.gz"), "");
  test_support::write_file(src.file("notes."), "");
  test_support::write_file(src.file("..hidden"), "");
  // A folder's dot starts no extension, which is why its copy is "Photos.2020 copy" and not
  // "Photos copy.2020".
  fs::create_directory(src.file("Photos.2020"));
  fs::create_symlink(src.file("Photos.2020"), src.file("link.d"));
  fs::create_symlink(src.file("report.pdf"), src.file("link.pdf"));
  struct Case {
    std::string item;
    std::vector<std::string> taken;  // names already in dest
    std::string placed;
  };
  // For files " copy" goes before the last dot: "archive.tar.gz" gives "archive.tar copy.gz". The
  // single leading dot of ".bashrc" does not count as one, while "..hidden" splits into "." and
  // ".hidden". Numbers start at 2, after the plain copy name.
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report copy.pdf"},
      {"report.pdf", {"report.pdf", "report copy.pdf"}, "report copy (2).pdf"},
      {"report.pdf",
       {"report.pdf", "report copy.pdf", "report copy (2).pdf"},
       "report copy (3).pdf"},
      {"Photos.2020", {"Photos.2020"}, "Photos.2020 copy"},
      {"Photos.2020", {"Photos.2020", "Photos.2020 copy"}, "Photos.2020 copy (2)"},
      {".bashrc", {".bashrc"}, ".bashrc copy"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar copy.gz"},
      {"notes.", {"notes."}, "notes copy."},
      {"..hidden", {"..hidden"}, ". copy.hidden"},
      {"link.d", {"link.d"}, "link.d copy"},        // a link judged by its target: a folder
      {"link.pdf", {"link.pdf"}, "link copy.pdf"},  // and a file
  };
  for (const Case& c : cases) {
    // The count tells apart rows that place the same item.
    SCOPED_TRACE(c.item + " after " + std::to_string(c.taken.size()));
    test_support::TempDir d;
    for (const std::string& name : c.taken) test_support::write_file(d.file(name), "");
    EXPECT_EQ(free_target(d.path(), src.file(c.item)), d.path() / c.placed);
  }
}

TEST(free_target, names_that_are_not_utf8_become_text) {
  test_support::TempDir src;
  test_support::TempDir dest;
  // A lone 0xE9 byte is not valid UTF-8. The file keeps that byte on disk, but the name proposed
  // for the destination has U+FFFD in its place.
  const fs::path odd = src.path() / std::string("caf\xe9.txt");
  test_support::write_file(odd, "");
  EXPECT_EQ(free_target(dest.path(), odd), dest.path() / "caf\uFFFD.txt");
}

}  // namespace
