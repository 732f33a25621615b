/*
 * Runs the functions that turn changed and removed paths into stored rows, against real files in a
 * temporary folder and an in-memory store. The fixture controls the clock and numbers the ids from
 * uuid-1, so rows can be compared exactly. Calls within a test share known_, and later ones rely
 * on what earlier ones left there. Results are checked in the store, in known_ or in both.
 */
#include "mode_files/directory_watcher/file_rows.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "mode_files/directory_watcher/fake_folder_store.h"
#include "mode_files/monorepo_monitor/fingerprint.h"
#include "support/files.h"

namespace dw = mode_files::directory_watcher;
namespace fs = std::filesystem;

namespace {

class FileRowsTest : public testing::Test {
 protected:
  FileRowsTest() {
    fs::create_directories(root_);
    store_.add_folder("dir-1", "mode-a", root_.string());
    links_ = store_.links();
    links_.clock = &clock_;
    int next = 0;
    // The count lives inside the closure, so a copy of links_ would carry on with a count of its
    // own.
    links_.new_uuid = [next]() mutable { return "uuid-" + std::to_string(++next); };
  }

  fs::path put(const std::string& relative, const std::string& bytes) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    test_support::write_file(p, bytes);
    return p;
  }

  test_support::TempDir dir_;
  // canonical needs an existing path, so it is applied to the temporary folder and "root" is
  // appended. With symbolic links resolved here, paths built from root_ can equal the resolved
  // ones that the code stores, as the local_path check needs.
  fs::path root_ = fs::canonical(dir_.path()) / "root";
  fake_folder_store::Store store_;
  core::clock::ManualClock clock_;
  dw::Links links_;
  dw::KnownFiles known_;
};

TEST_F(FileRowsTest, ANewFileGetsBothRowsWithALowerCasedExtension) {
  const fs::path p = put("docs/Report.PDF", "%PDF-1.4");
  ASSERT_TRUE(dw::handle_file_changed(links_, "dir-1", root_, p, known_));
  const auto files = store_.files("dir-1");
  ASSERT_EQ(files.size(), 1u);
  const dw::FolderFile& f = files[0];
  EXPECT_EQ(f.id, "uuid-1");
  EXPECT_EQ(f.mode_id, "mode-a");
  EXPECT_EQ(f.relative_path, "docs/Report.PDF");
  EXPECT_EQ(f.filename, "Report.PDF");
  EXPECT_EQ(f.extension, "pdf");
  EXPECT_EQ(f.size_bytes, 8);
  EXPECT_EQ(f.content_hash, *mode_files::monorepo_monitor::fingerprint_file(p));
  // The mode-file row is looked up by the folder file's id: the two rows must share it.
  const auto row = store_.mode_file("uuid-1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->mime, "application/pdf");
  EXPECT_EQ(row->local_path, p.string());
  EXPECT_EQ(row->created_at, clock_.unix_millis());
  EXPECT_EQ(store_.file_statuses().at("uuid-1"), "ready");
  ASSERT_TRUE(known_.contains(p));
}

TEST_F(FileRowsTest, AKnownFileIsRewrittenUnderItsOwnId) {
  const fs::path p = put("a.ts", "one");
  ASSERT_TRUE(dw::handle_file_changed(links_, "dir-1", root_, p, known_));
  // The content grows from 3 to 5 bytes. The file keeps uuid-1 because known_ remembers it from
  // the first call; treated as new, it would get another id and a second row.
  put("a.ts", "three");
  ASSERT_TRUE(dw::handle_file_changed(links_, "dir-1", root_, p, known_));
  const auto files = store_.files("dir-1");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].id, "uuid-1");
  EXPECT_EQ(files[0].size_bytes, 5);
  EXPECT_EQ(known_.at(p).size_bytes, 5);
}

TEST_F(FileRowsTest, RefusalsAndQuietSkips) {
  const fs::path outside = dir_.path() / "outside.ts";
  test_support::write_file(outside, "x");
  EXPECT_EQ(dw::handle_file_changed(links_, "dir-1", root_, outside, known_).error(),
            "path not under dir_root");
  // A link under the root to a file outside it resolves outside.
  fs::create_symlink(outside, root_ / "link.ts");
  EXPECT_EQ(dw::handle_file_changed(links_, "dir-1", root_, root_ / "link.ts", known_).error(),
            "path not under dir_root");
  const fs::path bad = put("bad\xff.ts", "x");
  EXPECT_EQ(dw::handle_file_changed(links_, "dir-1", root_, bad, known_).error(), "non-UTF-8 path");
  // Not a regular file, or gone: nothing to do.
  fs::create_directories(root_ / "d.ts");
  // The folder is named like a source file, so it is its type and not its extension that makes
  // this a no-op.
  EXPECT_TRUE(dw::handle_file_changed(links_, "dir-1", root_, root_ / "d.ts", known_));
  EXPECT_TRUE(dw::handle_file_changed(links_, "dir-1", root_, root_ / "gone.ts", known_));
  EXPECT_TRUE(store_.files("dir-1").empty());

  // Without the folder row directory_mode yields no mode, so even a valid new file is refused.
  store_.remove_folder("dir-1");
  EXPECT_EQ(dw::handle_file_changed(links_, "dir-1", root_, put("n.ts", "n"), known_).error(),
            "directory not found");
}

TEST_F(FileRowsTest, NewFilesStopAtTheFolderLimit) {
  // Fills the map alone, with no files on disk or rows in the store, because the limit is counted
  // on known_.
  for (std::size_t i = 0; i < dw::kMaxKnownFiles; ++i) {
    known_.emplace(root_ / ("k" + std::to_string(i)), dw::FolderFile{.id = std::to_string(i)});
  }
  EXPECT_TRUE(dw::handle_file_changed(links_, "dir-1", root_, put("new.ts", "n"), known_));
  EXPECT_TRUE(store_.files("dir-1").empty());
  // A known file is still updated.
  const fs::path k0 = put("k0", "zero");
  EXPECT_TRUE(dw::handle_file_changed(links_, "dir-1", root_, k0, known_));
  EXPECT_EQ(known_.at(k0).size_bytes, 4);
}

TEST_F(FileRowsTest, RemovingAFolderPathDeletesEveryFileBelowIt) {
  // dx/c.ts begins with the same letter as d but is not below it, so matching has to go by whole
  // path components.
  for (const char* name : {"d/a.ts", "d/e/b.ts", "dx/c.ts", "top.ts"}) {
    ASSERT_TRUE(dw::handle_file_changed(links_, "dir-1", root_, put(name, name), known_));
  }
  fs::remove_all(root_ / "d");
  ASSERT_TRUE(dw::handle_path_removed(links_, "dir-1", root_ / "d", known_));
  std::vector<std::string> left;
  for (const auto& f : store_.files("dir-1")) left.push_back(f.relative_path);
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"dx/c.ts", "top.ts"}));
  EXPECT_EQ(known_.size(), 2u);
  // Nothing matching is no error.
  EXPECT_TRUE(dw::handle_path_removed(links_, "dir-1", root_ / "nothing", known_));
}

TEST_F(FileRowsTest, RecordSyncedAnnouncesOnlyAStoredSync) {
  dw::record_synced(links_, "dir-1");
  EXPECT_EQ(store_.sync_events(), (std::vector<std::string>{"dir-1"}));
  // The store clears this text when it fails the call. The event count staying at 1 shows that the
  // failed sync was not announced.
  store_.fail_last_synced = "disk I/O error";
  dw::record_synced(links_, "dir-1");
  EXPECT_EQ(store_.sync_events().size(), 1u);
}

TEST_F(FileRowsTest, PersistGitSnapshotStoresTheStateWithTheTime) {
  // A detached checkout has a commit but no branch, and the missing branch must come back as an
  // empty optional.
  dw::persist_git_snapshot(links_, "dir-1",
                           {.branch = std::nullopt, .commit = "abc", .detached = true});
  const auto state = store_.git_state("dir-1");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->commit_hash, "abc");
  EXPECT_FALSE(state->branch);
  EXPECT_TRUE(state->detached);
  EXPECT_EQ(state->last_successful_update_ms, clock_.unix_millis());
}

}  // namespace
