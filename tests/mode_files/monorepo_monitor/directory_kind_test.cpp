/*
 * Builds small folders and checks which kind `directory_kind` names from what lies in them. The
 * tests cover the order of the markers, the contents that count in a manifest, and the fallback to
 * "directory".
 */
#include "mode_files/monorepo_monitor/directory_kind.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace mm = mode_files::monorepo_monitor;
namespace fs = std::filesystem;

namespace {

TEST(DirectoryKind, TheFirstTestThatHoldsNamesTheKind) {
  // Order decides where two markers meet: `turbo.json` beats `nx.json`, and `go.work` beats a
  // `package.json` with workspaces. The key `workspaces` counts even when it is null, but not as a
  // string in an array, so that case falls through to the `[workspace]` line of `Cargo.toml`.
  const struct {
    std::vector<std::pair<const char*, const char*>> files;
    const char* kind;
  } cases[] = {
      {{{"pnpm-workspace.yaml", ""}, {"turbo.json", "{}"}}, "pnpm"},
      {{{"turbo.json", "{}"}, {"nx.json", "{}"}}, "turborepo"},
      {{{"nx.json", "{}"}}, "nx"},
      {{{"lerna.json", "{}"}}, "lerna"},
      {{{"rush.json", "{}"}}, "rush"},
      {{{"go.work", "go 1.22\n"}, {"package.json", "{\"workspaces\":[]}"}}, "go-workspace"},
      {{{"package.json", "{\"workspaces\": null}"}}, "javascript-workspace"},
      {{{"package.json", "[\"workspaces\"]"}, {"Cargo.toml", "  [workspace]  \r\n"}},
       "cargo-workspace"},
      {{{"package.json", "{\"name\":\"x\"}"}, {"Cargo.toml", "[workspace.dependencies]\n"}},
       "directory"},
      {{{"package.json", "not json"}}, "directory"},
      {{}, "directory"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps an earlier marker from deciding a later one.
    test_support::TempDir dir;
    for (const auto& [name, content] : c.files) test_support::write_file(dir.file(name), content);
    EXPECT_EQ(mm::directory_kind(dir.path()), c.kind) << c.kind;
  }
}

TEST(DirectoryKind, AMarkerThatIsAFolderDoesNotCount) {
  test_support::TempDir dir;
  fs::create_directories(dir.path() / "turbo.json");
  EXPECT_EQ(mm::directory_kind(dir.path()), "directory");
}

TEST(DirectoryKind, AGitCheckoutWithoutManifests) {
  test_support::TempDir dir;
  test_support::command_output("cd '" + dir.path().string() +
                               "' && GIT_CONFIG_GLOBAL=/dev/null git init -q");
  EXPECT_EQ(mm::directory_kind(dir.path()), "git-repository");
}

}  // namespace
