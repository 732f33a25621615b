// The folder watcher on the real mode-file storage: a connected folder's edits,
// additions and deletions reach its rows in the shared store, and each batch is
// announced with "directory-sync-updated" through the application handle, and
// the folder's mode with "source-snapshot-invalidated".
#include "mode_files/watcher_links.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "mode_files/commands/folders.h"
#include "mode_files/directory_watcher/watcher.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace dw = mode_files::directory_watcher;
using namespace std::chrono_literals;

class WatcherOnStorage : public mode_files_test::ModeFilesTest {
 protected:
  void SetUp() override {
    ModeFilesTest::SetUp();
    fs::create_directories(project_);
    env_.set("HOME", home_.string());
    dw::set_links(mode_files::watcher_links::storage_links(app_));
  }
  void TearDown() override {
    dw::stop_all_watchers();
    EXPECT_TRUE(dw::wait_for_watcher_threads(20s));
    dw::set_links(dw::default_links());
    ModeFilesTest::TearDown();
  }
  void put(const std::string& relative, std::string_view bytes) {
    test_support::write_file(project_ / relative, bytes);
  }
  // The folder's stored file of that relative path, if any.
  std::optional<mode_files::storage::DirectoryFile> stored(const std::string& directory_id,
                                                           const std::string& relative) {
    auto files = mode_files::storage::list_directory_files(directory_id);
    if (!files.has_value()) return std::nullopt;
    for (auto& f : *files) {
      if (f.relative_path == relative) return f;
    }
    return std::nullopt;
  }
  // Polls the store (the watcher writes on its own thread); false after a long guard.
  template <class Pred>
  bool eventually(Pred pred) {
    for (int i = 0; i < 600; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  test_support::TempDir root_{"bv-watcher-links"};
  fs::path home_ = fs::canonical(root_.path()) / "home";
  fs::path project_ = home_ / "project";
  core::env::FakeEnv env_;
};

TEST_F(WatcherOnStorage, edits_additions_and_deletions_reach_the_rows_and_are_announced) {
  put("notes.md", "# First");
  auto connected =
      mode_files::commands::connect_directory_blocking(app_, "mode-a", project_.string(), env_);
  ASSERT_TRUE(connected.has_value()) << connected.error();
  const std::string id = connected->id;
  ASSERT_TRUE(stored(id, "notes.md").has_value());

  dw::start_watcher(id, project_.string(), false);
  ASSERT_TRUE(dw::monitor_is_active(id));

  put("added.md", "# Added later");
  ASSERT_TRUE(events_.wait_for("directory-sync-updated", {id}));
  ASSERT_TRUE(eventually([&] { return stored(id, "added.md").has_value(); }));
  // The batch drops the snapshots of the folder's mode and announces it.
  EXPECT_TRUE(events_.wait_for("source-snapshot-invalidated", {R"("modeId":"mode-a")"}));

  put("notes.md", "# First, edited to be longer");
  ASSERT_TRUE(eventually([&] {
    const auto row = stored(id, "notes.md");
    return row && row->size_bytes == 28;
  }));

  fs::remove(project_ / "added.md");
  ASSERT_TRUE(eventually([&] { return !stored(id, "added.md").has_value(); }));
}

}  // namespace
