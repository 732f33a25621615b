/*
 * Checks preparing the workspace of a mode from its sources, and forgetting a mode for good.
 * prepare_mode_context_workspace asks a SourcesProvider for the snapshot and the documents, joins
 * them and writes the files. FakeSources stands behind that provider, so a test can change its
 * fields or replace a single hook. forget_mode deletes the folder and marks the id as deleted,
 * after which preparing it is refused. That mark outlives a test, hence the fresh ids.
 */
#include "mode_files/context_workspace/prepare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mode_files/context_workspace/deleted_modes.h"
#include "mode_files/context_workspace/workspace_fixture.h"

namespace cw = mode_files::context_workspace;
namespace fs = std::filesystem;

namespace {

// Sources answering fixed texts; each hook can be replaced by a test.
struct FakeSources {
  cw::SnapshotTexts snapshot{.block = "BLOCK\n", .compact_block = "COMPACT"};
  std::string documents = "\nDOCS\n";
  bool project_folder = false;
  int snapshot_loads = 0;

  // The hooks capture this, so the FakeSources object must outlive the provider. They read its
  // fields when called, which means that a change made after provider() still takes effect.
  cw::SourcesProvider provider() {
    return {
        .load_snapshot = [this](std::string_view) -> Result<cw::SnapshotTexts> {
          ++snapshot_loads;
          return snapshot;
        },
        .render_documents = [this](std::string_view) -> Result<std::string> { return documents; },
        .pack_is_project_folder = [this](std::string_view) { return project_folder; },
    };
  }
};

class PrepareWorkspaceTest : public testing::Test {
 protected:
  workspace_test::Scratch scratch_;
  FakeSources sources_;
  std::string mode_ = workspace_test::fresh_mode_id("prepare");
  fs::path folder() const { return scratch_.user_folder() / mode_; }
};

TEST_F(PrepareWorkspaceTest, JoinsSnapshotAndDocuments) {
  auto ws = cw::prepare_mode_context_workspace(scratch_.host(), sources_.provider(), mode_);
  ASSERT_TRUE(ws) << ws.error();
  EXPECT_EQ(test_support::read_file(folder() / "sources.md"), "BLOCK\n\nDOCS");
  EXPECT_EQ(test_support::read_file(folder() / "sources.compact.txt"), "COMPACT\n\nDOCS");
  // "BLOCK" is 5 bytes, the separator 2 and "DOCS" 4. The 13 bytes of the compact file are not
  // included.
  EXPECT_EQ(ws->bytes_written, 11u);
  EXPECT_EQ(workspace_test::mode_of(folder()), 0700u);
}

// The compact block alone decides whether there is a compact file. The documents still hold "DOCS"
// here, yet no compact file is made from them. The first call creates the file that the second has
// to remove.
TEST_F(PrepareWorkspaceTest, BlankCompactBlockRemovesTheCompactFile) {
  ASSERT_TRUE(cw::prepare_mode_context_workspace(scratch_.host(), sources_.provider(), mode_));
  sources_.snapshot.compact_block = " \n";
  ASSERT_TRUE(cw::prepare_mode_context_workspace(scratch_.host(), sources_.provider(), mode_));
  EXPECT_FALSE(fs::exists(folder() / "sources.compact.txt"));
}

TEST_F(PrepareWorkspaceTest, ProjectFolderModeWritesDocumentsOnly) {
  ASSERT_TRUE(cw::prepare_mode_context_workspace(scratch_.host(), sources_.provider(), mode_));
  sources_.project_folder = true;
  // Reset after the first call, which did load a snapshot, so that the final check covers the
  // project folder call alone.
  sources_.snapshot_loads = 0;
  ASSERT_TRUE(cw::prepare_mode_context_workspace(scratch_.host(), sources_.provider(), mode_));
  EXPECT_EQ(test_support::read_file(folder() / "sources.md"), "DOCS");
  EXPECT_FALSE(fs::exists(folder() / "sources.compact.txt"));
  EXPECT_EQ(sources_.snapshot_loads, 0);
}

// Both sources are queried before anything is created on disk, so a failure in either leaves no
// folder behind. Their error texts reach the caller unchanged.
TEST_F(PrepareWorkspaceTest, SourceErrorsPassThroughAndWriteNothing) {
  cw::SourcesProvider failing = sources_.provider();
  failing.render_documents = [](std::string_view) -> Result<std::string> {
    return error("document limit text");
  };
  EXPECT_EQ(cw::prepare_mode_context_workspace(scratch_.host(), failing, mode_).error(),
            "document limit text");
  failing = sources_.provider();
  failing.load_snapshot = [](std::string_view) -> Result<cw::SnapshotTexts> {
    return error("snapshot text");
  };
  EXPECT_EQ(cw::prepare_mode_context_workspace(scratch_.host(), failing, mode_).error(),
            "snapshot text");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(PrepareWorkspaceTest, AModeForgottenWhileComposingIsNotWritten) {
  cw::SourcesProvider provider = sources_.provider();
  // Forgets the mode from inside the hook, when preparation is already under way. A check made
  // only at the start would miss this and write the folder again, so the deleted mark must be
  // looked at once more after the texts are composed.
  provider.render_documents = [this](std::string_view id) -> Result<std::string> {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // a Result.
    EXPECT_TRUE(cw::forget_mode(scratch_.host(), id));
    return std::string("late");
  };
  EXPECT_EQ(cw::prepare_mode_context_workspace(scratch_.host(), provider, mode_).error(),
            "mode was deleted");
  EXPECT_FALSE(fs::exists(folder()));
  // Refused from the start afterwards.
  EXPECT_EQ(cw::prepare_mode_context_workspace(scratch_.host(), sources_.provider(), mode_).error(),
            "mode was deleted");
  EXPECT_TRUE(cw::is_deleted_mode(mode_));
}

TEST_F(PrepareWorkspaceTest, InvalidModeIdWritesNothingOutside) {
  EXPECT_EQ(cw::prepare_mode_context_workspace(scratch_.host(), sources_.provider(), "..").error(),
            "mode id is invalid");
  // Appended to the user folder, ".." would lead to mode-context, so that is where a stray file
  // would turn up.
  EXPECT_FALSE(fs::exists(scratch_.app_data() / "mode-context" / "sources.md"));
}

TEST(ForgetMode, RemovesTheFolderAndToleratesAMissingOne) {
  workspace_test::Scratch scratch;
  const std::string mode = workspace_test::fresh_mode_id("forget");
  // This mode never had a folder, and forgetting it still succeeds.
  EXPECT_TRUE(cw::forget_mode(scratch.host(), workspace_test::fresh_mode_id("never")));
  auto folder = cw::workspace_directory(scratch.host(), mode);
  ASSERT_TRUE(folder);
  test_support::write_file(*folder / "sources.md", "x");
  fs::create_directories(*folder / "deep" / "er");
  ASSERT_TRUE(cw::forget_mode(scratch.host(), mode));
  EXPECT_FALSE(fs::exists(*folder));
  // Only the folder of the mode goes, not the user folder that holds the other modes.
  EXPECT_TRUE(fs::exists(scratch.user_folder()));
}

// The folder of the mode is a link to a directory elsewhere. Deleting through it would destroy
// files that do not belong to the workspace, so the call fails and the target keeps its content.
TEST(ForgetMode, RefusesAFolderThatLeadsOutside) {
  workspace_test::Scratch scratch;
  test_support::TempDir outside{"bv-ws-outside"};
  test_support::write_file(outside.path() / "keep.txt", "precious");
  const std::string mode = workspace_test::fresh_mode_id("link");
  fs::create_directories(scratch.user_folder());
  fs::create_directory_symlink(outside.path(), scratch.user_folder() / mode);
  EXPECT_EQ(cw::forget_mode(scratch.host(), mode).error(),
            "could not remove mode context workspace");
  EXPECT_EQ(test_support::read_file(outside.path() / "keep.txt"), "precious");
}

// Here the link target lies inside the user folder, so checking only that the resolved path stays
// within that folder would let it pass. The content of the other mode must survive.
TEST(ForgetMode, RefusesALinkToAnotherMode) {
  workspace_test::Scratch scratch;
  const std::string mode = workspace_test::fresh_mode_id("sibling-link");
  fs::create_directories(scratch.user_folder() / "kept-mode");
  test_support::write_file(scratch.user_folder() / "kept-mode" / "sources.md", "kept");
  fs::create_directory_symlink(scratch.user_folder() / "kept-mode", scratch.user_folder() / mode);
  EXPECT_EQ(cw::forget_mode(scratch.host(), mode).error(),
            "could not remove mode context workspace");
  EXPECT_EQ(test_support::read_file(scratch.user_folder() / "kept-mode" / "sources.md"), "kept");
}

// As a path, "." would mean the user folder itself and ".." its parent, so deleting either would
// take all modes of the user with it. The id check has to come first.
TEST(ForgetMode, RefusesDotIdsBeforeTouchingAnything) {
  workspace_test::Scratch scratch;
  fs::create_directories(scratch.user_folder() / "other-mode");
  for (const char* id : {".", "..", ".x"})
    EXPECT_EQ(cw::forget_mode(scratch.host(), id).error(), "mode id is invalid") << id;
  EXPECT_TRUE(fs::exists(scratch.user_folder() / "other-mode"));
}

}  // namespace
