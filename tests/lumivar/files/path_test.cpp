/*
 * Checks how typed text becomes a path, from plain text cleaning up to lookups on a real disk. The
 * text step reads its variables from a fake environment, so its results don't depend on the
 * machine's own HOME. The lookups run on a small tree of folders and links that the fixture builds
 * anew for each test. Refusals are compared by their wording, because the message is part of the
 * result. The last tests cover the helpers that turn a path into a shown text, a name and an
 * extension.
 */
#include "lumivar/files/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::files::absolute;
using lumivar::files::resolve;
using lumivar::files::resolve_item;

TEST(absolute, cleans_expands_and_refuses_text) {
  const core::env::FakeEnv env{{"HOME", "/home/ada"}, {"PROJ", "/srv/proj"}, {"EMPTY", ""}};
  struct Case {
    std::string input;
    std::string text;   // the cleaned text, or
    std::string error;  // the refusal
  };
  // The rows fix the order of the steps: outer white space goes first, then quotes, then "~" and
  // %NAME% are expanded. White space inside the quotes stays, so "\" /tmp/a\"" becomes " /tmp/a"
  // and is refused. Percent signs are paired from left to right: in "/a/%NOPE%HOME%" the pair
  // around NOPE is used up, which leaves "HOME%" without an opening sign. An unknown name stays as
  // typed, while a known but empty one vanishes.
  const Case cases[] = {
      {"/tmp/a", "/tmp/a", ""},
      {"  /tmp/a \t\n", "/tmp/a", ""},
      {"\u00a0\u3000/tmp/a\u2029", "/tmp/a", ""},
      {"\"/tmp/a b\"", "/tmp/a b", ""},
      {" \"\"/tmp/a\"\" ", "/tmp/a", ""},
      {"\" /tmp/a\"", " /tmp/a", "' /tmp/a' is not a full path"},
      {"~", "/home/ada", ""},
      {"~/Documents", "/home/ada/Documents", ""},
      {"\"~/Documents\"", "/home/ada/Documents", ""},
      {"~\\x", "/home/ada\\x", ""},
      {"~ada/x", "", "'~ada/x' is not a full path"},
      {"%HOME%/Desktop", "/home/ada/Desktop", ""},
      {"%PROJ%%PROJ%", "/srv/proj/srv/proj", ""},
      {"%NOPE%/x", "", "'%NOPE%/x' is not a full path"},
      {"/a/%NOPE%/%HOME%", "/a/%NOPE%//home/ada", ""},
      {"/a/%NOPE%HOME%", "/a/%NOPE%HOME%", ""},
      {"/a/%%HOME%", "/a/%%HOME%", ""},
      {"/a/100%", "/a/100%", ""},
      {"/a/%EMPTY%", "/a/", ""},
      {"/a/%=x%", "/a/%=x%", ""},
      {"Documents", "", "'Documents' is not a full path"},
      {"./x", "", "'./x' is not a full path"},
      {"", "", "path is required"},
      {"  ", "", "path is required"},
      {"\"\"", "", "path is required"},
      {"\\\\.\\PhysicalDrive0", "", "'\\\\.\\PhysicalDrive0' is not a folder or file"},
      {"\\\\?\\GLOBALROOT\\Device", "", "'\\\\?\\GLOBALROOT\\Device' is not a folder or file"},
      {"\\\\?\\C:\\x", "", "'\\\\?\\C:\\x' is not a full path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = absolute(c.input, env);
    // An empty error marks a row that must succeed. In a refusal row the text is not compared,
    // even where it is filled in.
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->text, c.text);
      EXPECT_EQ(got->path, fs::path(c.text));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(absolute, a_variable_that_is_not_utf8_stays_unexpanded) {
  // The byte 0xFF can't occur in UTF-8. The name therefore stays in the text, which then doesn't
  // start with "/" and is refused with the input quoted unchanged.
  const core::env::FakeEnv env{{"BAD", "/x\xff"}};
  const auto got = absolute("%BAD%/y", env);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "'%BAD%/y' is not a full path");
}

// Gives each test a folder "real" with a file and a subfolder, a link to that folder, and a link
// whose target is not created.
class Resolving : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself lie behind a link. Without the canonical form, the expected
    // paths would differ from the resolved ones on such a machine.
    root_ = fs::canonical(dir_.path());
    fs::create_directories(root_ / "real" / "inner");
    test_support::write_file(root_ / "real" / "file.txt", "x");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    fs::create_symlink(root_ / "missing", root_ / "dangling");
  }
  // Joining with "/" doesn't normalise, so "..", "." and a trailing slash reach the tested
  // function as written.
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  test_support::TempDir dir_{"bv-lumivar-path"};
  fs::path root_;
};

TEST_F(Resolving, follows_every_link_and_dot) {
  const core::env::FakeEnv env{{"HOME", root_.string()}};
  struct Case {
    std::string input;
    fs::path resolved;
  };
  // Paths are compared component by component, so a trailing slash left on "real/inner" would fail
  // its row. "link/inner/../file.txt" goes through the link into real/inner, back up to real, and
  // ends at real/file.txt.
  const Case cases[] = {
      {at("real"), root_ / "real"},
      {at("link"), root_ / "real"},
      {at("link/inner/../file.txt"), root_ / "real" / "file.txt"},
      {at("real/./inner/"), root_ / "real" / "inner"},
      {"~/link", root_ / "real"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = resolve(c.input, env);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.resolved);
  }
}

TEST_F(Resolving, a_missing_item_names_the_cleaned_text_and_the_system_error) {
  const core::env::FakeEnv env;
  struct Case {
    std::string input;
    std::string error;
  };
  // The messages show the text after cleaning, so the first row loses its spaces and quotes. A
  // path that runs through a file gives error 20 instead of 2. The explicit length 8 keeps the
  // zero byte and the "b" behind it; built from the bare literal, the string would end after
  // "/tmp/a".
  const Case cases[] = {
      {" \"" + at("nope") + "\" ",
       "Can't find '" + at("nope") + "': No such file or directory (os error 2)"},
      {at("dangling"),
       "Can't find '" + at("dangling") + "': No such file or directory (os error 2)"},
      {at("real/file.txt/x"),
       "Can't find '" + at("real/file.txt/x") + "': Not a directory (os error 20)"},
      {"Documents", "'Documents' is not a full path"},
      {std::string("/tmp/a\0b", 8),
       "Can't find '" + std::string("/tmp/a\0b", 8) + "': Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = resolve(c.input, env);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST_F(Resolving, an_item_is_taken_as_itself_not_as_its_target) {
  const core::env::FakeEnv env;
  struct Case {
    std::string input;
    std::optional<fs::path> resolved;  // none: "Can't find"
  };
  // Links on the way to the item are followed, but a link in last place stays, so a dangling link
  // is found here although resolve refuses it. A path ending in "." or ".." names no entry of its
  // own and is resolved as a whole.
  const Case cases[] = {
      {at("dangling"), root_ / "dangling"},
      {at("link"), root_ / "link"},
      {at("link/file.txt"), root_ / "real" / "file.txt"},
      {at("link/inner/."), root_ / "real" / "inner"},
      {at("real/inner/.."), root_ / "real"},
      {"/", fs::path("/")},
      {at("nope"), std::nullopt},
      {at("nope/x"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = resolve_item(c.input, env);
    if (c.resolved.has_value()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.resolved);
    } else {
      ASSERT_FALSE(got.has_value());
      // With start position 0, rfind can match only at the front, so this is a prefix test that
      // leaves the system error open.
      EXPECT_EQ(got.error().rfind("Can't find '" + c.input + "': ", 0), 0u) << got.error();
    }
  }
}

TEST(display, replaces_bytes_that_are_not_utf8) {
  EXPECT_EQ(lumivar::files::display("/tmp/caf\xc3\xa9"), "/tmp/caf\xc3\xa9");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xff escape. The bytes EF BF BD are U+FFFD, the replacement character.
  EXPECT_EQ(lumivar::files::display("/tmp/a\xff"
                                    "b"),
            "/tmp/a\xef\xbf\xbd"
            "b");
}

TEST(file_name, is_the_last_real_component) {
  struct Case {
    fs::path path;
    std::optional<std::string> name;
  };
  // A trailing slash or "." is skipped to reach the name before it, while ".." and the root have
  // no name.
  const Case cases[] = {
      {"/a/b.txt", "b.txt"}, {"/a/b/", "b"},          {"/a/b/.", "b"},
      {"/", std::nullopt},   {"/a/..", std::nullopt}, {"//", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lumivar::files::file_name(c.path), c.name);
  }
}

TEST(extension, follows_the_last_dot_but_not_a_leading_one) {
  struct Case {
    std::string name;
    std::optional<std::string> ext;
  };
  // No extension and an empty one are different results: "plain" gives none, "notes." gives "". In
  // "..x" the last dot is the second character and so counts, but ".." as a whole has no
  // extension.
  const Case cases[] = {
      {"a.pdf", "pdf"}, {"Archive.TAR.GZ", "GZ"}, {".bashrc", std::nullopt}, {"..x", "x"},
      {"notes.", ""},   {"plain", std::nullopt},  {"..", std::nullopt},      {".a.b", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lumivar::files::extension(c.name), c.ext);
  }
  // This helper takes a path instead of a name, and reports a missing extension as an empty
  // string.
  EXPECT_EQ(lumivar::files::lower_extension("/x/Archive.TAR.GZ"), "gz");
  EXPECT_EQ(lumivar::files::lower_extension("/x/.bashrc"), "");
}

}  // namespace
