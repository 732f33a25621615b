// Whole folder watchers: real inotify, real time, the in-memory stand-in store.
#include "mode_files/directory_watcher/watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

#include "mode_files/directory_watcher/fake_folder_store.h"
#include "mode_files/directory_watcher/links.h"
#include "support/files.h"

namespace dw = mode_files::directory_watcher;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Statuses = std::vector<std::pair<std::string, std::optional<std::string>>>;

constexpr const char* kFolderId = "0f0f0f0f-aaaa-4bbb-8ccc-123456789abc";

// Gives a test one folder on disk, the same folder registered in the in-memory store, and links
// that lead the watcher to that store. A test calls install() before it starts a watcher, then
// changes real files and polls the store, because the watcher's work arrives from another thread.
class LiveWatcherTest : public testing::Test {
 protected:
  LiveWatcherTest() {
    fs::create_directories(root_);
    store_.add_folder(kFolderId, "mode-a", root_.string());
  }
  // Watcher threads can still call the links, and the git snapshot link captures this fixture.
  // They must have ended before the members are destroyed, so the wait comes after the stop and
  // before the default links return for the next test.
  ~LiveWatcherTest() override {
    dw::stop_all_watchers();
    EXPECT_TRUE(dw::wait_for_watcher_threads(20s));
    dw::set_links(dw::default_links());
  }

  // Installs the store's links with a stand-in git whose checkout state the test
  // sets.
  void install(bool git = false) {
    dw::Links l = store_.links();
    if (git) {
      l.git_available = [] { return true; };
      l.git_output = [](const fs::path&, const std::vector<std::string>&) {
        return dw::OptionalText{"true"};
      };
      // May run on a watcher thread while the test calls set_git, hence the lock. The result is
      // copied out of git_ before the lock is released.
      l.read_git_snapshot = [this](const fs::path&) {
        std::lock_guard lock(git_mutex_);
        return git_;
      };
    }
    dw::set_links(std::move(l));
  }

  fs::path put(const std::string& relative, const std::string& bytes) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    test_support::write_file(p, bytes);
    return p;
  }

  // Hands back a copy of the stored row, or nullopt when the path has none, so tests can poll it
  // both for a file's arrival and for its removal.
  std::optional<dw::FolderFile> row(const std::string& relative) {
    for (const auto& f : store_.files(kFolderId)) {
      if (f.relative_path == relative) return f;
    }
    return std::nullopt;
  }

  void set_git(mode_files::monorepo_monitor::GitSnapshot snapshot) {
    std::lock_guard lock(git_mutex_);
    git_ = std::move(snapshot);
  }

  test_support::TempDir dir_;
  // fs::canonical needs a path that exists, so it resolves the temporary folder and "root" is
  // appended afterwards; the constructor creates that folder. dir_ has to be declared before
  // root_, since members are initialised in declaration order.
  fs::path root_ = fs::canonical(dir_.path()) / "root";
  fake_folder_store::Store store_;
  std::mutex git_mutex_;
  mode_files::monorepo_monitor::GitSnapshot git_;
};

TEST_F(LiveWatcherTest, SingleFileChangesArriveInBatches) {
  install();
  // A folder created while watched would request a reconciliation.
  fs::create_directories(root_ / "src");
  // Passing false leaves out the startup check, which would write folder statuses and break the
  // expectation at the end that there are none.
  dw::start_watcher(kFolderId, root_.string(), false);
  ASSERT_TRUE(dw::monitor_is_active(kFolderId));

  put("src/a.ts", "one");
  // The sync is announced once the batch has written the rows.
  ASSERT_TRUE(store_.wait_until([&] { return !store_.sync_events().empty(); }));
  ASSERT_TRUE(row("src/a.ts"));
  const std::string id = row("src/a.ts")->id;
  EXPECT_EQ(store_.file_statuses().at(id), "ready");

  put("src/a.ts", "two!");
  // "two!" has 4 bytes where "one" had 3, so the stored size tells that the second write has
  // arrived.
  ASSERT_TRUE(store_.wait_until([&] { return row("src/a.ts")->size_bytes == 4; }));

  // A vim-style save: the old file moved to a backup, a new one written, the
  // backup removed. The file keeps its id.
  fs::rename(root_ / "src/a.ts", root_ / "src/a.ts~");
  put("src/a.ts", "saved by vim");
  fs::remove(root_ / "src/a.ts~");
  // The row may be missing for a moment between the rename and the new write, so its presence is
  // tested before its size. "saved by vim" is 12 bytes long.
  ASSERT_TRUE(store_.wait_until([&] {
    const auto r = row("src/a.ts");
    return r && r->size_bytes == 12;
  }));
  EXPECT_EQ(row("src/a.ts")->id, id);

  fs::remove(root_ / "src/a.ts");
  ASSERT_TRUE(store_.wait_until([&] { return !row("src/a.ts").has_value(); }));
  // The mode file shares its id with the folder row, and removing the file on disk has to take
  // both away.
  EXPECT_FALSE(store_.mode_file(id));
  // Batches write no folder status.
  EXPECT_TRUE(store_.statuses(kFolderId).empty());
  EXPECT_FALSE(store_.invalidations().empty());
}

TEST_F(LiveWatcherTest, DeletingAFolderRemovesTheRowsOfEveryFileBelowIt) {
  install();
  fs::create_directories(root_ / "lib/deep");
  dw::start_watcher(kFolderId, root_.string(), false);
  put("lib/a.ts", "a");
  put("lib/deep/b.ts", "b");
  put("keep.ts", "k");
  ASSERT_TRUE(store_.wait_until([&] { return store_.files(kFolderId).size() == 3; }));
  fs::remove_all(root_ / "lib");
  ASSERT_TRUE(store_.wait_until([&] { return store_.files(kFolderId).size() == 1; }));
  EXPECT_TRUE(row("keep.ts"));
  // The folder's stored file count is polled too, as it may be written after the rows are gone.
  EXPECT_TRUE(store_.wait_until([&] { return store_.file_count(kFolderId) == 1; }));
}

TEST_F(LiveWatcherTest, AQuietStartupCheckOnlyMarksTheFolderSynced) {
  install(true);
  set_git({.branch = "main", .commit = "c1", .detached = false});
  // The stored branch and commit equal the snapshot set above (main, c1), so the startup check
  // finds the checkout unchanged. The statuses still go from "reconciling" to "updated", but
  // nothing is invalidated.
  store_.links().upsert_repository_monitor_state(
      {.directory_id = kFolderId, .branch = "main", .commit_hash = "c1"});
  dw::start_watcher(kFolderId, root_.string(), true);
  ASSERT_TRUE(store_.wait_until([&] { return !store_.sync_events().empty(); }));
  EXPECT_EQ(store_.statuses(kFolderId),
            (Statuses{{"reconciling", std::nullopt}, {"updated", std::nullopt}}));
  EXPECT_TRUE(store_.invalidations().empty());
}

TEST_F(LiveWatcherTest, AStartupWithAnotherCheckoutReconcilesTheFolder) {
  install(true);
  // No monitor state is stored beforehand, so the c2 snapshot has nothing to match and the startup
  // check goes on to a full reconciliation.
  set_git({.branch = "main", .commit = "c2", .detached = false});
  put("a.md", "a");
  put("node_modules/x.js", "x");
  dw::start_watcher(kFolderId, root_.string(), true);
  // The sync is announced last.
  ASSERT_TRUE(store_.wait_until([&] { return !store_.sync_events().empty(); }));
  EXPECT_EQ(store_.statuses(kFolderId),
            (Statuses{{"reconciling", std::nullopt}, {"updated", std::nullopt}}));
  EXPECT_TRUE(row("a.md"));
  // Two files are on disk, but the one under node_modules is left out, which gives one row and a
  // count of 1.
  EXPECT_EQ(store_.files(kFolderId).size(), 1u);
  EXPECT_EQ(store_.file_count(kFolderId), 1);
  // The reconciliation also records the checkout it ran for, so that a later startup can compare
  // against c2.
  EXPECT_EQ(store_.git_state(kFolderId)->commit_hash, "c2");
  EXPECT_EQ(store_.invalidations(), (std::vector<std::string>{root_.string()}));
}

TEST_F(LiveWatcherTest, ABurstOfChangesGivesOneReconciliation) {
  install();
  dw::start_watcher(kFolderId, root_.string(), false);
  for (int i = 0; i < 25; ++i) put("f" + std::to_string(i) + ".md", "x");
  // Batches write no folder status, so a "reconciling" and "updated" pair shows that the 25
  // changes went through a reconciliation. A second pair recorded by then would fail the
  // comparison below.
  ASSERT_TRUE(store_.wait_until([&] { return store_.statuses(kFolderId).size() >= 2; }));
  EXPECT_EQ(store_.statuses(kFolderId),
            (Statuses{{"reconciling", std::nullopt}, {"updated", std::nullopt}}));
  EXPECT_EQ(store_.files(kFolderId).size(), 25u);
}

TEST_F(LiveWatcherTest, AGitSwitchRequestsAReconciliation) {
  install();  // the real git
  // Runs git in the watched folder with the machine's global and system settings shut out, so a
  // commit needs the identity passed with -c.
  const auto git = [&](const std::string& args) {
    return test_support::command_output(
        "cd '" + root_.string() +
        "' && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=t "
        "-c user.email=t@example.com " +
        args + " 2>&1");
  };
  git("init -q -b main");
  put("a.md", "a");
  git("add -A");
  git("commit -q -m one");
  dw::start_watcher(kFolderId, root_.string(), false);
  // The switch must wait until the watcher has recorded "main"; without that first state there
  // would be no earlier branch for "feature" to differ from.
  ASSERT_TRUE(store_.wait_until([&] { return store_.git_state(kFolderId).has_value(); }));
  EXPECT_EQ(store_.git_state(kFolderId)->branch, "main");
  git("switch -q -c feature");
  ASSERT_TRUE(store_.wait_until([&] { return !store_.sync_events().empty(); }));
  EXPECT_EQ(store_.statuses(kFolderId),
            (Statuses{{"reconciling", std::nullopt}, {"updated", std::nullopt}}));
  EXPECT_EQ(store_.git_state(kFolderId)->branch, "feature");
  EXPECT_TRUE(row("a.md"));
}

TEST_F(LiveWatcherTest, StoppingMidReconciliationWritesNoStatus) {
  install();
  put("a.md", "a");
  put("b.md", "b");
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Lets the first insert alone block: exchange returns true once, and a second set_value on the
  // same promise would throw.
  std::atomic<bool> first{true};
  store_.before_insert_mode_file = [&](const dw::ModeFileRow&) -> Status {
    if (first.exchange(false)) {
      entered.set_value();
      released.wait();
    }
    return {};
  };
  // Fetches the store's links again now that the insert hook is set, before a watcher can use
  // them.
  install();
  dw::start_watcher(kFolderId, root_.string(), true);  // nothing stored: a reconciliation
  ASSERT_EQ(entered.get_future().wait_for(15s), std::future_status::ready);
  // The watcher thread is still held in the hook at this point, so stop_watcher must return
  // without waiting for it; release is set further down and a join here would hang.
  dw::stop_watcher(kFolderId);
  EXPECT_FALSE(dw::monitor_is_active(kFolderId));
  release.set_value();
  // The hook refers to local variables of this test, so the thread has to end before they go out
  // of scope.
  ASSERT_TRUE(dw::wait_for_watcher_threads(15s));
  EXPECT_EQ(store_.statuses(kFolderId), (Statuses{{"reconciling", std::nullopt}}));
  // One of the two files is stored: the insert under way finishes, and the stop is noticed before
  // the other file is written.
  EXPECT_EQ(store_.files(kFolderId).size(), 1u);
}

TEST_F(LiveWatcherTest, AFolderRowDeletedWhileWatchedFailsTheReconciliation) {
  install();
  dw::start_watcher(kFolderId, root_.string(), false);
  store_.remove_folder(kFolderId);
  // Changing .gitignore leads to a reconciliation although it is a single file, and with the
  // folder row gone that run fails.
  put(".gitignore", "*.log\n");
  ASSERT_TRUE(store_.wait_until([&] { return !store_.invalidations().empty(); }));
  // The "update_failed" write touched no row.
  EXPECT_TRUE(store_.statuses(kFolderId).empty());
  // A failed reconciliation does not end the watcher; it stays registered.
  EXPECT_TRUE(dw::monitor_is_active(kFolderId));
}

TEST_F(LiveWatcherTest, TheRegistryStartsOneWatcherPerFolder) {
  install();
  dw::stop_watcher("not-registered");
  EXPECT_FALSE(dw::monitor_is_active(kFolderId));
  dw::start_watcher(kFolderId, root_.string(), false);
  // Starting a folder that is already watched changes nothing, so the one stop below is enough to
  // make it inactive.
  dw::start_watcher(kFolderId, root_.string(), false);
  EXPECT_TRUE(dw::monitor_is_active(kFolderId));
  dw::stop_watcher(kFolderId);
  EXPECT_FALSE(dw::monitor_is_active(kFolderId));
  EXPECT_TRUE(dw::wait_for_watcher_threads(15s));
  // A folder that cannot be watched leaves no entry.
  dw::start_watcher("missing", (root_ / "missing").string(), false);
  EXPECT_FALSE(dw::monitor_is_active("missing"));
}

TEST_F(LiveWatcherTest, StartAllSkipsFoldersMissingOnDisk) {
  // "gone" is stored as a connected folder but never created on disk, so starting the watchers has
  // to pass over it and still start the other one.
  store_.add_folder("other-folder", "mode-b", (root_ / "gone").string());
  install();
  dw::start_all_watchers();
  EXPECT_TRUE(dw::monitor_is_active(kFolderId));
  EXPECT_FALSE(dw::monitor_is_active("other-folder"));
  dw::stop_all_watchers();
  EXPECT_FALSE(dw::monitor_is_active(kFolderId));
}

}  // namespace
