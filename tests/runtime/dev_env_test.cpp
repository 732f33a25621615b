/*
 * Tests the loader of .env files in three layers: parsing text, finding the repository root, and
 * choosing and reading one file from a directory tree. The tree tests build a small checkout in a
 * temporary folder and call the loader with a fake environment and a recording setter. They then
 * compare the variables that were set and, in some cases, the path of the file that was used.
 */
#include "runtime/dev_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using runtime::dev_env::Variables;

TEST(dev_env, parse) {
  struct Case {
    std::string text;
    std::optional<Variables> vars;  // none: the file fails
  };
  const Case cases[] = {
      {"", Variables{}},
      {"\n# comment\n   \n", Variables{}},
      {"A=1\nB=two\n", Variables{{"A", "1"}, {"B", "two"}}},
      {"export BACKEND_URL=http://127.0.0.1:8080\n",
       Variables{{"BACKEND_URL", "http://127.0.0.1:8080"}}},
      {"A = spaced out  \r\n", Variables{{"A", "spaced out"}}},
      {"A=value # a comment\n", Variables{{"A", "value"}}},
      {"A=x#y\n", Variables{{"A", "x#y"}}},
      {"A='lit $HOME \\n'\n", Variables{{"A", "lit $HOME \\n"}}},
      {"A=\"line\\nnext \\\"q\\\" \\\\ $\"\n", Variables{{"A", "line\nnext \"q\" \\ $"}}},
      {"A=\"x\" # note\n", Variables{{"A", "x"}}},
      {"A=\nB=''\n", Variables{{"A", ""}, {"B", ""}}},
      {"last=no newline", Variables{{"last", "no newline"}}},
      {"my.var_2=1\n", Variables{{"my.var_2", "1"}}},
      // Malformed lines fail the whole file.
      {"A=1\nnot an assignment\n", std::nullopt},
      {"=1\n", std::nullopt},
      {"1A=1\n", std::nullopt},
      {"A-B=1\n", std::nullopt},
      {"A=\"unterminated\n", std::nullopt},
      {"A='unterminated\n", std::nullopt},
      {"A=\"x\" trailing\n", std::nullopt},
      {"A=\"bad \\q escape\"\n", std::nullopt},
      {"A=half\"quoted\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Variables> got = runtime::dev_env::parse(c.text);
    // Stops at the first mismatch, so the dereference below is reached only when a value is
    // present.
    ASSERT_EQ(got.has_value(), c.vars.has_value()) << (got ? "" : got.error());
    if (c.vars) {
      EXPECT_EQ(*got, *c.vars);
    }
  }
}

TEST(dev_env, parse_errors_name_the_line) {
  EXPECT_EQ(runtime::dev_env::parse("A=1\n\nB\n").error(), "line 3: no '=' in the line");
}

// A checkout: <tmp>/outer/repo (CMakeLists.txt + .git) with repo/app/run inside.
class DevEnvTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(run_dir());
    fs::create_directories(repo() / ".git");
    test_support::write_file(repo() / "CMakeLists.txt", "project(x)\n");
    // The upper folders of the tree hold a CMakeLists.txt too, without .git:
    // only the folder holding both is the root.
    test_support::write_file(repo() / "app" / "CMakeLists.txt", "\n");
  }

  fs::path outer() const { return dir.path() / "outer"; }
  fs::path repo() const { return outer() / "repo"; }
  fs::path run_dir() const { return repo() / "app" / "run"; }

  // Loads from `cwd` as `owner`; answers the variables set.
  std::map<std::string, std::string> load(const fs::path& cwd, uid_t owner = ::geteuid()) {
    // Holds only what this call assigned, so a variable that was already in the environment does
    // not appear in it.
    std::map<std::string, std::string> set;
    loaded = runtime::dev_env::load({.working_dir = cwd,
                                     .owner = owner,
                                     .env = &env,
                                     .set = [&](const std::string& name, const std::string& value) {
                                       set[name] = value;
                                       // Also written to the fake environment, so that the
                                       // loader's own lookups see the values it has set.
                                       env.set(name, value);
                                     }});
    return set;
  }

  test_support::TempDir dir{"dev-env"};
  core::env::FakeEnv env;
  // The file the last load used, or none if it used no file.
  std::optional<fs::path> loaded;
};

TEST_F(DevEnvTree, repository_root_is_the_folder_with_cmake_and_git) {
  EXPECT_EQ(runtime::dev_env::repository_root(run_dir()), repo());
  EXPECT_EQ(runtime::dev_env::repository_root(repo()), repo());
  // The outer folder contains the checkout but is not inside it: the search goes upwards only.
  EXPECT_EQ(runtime::dev_env::repository_root(outer()), std::nullopt);
}

// The files are not merged. Once the parent's file is loaded, ONLY_CWD from the working directory
// is not set, even though nothing conflicts with it.
TEST_F(DevEnvTree, the_parent_folders_file_wins_over_the_working_directorys) {
  test_support::write_file(repo() / "app" / ".env", "FROM=parent\nONLY_PARENT=1\n");
  test_support::write_file(run_dir() / ".env", "FROM=cwd\nONLY_CWD=1\n");
  const auto set = load(run_dir());
  EXPECT_EQ(set, (std::map<std::string, std::string>{{"FROM", "parent"}, {"ONLY_PARENT", "1"}}));
  EXPECT_EQ(loaded, repo() / "app" / ".env");
}

// The app folder has no file here, so the search climbs one level further and still prefers what
// it finds to the working directory's file.
TEST_F(DevEnvTree, the_parent_search_goes_up_to_the_root) {
  test_support::write_file(repo() / ".env", "FROM=root\n");
  test_support::write_file(run_dir() / ".env", "FROM=cwd\n");
  EXPECT_EQ(load(run_dir()), (std::map<std::string, std::string>{{"FROM", "root"}}));
}

TEST_F(DevEnvTree, the_working_directorys_file_when_no_parent_has_one) {
  test_support::write_file(run_dir() / ".env", "FROM=cwd\n");
  EXPECT_EQ(load(run_dir()), (std::map<std::string, std::string>{{"FROM", "cwd"}}));
}

// The root's parent lies outside the checkout, so the usual preference for parent folders must not
// apply here.
TEST_F(DevEnvTree, at_the_root_only_the_roots_own_file) {
  test_support::write_file(outer() / ".env", "FROM=outside\n");
  test_support::write_file(repo() / ".env", "FROM=root\n");
  EXPECT_EQ(load(repo()), (std::map<std::string, std::string>{{"FROM", "root"}}));
}

TEST_F(DevEnvTree, the_search_stops_at_the_repository_root) {
  test_support::write_file(outer() / ".env", "FROM=outside\n");
  EXPECT_TRUE(load(run_dir()).empty());
  EXPECT_EQ(loaded, std::nullopt);
}

// Without a repository root even the working directory's own file is ignored.
TEST_F(DevEnvTree, nothing_is_loaded_outside_a_checkout) {
  fs::create_directories(outer() / "elsewhere");
  test_support::write_file(outer() / ".env", "FROM=outside\n");
  test_support::write_file(outer() / "elsewhere" / ".env", "FROM=here\n");
  EXPECT_TRUE(load(outer() / "elsewhere").empty());
}

// The environment has priority over the file, variable by variable: BACKEND_URL is skipped while
// OTHER from the same file is still set.
TEST_F(DevEnvTree, an_exported_variable_keeps_its_value) {
  env.set("BACKEND_URL", "http://exported");
  test_support::write_file(repo() / "app" / ".env", "BACKEND_URL=http://file\nOTHER=x\n");
  EXPECT_EQ(load(run_dir()), (std::map<std::string, std::string>{{"OTHER", "x"}}));
  EXPECT_EQ(env.get("BACKEND_URL"), "http://exported");
}

// One malformed line rejects the parent's file as a whole, and the loader then tries the working
// directory's file instead of giving up.
TEST_F(DevEnvTree, a_parent_file_that_fails_to_load_falls_back_to_the_working_directorys) {
  test_support::write_file(repo() / "app" / ".env", "this is not an assignment\n");
  test_support::write_file(run_dir() / ".env", "FROM=cwd\n");
  EXPECT_EQ(load(run_dir()), (std::map<std::string, std::string>{{"FROM", "cwd"}}));
}

TEST_F(DevEnvTree, files_of_another_owner_are_refused) {
  test_support::write_file(repo() / "app" / ".env", "FROM=parent\n");
  test_support::write_file(run_dir() / ".env", "FROM=cwd\n");
  // Every file of the fixture belongs to this user, so to a loader expecting
  // another user they are all foreign.
  EXPECT_TRUE(load(run_dir(), ::geteuid() + 1).empty());
  EXPECT_EQ(loaded, std::nullopt);
  // The owner check is part of read itself, so calling it directly is refused too.
  EXPECT_FALSE(runtime::dev_env::read(run_dir() / ".env", ::geteuid() + 1).has_value());
}

TEST_F(DevEnvTree, links_and_folders_named_env_are_refused) {
  test_support::write_file(outer() / "target.env", "FROM=link\n");
  // The target is a regular file with valid content and the right owner, so the link itself is the
  // only ground for refusing it. With a folder as the other candidate, nothing is left to load.
  fs::create_symlink(outer() / "target.env", repo() / "app" / ".env");
  fs::create_directories(run_dir() / ".env");
  EXPECT_TRUE(load(run_dir()).empty());
  // This is the system's text for ELOOP, the error for opening a symbolic link that must not be
  // followed.
  EXPECT_EQ(runtime::dev_env::read(repo() / "app" / ".env", ::geteuid()).error(),
            "Too many levels of symbolic links");
  EXPECT_EQ(runtime::dev_env::read(run_dir() / ".env", ::geteuid()).error(), "not a regular file");
}

}  // namespace
