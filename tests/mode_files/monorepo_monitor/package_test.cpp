/*
 * Lays out small project trees of empty files and checks which package `package_for_path` assigns
 * to a path. The nearest folder upwards with a manifest names it, relative to the root. Without
 * one the first component below the root does, and the root itself or a path outside it gives ".".
 */
#include "mode_files/monorepo_monitor/package.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace mm = mode_files::monorepo_monitor;
namespace fs = std::filesystem;

namespace {

void put_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  test_support::write_file(path, "");
}

TEST(PackageForPath, WithoutManifestsTheFirstComponentNamesThePackage) {
  test_support::TempDir dir;
  const fs::path root = dir.path() / "proj";
  put_file(root / "docs/guide.md");
  put_file(root / "README.md");
  EXPECT_EQ(mm::package_for_path(root, root / "docs/guide.md"), "docs");
  EXPECT_EQ(mm::package_for_path(root, root / "README.md"), "README.md");
  EXPECT_EQ(mm::package_for_path(root, root), ".");
  EXPECT_EQ(mm::package_for_path(root, dir.path() / "elsewhere/x.ts"), ".");
}

TEST(PackageForPath, TheNearestManifestFolderNamesThePackage) {
  test_support::TempDir dir;
  const fs::path root = dir.path() / "proj";
  put_file(root / "web/package.json");
  put_file(root / "crates/core/Cargo.toml");
  put_file(root / "svc/go.mod");
  put_file(root / "py/pyproject.toml");
  // `crates/other/x.rs` has no manifest above it, and the one in the sibling `crates/core` does
  // not count, so the answer falls back to `crates`.
  const struct {
    const char* file;
    const char* package;
  } cases[] = {{"web/src/app.ts", "web"},
               {"web/package.json", "web"},
               {"crates/core/src/lib.rs", "crates/core"},
               {"crates/other/x.rs", "crates"},
               {"svc/main.go", "svc"},
               {"py/a/b/c.py", "py"},
               {"top.md", "top.md"}};
  for (const auto& c : cases) {
    EXPECT_EQ(mm::package_for_path(root, root / c.file), c.package) << c.file;
  }
  // A manifest in the connected folder itself makes it the package of the rest.
  put_file(root / "package.json");
  // The same file gave `crates` in the table above; now the root's manifest is found, and the
  // fallback no longer applies.
  EXPECT_EQ(mm::package_for_path(root, root / "crates/other/x.rs"), ".");
  EXPECT_EQ(mm::package_for_path(root, root / "web/src/app.ts"), "web");
}

TEST(PackageForPath, AManifestThatIsAFolderDoesNotCount) {
  test_support::TempDir dir;
  const fs::path root = dir.path() / "proj";
  fs::create_directories(root / "a/package.json");
  EXPECT_EQ(mm::package_for_path(root, root / "a/b.ts"), "a");
  fs::create_directories(root / "b/c");
  // This manifest lies below the folder of `x.rs`; the expected `b` rather than `b/c` shows that
  // it is not used.
  put_file(root / "b/c/Cargo.toml");
  EXPECT_EQ(mm::package_for_path(root, root / "b/x.rs"), "b");
}

}  // namespace
