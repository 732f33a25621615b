#include "mode_files/directory_scope/ignore_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "mode_files/directory_scope/scope_fixture.h"
#include "support/files.h"

namespace ds = mode_files::directory_scope;

namespace {

struct RuleCase {
  const char* rules;  // the ignore file's content
  const char* path;   // relative to the rule root
  bool is_dir;
  ds::Decision expected;
};

constexpr ds::Decision kNone = ds::Decision::none;
constexpr ds::Decision kIgnored = ds::Decision::ignored;
constexpr ds::Decision kKept = ds::Decision::whitelisted;

class IgnoreRulesTable : public testing::TestWithParam<RuleCase> {};

TEST_P(IgnoreRulesTable, DecidesLikeGit) {
  const RuleCase& c = GetParam();
  const auto file = ds::IgnoreFile::compile("/r", c.rules);
  EXPECT_EQ(file.matched_relative(c.path, c.is_dir), c.expected)
      << "rules:\n"
      << c.rules << "path: " << c.path << (c.is_dir ? " (dir)" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, IgnoreRulesTable,
    testing::Values(
        // A name without "/" matches at any depth, files and directories alike.
        RuleCase{"*.log\n", "a.log", false, kIgnored},
        RuleCase{"*.log\n", "x/y/a.log", false, kIgnored},
        RuleCase{"*.log\n", "a.log.txt", false, kNone},
        RuleCase{"build\n", "src/build", true, kIgnored},
        // "*" and "?" stop at "/".
        RuleCase{"src/*.ts\n", "src/a.ts", false, kIgnored},
        RuleCase{"src/*.ts\n", "src/x/a.ts", false, kNone},
        RuleCase{"a?c\n", "abc", false, kIgnored}, RuleCase{"a/?/c\n", "a///c", false, kNone},
        // A "/" at the start or inside anchors the pattern to the file's folder.
        RuleCase{"/docs\n", "docs", true, kIgnored}, RuleCase{"/docs\n", "x/docs", true, kNone},
        RuleCase{"x/docs\n", "x/docs", false, kIgnored},
        RuleCase{"x/docs\n", "y/x/docs", false, kNone},
        // A trailing "/" limits the rule to directories.
        RuleCase{"build/\n", "build", true, kIgnored}, RuleCase{"build/\n", "build", false, kNone},
        RuleCase{"build/\n", "deep/build", true, kIgnored},
        // "**" forms.
        RuleCase{"**/y.md\n", "y.md", false, kIgnored},
        RuleCase{"**/y.md\n", "a/b/y.md", false, kIgnored},
        RuleCase{"a/**/c\n", "a/c", true, kIgnored},
        RuleCase{"a/**/c\n", "a/x/y/c", true, kIgnored}, RuleCase{"a/**/c\n", "b/a/c", true, kNone},
        RuleCase{"lib/**\n", "lib/x/y.txt", false, kIgnored},
        RuleCase{"lib/**\n", "lib", true, kNone}, RuleCase{"a**b\n", "aXb", false, kIgnored},
        RuleCase{"a/b**\n", "a/b/c", false, kNone}, RuleCase{"**\n", "any/thing", false, kIgnored},
        // Negation: the last matching rule decides.
        RuleCase{"*.log\n!keep.log\n", "keep.log", false, kKept},
        RuleCase{"!keep.log\n*.log\n", "keep.log", false, kIgnored},
        RuleCase{"*.log\n!keep.log\n", "other.log", false, kIgnored},
        // A negated directory-only rule does not reach files.
        RuleCase{"*\n!d/\n", "d", false, kIgnored}, RuleCase{"*\n!d/\n", "d", true, kKept},
        // Classes, ranges, named classes, negated classes.
        RuleCase{"*.[mt]d\n", "a.md", false, kIgnored}, RuleCase{"*.[mt]d\n", "a.xd", false, kNone},
        RuleCase{"[a-c]x\n", "bx", false, kIgnored}, RuleCase{"[a-c]x\n", "dx", false, kNone},
        RuleCase{"[!a-c]x\n", "dx", false, kIgnored}, RuleCase{"[^a-c]x\n", "ax", false, kNone},
        RuleCase{"[[:digit:]]*\n", "7up", false, kIgnored},
        RuleCase{"[[:upper:]]*\n", "lower", false, kNone},
        RuleCase{"[]]x\n", "]x", false, kIgnored}, RuleCase{"a[/]b\n", "a/b", false, kNone},
        // Escapes: "\#", "\!", "\?", "\[", an escaped trailing space.
        RuleCase{"\\#h.md\n", "#h.md", false, kIgnored}, RuleCase{"#h.md\n", "#h.md", false, kNone},
        RuleCase{"\\!bang\n", "!bang", false, kIgnored},
        RuleCase{"t\\?.js\n", "t?.js", false, kIgnored},
        RuleCase{"t\\?.js\n", "tx.js", false, kNone},
        RuleCase{"\\[x\\].md\n", "[x].md", false, kIgnored},
        RuleCase{"[x].md\n", "x.md", false, kIgnored},
        RuleCase{"trail\\ \n", "trail ", false, kIgnored},
        RuleCase{"trail   \n", "trail", false, kIgnored},
        // Case is kept.
        RuleCase{"*.TS\n", "a.ts", false, kNone},
        // Line ends, byte-order mark, blank lines and comments.
        RuleCase{"\xEF\xBB\xBF*.bom\r\n\r\n# *.md\r\n", "a.bom", false, kIgnored},
        RuleCase{"# *.md\n\n", "a.md", false, kNone},
        // A bad line costs only that line.
        RuleCase{"[unclosed\n*.md\n", "a.md", false, kIgnored},
        RuleCase{"bad\\\n*.md\n", "a.md", false, kIgnored},
        RuleCase{"[[:nosuch:]]\n*.md\n", "a.md", false, kIgnored},
        RuleCase{"\xff\xfe.md\n*.md\n", "a.md", false, kIgnored}));

TEST(IgnoreRules, CompileRuleKeepsTheLineAndItsFlags) {
  const auto negated = ds::compile_rule("!/out/");
  ASSERT_TRUE(negated);
  EXPECT_EQ(negated->pattern, "!/out/");
  EXPECT_TRUE(negated->negated);
  EXPECT_TRUE(negated->directory_only);

  for (const char* nothing : {"", "# comment", "   ", "!", "/", "[abc"}) {
    EXPECT_FALSE(ds::compile_rule(nothing)) << '"' << nothing << '"';
  }
}

TEST(IgnoreRules, MatchedStripsDotSlashAndTheRuleRoot) {
  const auto file = ds::IgnoreFile::compile("/r/a", "b/*.md\n!keep.md\n");
  EXPECT_EQ(file.matched("/r/a/b/x.md", false), kIgnored);
  EXPECT_EQ(file.matched("/r/a//b/x.md", false), kIgnored);
  // A bare file name is matched as it is.
  EXPECT_EQ(file.matched("keep.md", false), kKept);
  EXPECT_EQ(file.matched("./keep.md", false), kKept);
  // "/r/ab" is not under "/r/a": the whole path is matched and "b/*.md" fails.
  EXPECT_EQ(file.matched("/r/ab/x.md", false), kNone);
}

TEST(IgnoreRules, LoadReadsRegularFilesOnly) {
  test_support::TempDir dir;
  scope_fixture::write_tree(dir.path(), {{".gitignore", "*.md\n"}, {"sub/.gitignore/x", ""}});
  const auto loaded = ds::load_ignore_file(dir.path(), ".gitignore");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->rule_root(), dir.path());
  ASSERT_EQ(loaded->rules().size(), 1u);
  EXPECT_FALSE(ds::load_ignore_file(dir.path(), ".ignore"));
  // A directory of that name is no ignore file.
  EXPECT_FALSE(ds::load_ignore_file(dir.path() / "sub", ".gitignore"));
}

TEST(IgnoreRules, LoadKeepsToItsBudgets) {
  test_support::TempDir dir;
  // A pattern longer than any path is skipped like a malformed line: matching
  // recurses once per "*", and a megabyte of "*a" would run out of stack.
  std::string stars;
  while (stars.size() <= ds::max_pattern_bytes) stars += "*a";
  const std::string at_limit = std::string(ds::max_pattern_bytes - 3, 'x') + ".md";
  scope_fixture::write_tree(dir.path(), {{".gitignore", stars + "\n" + at_limit + "\n*.log\n"}});
  const auto loaded = ds::load_ignore_file(dir.path(), ".gitignore");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->rules().size(), 2u);
  EXPECT_EQ(loaded->rules()[0].pattern, at_limit);
  EXPECT_EQ(loaded->matched_relative(std::string(4'000, 'a'), false), kNone);

  // A file above the size budget is treated as unreadable.
  const std::string big(ds::max_ignore_file_bytes + 1, '\n');
  scope_fixture::write_tree(dir.path(), {{".ignore", big}, {"sub/.ignore", big.substr(1)}});
  EXPECT_FALSE(ds::load_ignore_file(dir.path(), ".ignore"));
  EXPECT_TRUE(ds::load_ignore_file(dir.path() / "sub", ".ignore"));
}

TEST(IgnoreRules, ANamedPipeIsNoIgnoreFileAndDoesNotHoldTheCaller) {
  test_support::TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / ".gitignore").c_str(), 0600), 0);
  EXPECT_FALSE(ds::load_ignore_file(dir.path(), ".gitignore"));
}

}  // namespace
