/*
 * Checks the path guard against real files and links on disk. The fixture builds a home folder
 * inside a scratch folder and points a fake environment's HOME at it; the tests hand that
 * environment to check() and compare its answer with either an exact refusal text or a canonical
 * path. Because the environment is an argument, a test can move HOME or an XDG folder without
 * touching the process's own variables. The last two tests call protected_roots() and is_within()
 * directly.
 */
#include "mcp_server/paths/guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "mcp_server/paths/protected_roots.h"
#include "mcp_server/paths/scratch.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using mcp_server::paths::Want;

// A home folder with the usual per-user folders and a project with the files
// the cases name, inside a scratch folder that plays the folder of homes.
class PathGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // create_directories makes the parents too, so this list also brings the home folder itself,
    // .local and project/credentials into being. No .local/state is made: a later test relies on
    // its absence. The name a\.ssh is one POSIX component that contains a backslash.
    for (const char* folder :
         {".config/someapp", ".local/share/someapp", ".cache", "Library/Keychains", ".ssh",
          "project/sub", "project/.SSH", "project/.config/gcloud", "project/.config/gcloud-old",
          "project/.config/other", "project/credentials/inner", "project/a\\.ssh", "project/empty",
          "project/.git"}) {
      fs::create_directories(home() / folder);
    }
    // Written after the folders so that each file's parent exists. Many names come in near pairs
    // that mark the edge of a rule: .env is refused but prod.env passes, id_rsa.pub is refused but
    // id_ed25519.pub passes, .pem is refused but pem passes.
    for (const char* file : {"project/notes.md",
                             "project/sub/deep.txt",
                             "project/.env",
                             "project/.env.local",
                             "project/prod.env",
                             "project/id_rsa.pub",
                             "project/id_rsa_old",
                             "project/ID_RSA",
                             "project/id_ed25519.pub",
                             "project/.pem",
                             "project/pem",
                             "project/server.PEM",
                             "project/cert.Key",
                             "project/store.keystore",
                             "project/vault.kdbx",
                             "project/credentials.json",
                             "project/known_hosts",
                             "project/credentials/inner/a.md",
                             "project/a\\.ssh/readme.md",
                             "project/.config/other/a.md",
                             ".ssh/config",
                             ".bash_history",
                             "project/.git/config",
                             "project/.git/HEAD",
                             ".config/someapp/settings.json",
                             ".local/share/someapp/data.md",
                             ".cache/c.txt",
                             "Library/Keychains/login.keychain-db"}) {
      test_support::write_file(home() / file, "x");
    }
    // The first two links leave the project for .ssh and .config, so they are refused for where
    // they lead, although their own names look harmless. notes_link.md stays inside the project
    // and is answered with its target's path.
    fs::create_symlink(home() / ".ssh/config", home() / "project/ssh_link");
    fs::create_symlink(home() / ".config/someapp", home() / "project/config_link");
    fs::create_symlink(home() / "project/notes.md", home() / "project/notes_link.md");
    // gone.md is never created. A symlink may be made without its target, and the guard must
    // report this one as missing.
    fs::create_symlink(home() / "project/gone.md", home() / "project/dangling.md");
    // The byte 0xff never occurs in valid UTF-8. The guard has to hand such a name back byte for
    // byte instead of failing or replacing the byte.
    test_support::write_file(home() /
                                 "project/bad\xff"
                                 "name.md",
                             "x");
    // The same stray byte after a key file's name: it must not keep the name from being recognised
    // as a credential.
    test_support::write_file(home() / "project/id_rsa\xff", "x");
    env_.set("HOME", home().string());
  }

  // Scratch stores its path in canonical form, so paths built from here can be compared directly
  // with the guard's canonical answers. The extra level leaves room beside the home, for the
  // "@/.." case and for a HOME that does not exist.
  fs::path home() const { return scratch_.path() / "home"; }

  // GoogleTest builds a new fixture object for each test, so each one gets its own folder, removed
  // by the destructor.
  paths_test::Scratch scratch_;
  core::env::FakeEnv env_;
};

// One table covers refusals and accepted paths, since the order in which the rules apply matters
// as much as each rule.
TEST_F(PathGuardTest, refuses_or_answers_the_canonical_path) {
  struct Case {
    std::string path;  // "@" stands for the home folder
    Want want;
    std::optional<std::string_view> refusal;  // none: accepted
    std::string canonical = {};               // when accepted; "@" as above
  };
  using namespace mcp_server::paths;
  const Case cases[] = {
      // Rule order and the text itself.
      {"", Want::file, empty_text},
      {" \t\n\u3000\u00a0", Want::folder, empty_text},
      {"~/project/notes.md", Want::file, not_absolute_text},  // a real tilde, not expanded
      {"project/notes.md", Want::file, not_absolute_text},
      {"./project", Want::folder, not_absolute_text},
      {" @/project/notes.md\n", Want::file, std::nullopt, "@/project/notes.md"},
      {"\u2003@/project/sub/../notes.md\u3000", Want::file, std::nullopt, "@/project/notes.md"},
      {"@/project/missing.md", Want::file, missing_text},
      {"@/project/dangling.md", Want::file, missing_text},
      {"@/project/notes.md/inner", Want::file, missing_text},
      {"@/project", Want::file, not_file_text},
      {"@/project/notes.md", Want::folder, not_folder_text},
      {"/dev/null", Want::file, not_file_text},
      {"/", Want::file, not_file_text},
      {"/", Want::folder, too_broad_text},
      {"/..", Want::folder, too_broad_text},
      {"@", Want::folder, too_broad_text},
      {"@/", Want::folder, too_broad_text},
      {"@/project/..", Want::folder, too_broad_text},
      {"@/project", Want::folder, std::nullopt, "@/project"},
      {"@/project/empty", Want::folder, std::nullopt, "@/project/empty"},
      {"@/project/notes_link.md", Want::file, std::nullopt, "@/project/notes.md"},
      // Credentials, on the canonical path, in any case.
      {"@/.ssh", Want::folder, credentials_text},
      {"@/.ssh/config", Want::file, credentials_text},
      {"@/project/ssh_link", Want::file, credentials_text},
      {"@/project/.SSH", Want::folder, credentials_text},
      {"@/project/a\\.ssh", Want::folder, credentials_text},
      {"@/project/a\\.ssh/readme.md", Want::file, credentials_text},
      {"@/project/.config/gcloud", Want::folder, credentials_text},
      {"@/project/.config/gcloud-old", Want::folder, credentials_text},
      {"@/project/.config/other/a.md", Want::file, std::nullopt, "@/project/.config/other/a.md"},
      {"@/project/credentials/inner/a.md", Want::file, credentials_text},
      {"@/project/credentials.json", Want::file, credentials_text},
      {"@/project/known_hosts", Want::file, credentials_text},
      {"@/project/.env", Want::file, credentials_text},
      {"@/project/.env.local", Want::file, credentials_text},
      {"@/project/prod.env", Want::file, std::nullopt, "@/project/prod.env"},
      {"@/project/id_rsa.pub", Want::file, credentials_text},
      {"@/project/id_rsa_old", Want::file, credentials_text},
      {"@/project/ID_RSA", Want::file, credentials_text},
      {"@/project/id_rsa\xff", Want::file, credentials_text},
      {"@/project/id_ed25519.pub", Want::file, std::nullopt, "@/project/id_ed25519.pub"},
      {"@/project/.pem", Want::file, credentials_text},
      {"@/project/pem", Want::file, std::nullopt, "@/project/pem"},
      {"@/project/server.PEM", Want::file, credentials_text},
      {"@/project/cert.Key", Want::file, credentials_text},
      {"@/project/store.keystore", Want::file, credentials_text},
      {"@/project/vault.kdbx", Want::file, credentials_text},
      {"@/.bash_history", Want::file, credentials_text},
      {"@/project/.git/config", Want::file, credentials_text},
      {"@/project/.git", Want::folder, credentials_text},
      {"@/project/.git/HEAD", Want::file, std::nullopt, "@/project/.git/HEAD"},
      {"@/project/bad\xff"
       "name.md",
       Want::file, std::nullopt,
       "@/project/bad\xff"
       "name.md"},
      // Credentials come before the protected folders.
      {"@/Library/Keychains/login.keychain-db", Want::file, credentials_text},
      // Protected folders, inside or holding one, also through a link.
      {"@/.config/someapp/settings.json", Want::file, protected_text},
      {"@/project/config_link", Want::folder, protected_text},
      {"@/.local/share/someapp/data.md", Want::file, protected_text},
      {"@/.local", Want::folder, protected_text},
      {"@/.cache/c.txt", Want::file, protected_text},
      {"@/Library", Want::folder, protected_text},
      {"@/..", Want::folder, protected_text},  // the folder of homes holds @/.config
      {"/usr/share", Want::folder, protected_text},
      {"/etc/passwd", Want::file, protected_text},
      {"/proc/self/status", Want::file, protected_text},
      {"/tmp", Want::folder, protected_text},
      {"/var", Want::folder, protected_text},
  };
  // Replaces the first "@" only, once, so an "@" in the scratch folder's own path is not expanded
  // again. With a home of /b/home, "@/project/.." becomes "/b/home/project/.."; text without "@",
  // such as "/etc/passwd", comes back unchanged.
  const auto expand = [&](std::string text) {
    if (const std::size_t at = text.find('@'); at != std::string::npos)
      text.replace(at, 1, home().string());
    return text;
  };
  for (const Case& c : cases) {
    const std::string path = expand(c.path);
    // A failed ASSERT leaves the whole test, so the trace has to name the row that stopped it.
    SCOPED_TRACE(path);
    // held_by() matches a listed system folder exactly. With a build tree under /tmp, the row
    // "/tmp" is skipped if that folder is on the list, while "/etc/passwd" still runs.
    if (scratch_.held_by(fs::path(path))) continue;  // this run's own files lie there
    const Result<fs::path> got = check(path, c.want, env_);
    if (c.refusal.has_value()) {
      // Asserted before the error is read, because only a refusal carries one.
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), *c.refusal);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      // Path comparison goes component by component: a doubled slash makes no difference, but a
      // leftover ".." or an unresolved link does.
      EXPECT_EQ(*got, fs::path(expand(c.canonical)));
    }
  }
}

// The protected data and state folders move with their XDG variables.
TEST_F(PathGuardTest, the_per_user_folders_follow_the_environment) {
  // The folders must exist before check() runs: protected roots that are not on disk are left out,
  // and the variables would then protect nothing.
  fs::create_directories(home() / "elsewhere/data");
  fs::create_directories(home() / "elsewhere/state");
  test_support::write_file(home() / "elsewhere/data/a.md", "x");
  test_support::write_file(home() / "elsewhere/state/a.md", "x");
  // A sibling of the two named folders. It must pass, which shows that the protection does not
  // spread to their common parent.
  test_support::write_file(home() / "elsewhere/plain.md", "x");
  env_.set("XDG_DATA_HOME", (home() / "elsewhere/data").string());
  env_.set("XDG_STATE_HOME", (home() / "elsewhere/state").string());
  // A relative value is ignored: ~/.config stays the configuration folder.
  env_.set("XDG_CONFIG_HOME", "elsewhere");
  // Paths here are relative to the home folder and need no "@"; each one is asked for as a file.
  struct Case {
    std::string path;
    std::optional<std::string_view> refusal;
  };
  using namespace mcp_server::paths;
  const Case cases[] = {
      {"elsewhere/data/a.md", protected_text},
      {"elsewhere/state/a.md", protected_text},
      {"elsewhere/plain.md", std::nullopt},
      {".config/someapp/settings.json", protected_text},
      // No longer the data folder, but still inside ~/.local.
      {".local/share/someapp/data.md", protected_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<fs::path> got = check((home() / c.path).string(), Want::file, env_);
    if (c.refusal.has_value()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.refusal);
    } else {
      // EXPECT is enough here, since nothing after it reads the value; the error is only evaluated
      // when the check fails.
      EXPECT_TRUE(got.has_value()) << got.error();
    }
  }
}

TEST_F(PathGuardTest, a_home_that_cannot_be_canonicalised_protects_nothing) {
  // $HOME names a folder that does not exist: the home rule is skipped and the
  // per-user folders under it drop out, so the former home is an ordinary folder.
  env_.set("HOME", (scratch_.path() / "nobody").string());
  // The folder still exists with .config and .local inside. While HOME names it, the table above
  // expects the same request to be refused as too broad.
  const Result<fs::path> got = check(home().string(), Want::folder, env_);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, home());
}

// Looks at the list itself, which check() alone cannot show in full.
TEST_F(PathGuardTest, protected_roots_leave_out_what_does_not_exist) {
  const std::vector<fs::path> roots = mcp_server::paths::protected_roots(env_);
  // Exact equality, not containment: .local/share has to be an entry of its own and is not found
  // merely because a parent is listed.
  const auto has = [&](const fs::path& p) {
    return std::find(roots.begin(), roots.end(), p) != roots.end();
  };
  EXPECT_TRUE(has(home() / ".config"));
  EXPECT_TRUE(has(home() / ".local/share"));
  EXPECT_TRUE(has(home() / "Library"));
  EXPECT_TRUE(has(fs::path("/usr")));
  EXPECT_FALSE(has(home() / ".local/state"));  // never created
  // canonical() throws for a path that does not exist, so this loop proves both that each root is
  // on disk and that it is stored with its links resolved. A root kept in another form would not
  // match the canonical paths it is compared with.
  for (const fs::path& root : roots) {
    SCOPED_TRACE(root.string());
    EXPECT_EQ(root, fs::canonical(root));
  }
}

// A plain text prefix is not enough: "/usrx" starts with "/usr" but is a different folder. A
// folder counts as within itself, and "/" holds the others.
TEST(PathGuardIsWithin, compares_whole_components) {
  struct Case {
    const char* inner;
    const char* outer;
    bool within;
  };
  const Case cases[] = {
      {"/usr/lib", "/usr", true},        {"/usr", "/usr", true}, {"/usrx", "/usr", false},
      {"/usr", "/usr/lib", false},       {"/a/b/c", "/", true},  {"/", "/a", false},
      {"/a/.config", "/a/.conf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inner) + " in " + c.outer);
    // The inner path comes first. Swapping the arguments changes the answer: "/usr/lib" is in
    // "/usr", but "/usr" is not in "/usr/lib".
    EXPECT_EQ(mcp_server::paths::is_within(c.inner, c.outer), c.within);
  }
}

}  // namespace
