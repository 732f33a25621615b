// The walk checked against real peers on generated folders: git's own ignore
// matching (`git check-ignore --no-index`) for ".gitignore" semantics, the nested
// repository included, and ripgrep's file listing for ".ignore" precedence.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mode_files/directory_scope/hard_ignore.h"
#include "mode_files/directory_scope/scope_fixture.h"
#include "mode_files/directory_scope/walker.h"
#include "support/files.h"

namespace ds = mode_files::directory_scope;

namespace {

using Files = std::vector<std::string>;

// Each folder is empty or ends in a slash, so folder + name is a complete relative path.
const std::vector<std::string> kOracleDirs = {"",     "a/",         "a/b/",  "a/b/c/", "build/",
                                              "src/", "src/build/", "docs/", "lib/x/", "lib/"};
// "build" and "c" are also folder names above, so patterns such as "build/" meet both kinds.
// Several names hold characters that are special in patterns, to test escaping.
const std::vector<std::string> kOracleNames = {"x.ts",  "y.md",  "build",  "keep.log",
                                               "z.log", "a.b.c", "Foo.TS", "[x].md",
                                               "t?.js", "#h.md", "c",      "doc.txt"};
// Pairs that differ in one detail are deliberate test material: "[x].md" is a character class and
// matches x.md, whereas "\\[x\\].md" matches the file literally named [x].md.
const std::vector<std::string> kOraclePatterns = {
    "*.log",      "!keep.log", "build/",       "/docs",   "a/**/c",   "**/y.md", "src/*.ts",
    "!src/x.ts",  "*.[mt]d",   "a/b/",         "lib/**",  "!lib/x/",  "\\#h.md", "[x].md",
    "\\[x\\].md", "t\\?.js",   "**/build",     "/a/b/c/", "!*.md",    "*.TS",    "c",
    "!c/",        "x.*",       "[!a-x].md",    "a/*/c",   "doc.txt/", "!build",  "src/**/x.ts",
    "*",          "!*/",       "[[:digit:]]*", "docs/**"};

// Shell quoting for paths that contain no single quote themselves.
std::string quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The environment keeps the user's and the system's git settings out of the answer, as a personal
// excludes file would change it. Error output is merged in, so a failing "init -q" shows git's
// message where an empty text is expected.
std::string git(const std::filesystem::path& dir, const std::string& args) {
  return test_support::command_output("cd " + quote(dir) +
                                      " && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 "
                                      "HOME=/nonexistent git " +
                                      args + " 2>&1");
}

// The lines a command printed, without an appended "<exit status N>".
Files lines_of(std::string text) {
  Files out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack a newline: for "a\nb" the second search finds nothing, the end
    // becomes 3, and "b" is still taken.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // check-ignore exits with status 1 when no path is ignored, which is a normal answer here and
    // must not end up as a file name.
    if (!line.empty() && !line.starts_with("<exit status")) out.push_back(line);
    at = end + 1;
  }
  std::ranges::sort(out);
  return out;
}

// Draws with replacement, so a rule may repeat. The order matters, since within one file the last
// matching rule wins. The generator's sequence is fixed by the standard but the distribution's is
// not, so a round can differ between standard libraries.
std::string random_rules(std::mt19937& rng, std::size_t count) {
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, kOraclePatterns.size() - 1);
  for (std::size_t i = 0; i < count; ++i) out += kOraclePatterns[pick(rng)] + "\n";
  return out;
}

// The walker drops these entries whatever the rules say, which the peers know nothing of, so they
// are removed from the peers' side too. "/r" is a made-up root that just makes the path absolute.
bool hidden_or_hard(const std::string& relative) {
  return ds::is_hard_ignored("/r", "/r/" + relative);
}

// Files not ignored by git in the repository at `repo`, relative to `prefix`.
Files git_kept(const std::filesystem::path& repo, const std::string& prefix, const Files& all) {
  std::string list;
  Files mine;
  for (const auto& f : all) {
    if (!f.starts_with(prefix)) continue;
    mine.push_back(f);
    list += f.substr(prefix.size()) + "\n";
  }
  // Kept inside ".git", where neither all_files nor the walker will list it.
  test_support::write_file(repo / ".git" / "oracle-paths", list);
  const Files ignored = lines_of(git(repo, "check-ignore --no-index --stdin < .git/oracle-paths"));
  const std::set<std::string> ignored_set(ignored.begin(), ignored.end());
  Files kept;
  for (const auto& f : mine) {
    // git echoes the paths as it was given them, without the prefix, so the lookup strips it
    // again. The result keeps the full path and the order of `all`.
    if (!ignored_set.contains(f.substr(prefix.size()))) kept.push_back(f);
  }
  return kept;
}

TEST(WalkerOracle, AgreesWithGitCheckIgnoreOnGeneratedRepositories) {
  // A fixed seed, so a failing round comes back on the next run.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 24; ++round) {
    test_support::TempDir dir;
    const auto root = dir.path() / "repo";
    std::filesystem::create_directories(root);
    ASSERT_EQ(git(root, "init -q"), "");
    // A nested repository below, with its own rules; the outer rules stop at it.
    const bool nested = round % 3 == 0;
    if (nested) {
      std::filesystem::create_directories(root / "lib/x");
      ASSERT_EQ(git(root / "lib/x", "init -q"), "");
    }
    std::vector<std::string> paths;
    for (const auto& d : kOracleDirs) {
      for (const auto& n : kOracleNames) {
        if (std::filesystem::exists(root / (d + n))) continue;
        // A name used as a folder elsewhere stays a folder.
        bool is_folder = false;
        // For example, "" + "build" is the folder "build/" in the list, so no file is made there,
        // while "a/" + "build" becomes a file. Creating both kinds under one name would fail.
        for (const auto& other : kOracleDirs) is_folder |= other == d + n + "/";
        if (!is_folder) paths.push_back(d + n);
      }
    }
    scope_fixture::touch_all(root, paths);
    // Elements of a braced list are evaluated left to right, so the files draw from rng in a fixed
    // order. In rounds without a nested repository, lib/x/.gitignore is just one more ignore file
    // of the outer one.
    scope_fixture::write_tree(root, {{".gitignore", random_rules(rng, 5)},
                                     {"a/.gitignore", random_rules(rng, 3)},
                                     {"src/.gitignore", random_rules(rng, 2)},
                                     {"lib/x/.gitignore", random_rules(rng, 2)}});
    Files all;
    for (const auto& f : scope_fixture::all_files(root)) {
      // This also drops the ".gitignore" files themselves, as their names begin with a dot.
      if (!hidden_or_hard(f)) all.push_back(f);
    }
    Files expected;
    if (nested) {
      Files outer;
      for (const auto& f : all) {
        if (!f.starts_with("lib/x/")) outer.push_back(f);
      }
      expected = git_kept(root, "", outer);
      // The nested folder is entered only when the outer rules keep it.
      const Files probe = lines_of(git(root, "check-ignore --no-index lib lib/x/"));
      // Output here means that the outer rules ignore lib or lib/x; the walk then never gets
      // inside, and no nested file is expected.
      if (probe.empty()) {
        for (const auto& f : git_kept(root / "lib/x", "lib/x/", all)) expected.push_back(f);
      }
      // The nested files were appended after the outer ones, while walked_files returns one sorted
      // list.
      std::ranges::sort(expected);
    } else {
      expected = git_kept(root, "", all);
    }
    EXPECT_EQ(scope_fixture::walked_files(root), expected)
        << "round " << round << "\n.gitignore:\n"
        << test_support::read_file(root / ".gitignore") << "a/.gitignore:\n"
        << test_support::read_file(root / "a/.gitignore") << "src/.gitignore:\n"
        << test_support::read_file(root / "src/.gitignore") << "lib/x/.gitignore:\n"
        << test_support::read_file(root / "lib/x/.gitignore");
  }
}

Files rg_files(const std::filesystem::path& root) {
  // --no-require-git makes rg obey ".gitignore" without a repository, and the other switches turn
  // off sources that the walker does not read: parent folders, the global file and the
  // repository's exclude file.
  const std::string out = test_support::command_output(
      "cd " + quote(root) +
      " && RIPGREP_CONFIG_PATH= rg --files --no-require-git --no-ignore-parent "
      "--no-ignore-global --no-ignore-exclude 2>/dev/null");
  Files kept;
  for (const auto& f : lines_of(out)) {
    // rg skips hidden entries by itself but has no special treatment of "node_modules".
    if (!hidden_or_hard(f)) kept.push_back(f);
  }
  return kept;
}

TEST(WalkerOracle, AgreesWithRipgrepOnIgnorePrecedence) {
  std::mt19937 rng(777);
  for (int round = 0; round < 24; ++round) {
    test_support::TempDir dir;
    const auto root = dir.path() / "tree";
    std::vector<std::string> paths;
    for (const auto& d : kOracleDirs) {
      for (const auto& n : kOracleNames) {
        bool is_folder = false;
        for (const auto& other : kOracleDirs) is_folder |= other == d + n + "/";
        if (!is_folder) paths.push_back(d + n);
      }
    }
    // Removed from rg's list by the filter, so the round fails if the walker enters node_modules.
    paths.push_back("node_modules/pkg/index.js");
    scope_fixture::touch_all(root, paths);
    // Folders with both kinds of file, and "a/b" with an ".ignore" below a ".gitignore", let the
    // two kinds disagree across levels.
    scope_fixture::write_tree(root, {{".gitignore", random_rules(rng, 4)},
                                     {".ignore", random_rules(rng, 3)},
                                     {"a/.gitignore", random_rules(rng, 3)},
                                     {"a/b/.ignore", random_rules(rng, 2)},
                                     {"src/.ignore", random_rules(rng, 2)},
                                     {"src/.gitignore", random_rules(rng, 2)}});
    EXPECT_EQ(scope_fixture::walked_files(root), rg_files(root))
        << "round " << round << "\n.gitignore:\n"
        << test_support::read_file(root / ".gitignore") << ".ignore:\n"
        << test_support::read_file(root / ".ignore") << "a/.gitignore:\n"
        << test_support::read_file(root / "a/.gitignore") << "a/b/.ignore:\n"
        << test_support::read_file(root / "a/b/.ignore") << "src/.ignore:\n"
        << test_support::read_file(root / "src/.ignore") << "src/.gitignore:\n"
        << test_support::read_file(root / "src/.gitignore");
  }
}

}  // namespace
