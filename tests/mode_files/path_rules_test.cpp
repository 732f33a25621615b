// Owned copies and the project folder of a mode: what counts as inside the
// mode-files folder once links are resolved, and which connected folder may
// host outside work.
#include "mode_files/storage/path_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/env.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace path_rules_test {

namespace fs = std::filesystem;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;

// Builds a real folder tree, because the answer depends on links that exist on disk and not on the
// spelling of the path.
TEST(owned_copy, inside_means_strictly_inside_after_links_are_resolved) {
  test_support::TempDir dir;
  const fs::path root = dir.path() / "mode_files";
  fs::create_directories(root / "m");
  // The name begins with the whole name of the owned folder. A comparison of plain text prefixes
  // would accept paths in here; one by path components does not.
  fs::create_directories(dir.path() / "mode_filesX");
  fs::create_directories(dir.path() / "outside");
  test_support::write_file(root / "m" / "kept.txt", "x");
  test_support::write_file(dir.path() / "outside" / "user.txt", "x");
  // The two links point in opposite directions: this one sits inside and leads out, so it isn't
  // owned, while the next sits outside and leads in, so paths through it are.
  fs::create_symlink(dir.path() / "outside" / "user.txt", root / "m" / "link.txt");
  fs::create_symlink(root, dir.path() / "root-link");

  struct Case {
    const char* name;
    fs::path path;
    fs::path folder;
    bool owned;
  };
  // A missing file is still owned when its parent folder can be resolved, as with m/gone.txt. With
  // nope/gone.txt the parent is missing too, and the answer is no.
  const Case cases[] = {
      {"a stored copy", root / "m" / "kept.txt", root, true},
      {"a copy that is gone, its folder still there", root / "m" / "gone.txt", root, true},
      {"the folder itself", root, root, false},
      {"a link inside that leads out", root / "m" / "link.txt", root, false},
      {"a path through a link to the folder", dir.path() / "root-link" / "m" / "kept.txt", root,
       true},
      {"a sibling whose name extends the folder's", dir.path() / "mode_filesX" / "a", root, false},
      {"a path up and out", root / ".." / "outside" / "user.txt", root, false},
      {"a missing folder owns nothing", root / "m" / "kept.txt", dir.path() / "absent", false},
      {"a missing parent", root / "nope" / "gone.txt", root, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(storage::is_owned_copy(c.path, c.folder), c.owned);
  }
}

// The answer is a pair: first the folder that may be used, second the connected folder that was
// refused. Both stay empty when there is nothing to judge.
TEST_F(ModeFilesTest, a_project_folder_is_the_oldest_usable_connected_folder) {
  test_support::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path config = home / ".config";
  const fs::path projects = home / "projects";
  for (const fs::path& p :
       {config / "app", home / ".local" / "share", projects / "one", projects / "two"}) {
    fs::create_directories(p);
  }
  // The home and config folders come from this fake environment, so the refusals are tested
  // against the temporary tree.
  core::env::FakeEnv env{{"HOME", home.string()}, {"XDG_CONFIG_HOME", config.string()}};
  int created = 0;
  // The counter supplies both the id and the age. Initialisers run in order, so the id takes the
  // old value and created_at the raised one: the first row of "two" gets id "two7" and created_at
  // 8, after seven refused rows.
  auto connect = [&](const std::string& mode, const fs::path& path) {
    ASSERT_TRUE(storage::insert_mode_directory({.id = mode + std::to_string(created),
                                                .mode_id = mode,
                                                .dir_path = path.string(),
                                                .file_count = 1,
                                                .status = "connected",
                                                .error_message = std::nullopt,
                                                .created_at = ++created})
                    .has_value());
  };
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  EXPECT_EQ(storage::mode_project_folder("general", env), Pair());
  EXPECT_EQ(storage::mode_project_folder("", env), Pair());
  EXPECT_EQ(storage::mode_project_folder("no-folders", env), Pair());

  struct Case {
    const char* name;
    fs::path only_folder;
  };
  const Case refused[] = {
      {"the home folder", home},
      {"the file-system root", "/"},
      {"the config folder", config},
      {"a folder inside the config folder", config / "app"},
      {"a folder holding ~/.local", home / ".local" / ".."},
      {"~/.local itself", home / ".local"},
      {"a folder that is gone", projects / "gone"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // A fresh mode for each case keeps the refused folder its only one, so no other folder can be
    // chosen instead.
    const std::string mode = std::string("refused-") + std::to_string(created);
    connect(mode, c.only_folder);
    // The refused path comes back as it was connected: the case with ".." is reported unresolved,
    // although it was judged by the home folder it leads to.
    EXPECT_EQ(storage::mode_project_folder(mode, env), Pair(std::nullopt, c.only_folder.string()));
  }

  // The oldest folder is gone and is skipped, then "one" wins over "two" by age. Once a usable
  // folder is found, the skipped one isn't reported.
  connect("two", projects / "gone");
  connect("two", projects / "one");
  connect("two", projects / "two");
  EXPECT_EQ(storage::mode_project_folder("two", env),
            Pair((projects / "one").string(), std::nullopt));
}

}  // namespace path_rules_test
