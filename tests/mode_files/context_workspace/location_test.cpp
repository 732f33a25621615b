/*
 * Checks which mode ids are accepted and where the workspace folder of a mode lies. workspace_path
 * only computes the location, while workspace_directory also creates the folder and restricts its
 * permissions. Both start from the host, which supplies the data folder and the signed-in user.
 * The error tests alter a copy of the Scratch host or block the target.
 */
#include "mode_files/context_workspace/location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mode_files/context_workspace/workspace_fixture.h"

namespace cw = mode_files::context_workspace;
namespace fs = std::filesystem;

namespace {

struct ModeIdCase {
  std::string id;
  bool valid;
};

class ModeIdTest : public testing::TestWithParam<ModeIdCase> {};

TEST_P(ModeIdTest, FollowsTheIdRule) {
  EXPECT_EQ(cw::valid_mode_id(GetParam().id), GetParam().valid);
}

// The limit is 128 characters: 129 fail, while 125 plus the three of "-._" pass. A dot may not
// come first, which rules out "." and "..", but it is fine later, as in "a..b". Spaces, slashes,
// line breaks and the non-ASCII letter are refused.
INSTANTIATE_TEST_SUITE_P(
    Ids, ModeIdTest,
    testing::Values(ModeIdCase{"", false}, ModeIdCase{std::string(129, 'a'), false},
                    ModeIdCase{"a/b", false}, ModeIdCase{"a b", false}, ModeIdCase{".", false},
                    ModeIdCase{"..", false}, ModeIdCase{".hidden", false},
                    ModeIdCase{"mode\n", false}, ModeIdCase{"m\xc3\xa9", false},
                    ModeIdCase{"general", true}, ModeIdCase{"general-chat", true},
                    ModeIdCase{"a..b", true}, ModeIdCase{"x.", true},
                    ModeIdCase{std::string(125, 'z') + "-._", true}));

TEST(WorkspaceLocation, PathIsUnderTheHashedUserFolder) {
  workspace_test::Scratch scratch;
  auto path = cw::workspace_path(scratch.host(), "general");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, scratch.user_folder() / "general");
  EXPECT_FALSE(fs::exists(*path));  // creates nothing
}

// The id is checked before the user: with both wrong, the first call reports the id.
TEST(WorkspaceLocation, ErrorsComeInOrder) {
  workspace_test::Scratch scratch;
  cw::Host signed_out = scratch.host();
  signed_out.signed_in_uid = [] { return Result<std::string>(error("Unauthorized")); };
  EXPECT_EQ(cw::workspace_path(signed_out, "..").error(), "mode id is invalid");
  EXPECT_EQ(cw::workspace_path(signed_out, "general").error(), "Unauthorized");

  cw::Host homeless = scratch.host();
  homeless.local_data_dir.reset();
  EXPECT_EQ(cw::workspace_path(homeless, "general").error(),
            "could not locate app local data directory");
}

TEST(WorkspaceLocation, DirectoryIsPrivateUpToModeContextOnly) {
  workspace_test::Scratch scratch;
  fs::create_directories(scratch.app_data());
  // Set explicitly, because the mode given to newly created folders depends on the umask of the
  // process.
  fs::permissions(scratch.app_data(), fs::perms(0755));
  fs::create_directories(scratch.user_folder());
  // Starts wide open to show that an existing folder is tightened too, not just one that is newly
  // created.
  fs::permissions(scratch.user_folder(), fs::perms(0777));

  auto folder = cw::workspace_directory(scratch.host(), "general");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(workspace_test::mode_of(*folder), 0700u);
  EXPECT_EQ(workspace_test::mode_of(scratch.user_folder()), 0700u);
  EXPECT_EQ(workspace_test::mode_of(scratch.app_data() / "mode-context"), 0700u);
  // The restriction stops at mode-context; the application folder above it keeps its own
  // permissions.
  EXPECT_EQ(workspace_test::mode_of(scratch.app_data()), 0755u);
}

// A regular file in the folder's place is an error and is not taken for an existing workspace.
TEST(WorkspaceLocation, DirectoryBlockedByAFileFails) {
  workspace_test::Scratch scratch;
  fs::create_directories(scratch.user_folder());
  test_support::write_file(scratch.user_folder() / "general", "not a folder");
  EXPECT_EQ(cw::workspace_directory(scratch.host(), "general").error(),
            "could not create mode context workspace");
}

}  // namespace
