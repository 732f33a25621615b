/*
 * Runs the version parser over a table of texts, and the program check over small shell scripts
 * written into a temporary folder. Each script is made executable and handed to `check`, whose
 * error text is compared in full, with the script's path filled in. The last test overwrites a
 * program at the same path to show that an earlier acceptance does not stick to the path.
 */
#include "core/node_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/files.h"

namespace {

TEST(node_version, parse) {
  struct Case {
    std::string_view text;
    // Set all three or none: only `major` decides whether a result is expected, and the other two
    // are then dereferenced unchecked.
    std::optional<int> major, minor, patch;
  };
  const Case cases[] = {
      {"v20.20.2\n", 20, 20, 2},
      {"  v18.19.1  ", 18, 19, 1},
      {"v22.0.0-nightly20240101abcdef", 22, 0, 0},
      {"v21.1.0+local", 21, 1, 0},
      {"20.20.2", {}, {}, {}},  // no leading v
      {"v20.20", {}, {}, {}},   // no patch
      {"v20.x.2", {}, {}, {}},
      {"v20.20.2 extra", {}, {}, {}},
      {"", {}, {}, {}},
      {"Python 3.11.7", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = core::node_version::parse(c.text);
    ASSERT_EQ(got.has_value(), c.major.has_value());
    if (!got) continue;
    EXPECT_EQ(got->major, *c.major);
    EXPECT_EQ(got->minor, *c.minor);
    EXPECT_EQ(got->patch, *c.patch);
  }
}

// Stand-in programs: shell scripts that answer --version as the case wants.
TEST(node_version, check_names_the_program_and_what_is_wrong) {
  test_support::TempDir dir("bv-node-version");
  struct Case {
    std::string_view name;
    std::string_view script;    // empty: no file at all
    std::string_view expected;  // empty: accepted
  };
  // The exit status outweighs the output: "failing" prints an acceptable v20.1.0 but ends with 3,
  // so it is refused.
  const Case cases[] = {
      {"current", "#!/bin/sh\necho v20.20.2\n", ""},
      {"newer", "#!/bin/sh\necho v24.1.0\n", ""},
      {"old", "#!/bin/sh\necho v18.19.0\n", "Node.js 20 or newer is needed, but {} is v18.19.0"},
      {"mute", "#!/bin/sh\n", "{} is not a working Node.js (it printed no version)"},
      {"failing", "#!/bin/sh\necho v20.1.0\nexit 3\n",
       "{} is not a working Node.js (exit status: 3)"},
      {"missing", "", "Node.js at {} cannot be started: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = dir.file(c.name);
    if (!c.script.empty()) {
      test_support::write_file(program, c.script);
      ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    }
    const auto got = core::node_version::check(program);
    if (c.expected.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
      continue;
    }
    ASSERT_FALSE(got.has_value());
    std::string expected(c.expected);
    // A refusal text has to contain `{}`, since without it `find` returns npos and `replace`
    // throws std::out_of_range.
    expected.replace(expected.find("{}"), 2, program.string());
    EXPECT_EQ(got.error(), expected);
  }
}

// A program replaced by another one is asked again.
TEST(node_version, a_changed_program_is_asked_again) {
  test_support::TempDir dir("bv-node-version");
  const auto program = dir.file("node");
  test_support::write_file(program, "#!/bin/sh\necho v20.0.0\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  ASSERT_TRUE(core::node_version::check(program).has_value());
  // The shell drops `# older`, so only v16.20.2 is printed, while the file grows from 23 to 32
  // bytes and differs in size as well as content.
  test_support::write_file(program, "#!/bin/sh\necho v16.20.2 # older\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const auto got = core::node_version::check(program);
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().find("v16.20.2"), std::string::npos);
}

}  // namespace
