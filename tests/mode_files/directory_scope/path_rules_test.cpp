/*
 * Checks the path rules as functions on text: which paths are dropped outright, which extensions
 * are accepted, and how two paths compare component by component. The first two are table tests,
 * where a struct pairs an input with its expected answer and a parameterised test runs once per
 * row. The remaining tests call the functions with literals. Nothing here touches the disk, so the
 * paths need not exist.
 */
#include <gtest/gtest.h>

#include <string>

#include "mode_files/directory_scope/hard_ignore.h"
#include "mode_files/directory_scope/path_parts.h"
#include "mode_files/directory_scope/supported_ext.h"

namespace ds = mode_files::directory_scope;

namespace {

struct HardIgnoreCase {
  const char* root;
  const char* path;
  bool expected;
};

class HardIgnoreTable : public testing::TestWithParam<HardIgnoreCase> {};

// The generated test names carry just an index, so the streamed root and path are what identify a
// failing row.
TEST_P(HardIgnoreTable, TestsComponentsRelativeToTheRoot) {
  const auto& c = GetParam();
  EXPECT_EQ(ds::is_hard_ignored(c.root, c.path), c.expected) << c.root << " | " << c.path;
}

// Rows sit on both sides of a rule: "node_modules" matches as a whole component, last or in the
// middle, while "Node_Modules" and "node_modules_x" do not. The ".." row expects true because the
// path is not resolved first and ".." is itself a component that begins with a dot.
INSTANTIATE_TEST_SUITE_P(
    Paths, HardIgnoreTable,
    testing::Values(HardIgnoreCase{"/root", "/root/src/.env", true},
                    HardIgnoreCase{"/root", "/root/a/node_modules/x.js", true},
                    HardIgnoreCase{"/root", "/root/.github/ci.yml", true},
                    HardIgnoreCase{"/root", "/root/Node_Modules/x.js", false},
                    HardIgnoreCase{"/root", "/root/src/main.rs", false},
                    HardIgnoreCase{"/root", "/root/node_modules", true},
                    HardIgnoreCase{"/root", "/root/node_modules_x/a.js", false},
                    // The root's own components are not tested when the path is under it.
                    HardIgnoreCase{"/home/u/.config/p", "/home/u/.config/p/a.ts", false},
                    HardIgnoreCase{"/home/u/.config/p", "/home/u/.config/p", false},
                    // Outside the root the whole path is tested.
                    HardIgnoreCase{"/work/proj", "/home/u/.config/p/a.ts", true},
                    HardIgnoreCase{"/work/proj", "/home/u/p/a.ts", false},
                    // "/root/ab" is not under "/root/a": the whole path is tested.
                    HardIgnoreCase{"/root/a", "/root/ab/x.ts", false},
                    // Repeated separators and "." parts are no components; ".." is.
                    HardIgnoreCase{"/root", "/root//src/./main.rs", false},
                    HardIgnoreCase{"/root", "/root/src/../main.rs", true},
                    HardIgnoreCase{"/root", "/root/src/main.rs/", false},
                    // A component that is not UTF-8 never matches.
                    HardIgnoreCase{"/root", "/root/\xff.x/a.ts", false},
                    HardIgnoreCase{"/root", "/root/.\xff/a.ts", false}));

struct ExtensionCase {
  const char* path;
  bool expected;
};

class SupportedExtTable : public testing::TestWithParam<ExtensionCase> {};

TEST_P(SupportedExtTable, LowerCasesTheLastExtension) {
  EXPECT_EQ(ds::is_supported_ext(GetParam().path), GetParam().expected) << GetParam().path;
}

// A leading dot does not start an extension, so ".gitignore" has none while ".hidden.md" has "md".
// Just the part after the last dot counts: "archive.tar.gz" is judged as "gz". In "dir.md/.." the
// last component is "..", so the "md" before it plays no part.
INSTANTIATE_TEST_SUITE_P(
    Names, SupportedExtTable,
    testing::Values(ExtensionCase{"src/App.TSX", true}, ExtensionCase{"x.h", true},
                    ExtensionCase{"/a/b/Report.PDF", true}, ExtensionCase{"build.gradle", true},
                    ExtensionCase{"a.b.c.md", true}, ExtensionCase{".hidden.md", true},
                    ExtensionCase{"README", false}, ExtensionCase{"Makefile", false},
                    ExtensionCase{".gitignore", false}, ExtensionCase{"archive.tar.gz", false},
                    ExtensionCase{"notes.markdown", false}, ExtensionCase{"trailing.", false},
                    ExtensionCase{"dir.md/..", false}, ExtensionCase{"x.m\xff", false},
                    ExtensionCase{"", false}, ExtensionCase{"/", false}));

TEST(SupportedExt, EveryListedExtensionInEitherCase) {
  const char* all[] = {"pdf",   "txt",    "md",  "docx",   "xlsx",  "pptx", "csv",  "ts",   "tsx",
                       "js",    "jsx",    "mjs", "cjs",    "rs",    "py",   "go",   "rb",   "kt",
                       "swift", "c",      "h",   "cpp",    "hpp",   "cc",   "cxx",  "hh",   "java",
                       "scala", "svelte", "vue", "astro",  "css",   "scss", "less", "json", "yaml",
                       "yml",   "toml",   "sql", "sh",     "bash",  "zsh",  "lua",  "php",  "dart",
                       "zig",   "ex",     "exs", "groovy", "gradle"};
  for (const char* ext : all) {
    std::string upper(ext);
    // Upper-cases ASCII letters by hand, independent of the locale: 'a' is 97 and becomes 65, 'A'.
    for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    // is_supported_extension takes the bare extension, is_supported_ext a whole path, hence the
    // "f." prefix two lines on.
    EXPECT_TRUE(ds::is_supported_extension(ext)) << ext;
    EXPECT_TRUE(ds::is_supported_extension(upper)) << upper;
    EXPECT_TRUE(ds::is_supported_ext(std::string("f.") + ext)) << ext;
  }
  // "m" and "tsxx" catch a match on a mere prefix, and ".md" shows that the dot must be stripped
  // by the caller.
  for (const char* other : {"", "markdown", "gz", "m", "tsxx", ".md", "exe"}) {
    EXPECT_FALSE(ds::is_supported_extension(other)) << other;
  }
}

TEST(SupportedExt, ExtensionOfKeepsCase) {
  EXPECT_EQ(ds::extension_of("dir/Report.PDF"), "PDF");
  // A trailing dot gives an extension that is present but empty, unlike the two names below, which
  // give no extension.
  EXPECT_EQ(ds::extension_of("trailing."), "");
  EXPECT_FALSE(ds::extension_of(".gitignore"));
  EXPECT_FALSE(ds::extension_of("dir/.."));
}

}  // namespace

namespace {

// Mind the argument order: path_starts_with takes the path first and the base second,
// relative_text the base first.
TEST(PathParts, ComparesWholeComponents) {
  EXPECT_TRUE(ds::path_starts_with("/a/b/c.ts", "/a/b"));
  EXPECT_TRUE(ds::path_starts_with("/a/b", "/a/b/"));
  EXPECT_TRUE(ds::path_starts_with("/a//b/./c", "/a/b"));
  EXPECT_FALSE(ds::path_starts_with("/a/bc/x.ts", "/a/b"));
  EXPECT_FALSE(ds::path_starts_with("a/b", "/a"));
  EXPECT_EQ(ds::relative_text("/a/b", "/a/b//c/./d.ts"), "c/d.ts");
  // The base itself yields an empty text, while a path outside the base yields no value; callers
  // must keep the two apart.
  EXPECT_EQ(ds::relative_text("/a/b", "/a/b"), "");
  EXPECT_FALSE(ds::relative_text("/a/b", "/a/bc"));
  EXPECT_TRUE(ds::same_components("src//a.ts", "src/./a.ts"));
  EXPECT_FALSE(ds::same_components("src/a.ts", "src/A.ts"));
}

}  // namespace
