// Snapshot tests on a real mode-file store (mode_files_fixture.h): folders made
// on disk and recorded as connected folders with one file row per file, a
// signed-in user the test controls, and a packer that records what it was asked
// and answers as the test says. The cache is process-wide, so each test starts
// with it empty.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mode_files/conversion.h"
#include "mode_files/snapshot/cache.h"
#include "mode_files/source_snapshot.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace snapshot_test {

namespace fs = std::filesystem;
namespace ss = mode_files::source_snapshot;
namespace rs = mode_files::repomix_snapshot;

// What the stand-in packer was given, and how it answers.
struct PackerStandIn {
  std::mutex mutex;
  std::vector<std::vector<std::string>> all_paths;     // per run
  std::vector<std::vector<std::string>> packed_paths;  // per run
  std::vector<std::uint64_t> budgets;
  // Answers for the next runs, in order; once used up, a run packs what it is
  // given with the block "<path>\n<content>\n" per file.
  std::vector<std::expected<rs::RenderedSources, rs::RenderFailure>> answers;
  std::vector<std::string> excluded;  // left out of every default answer
  // Called at the start of each run, outside the lock (a change mid-build).
  std::function<void()> during;

  std::expected<rs::RenderedSources, rs::RenderFailure> run(
      const std::vector<rs::SourceEntry>& all, const std::vector<rs::SourceEntry>& packed,
      std::uint64_t budget) {
    if (during) during();
    std::lock_guard lock(mutex);
    std::vector<std::string> a;
    std::vector<std::string> p;
    for (const auto& s : all) a.push_back(s.path);
    for (const auto& s : packed) p.push_back(s.path);
    all_paths.push_back(a);
    packed_paths.push_back(p);
    budgets.push_back(budget);
    if (!answers.empty()) {
      auto next = answers.front();
      answers.erase(answers.begin());
      return next;
    }
    rs::RenderedSources out;
    for (const auto& s : packed) {
      if (std::find(excluded.begin(), excluded.end(), s.path) != excluded.end()) continue;
      out.block += s.path + "\n" + s.content + "\n";
      out.paths.push_back(s.path);
    }
    out.compact_block = "compact:" + std::to_string(out.paths.size());
    out.excluded_paths = excluded;
    out.revision = std::string(64, 'a');
    out.total_chars = out.block.size();
    out.source_count = out.paths.size();
    return out;
  }
  std::size_t runs() {
    std::lock_guard lock(mutex);
    return budgets.size();
  }
};

class SnapshotTest : public mode_files_test::ModeFilesTest {
 protected:
  void SetUp() override {
    ModeFilesTest::SetUp();
    ss::testing::reset();
    uid_ = "alice";
    ss::set_services({
        .signed_in_uid = [this]() -> Result<std::string> {
          std::lock_guard lock(uid_mutex_);
          if (uid_.empty()) return error("Unauthorized");
          return uid_;
        },
        .ensure_store = []() -> Status { return {}; },
        .is_indexing =
            [this](std::string_view id) {
              std::lock_guard lock(uid_mutex_);
              return std::find(indexing_.begin(), indexing_.end(), id) != indexing_.end();
            },
        .render = [this](const auto& all, const auto& packed,
                         std::uint64_t budget) { return packer_.run(all, packed, budget); },
    });
  }
  void TearDown() override {
    ss::set_services({});
    mode_files::conversion::set_parse_to_text({});
    ss::testing::reset();
    ModeFilesTest::TearDown();
  }

  void sign_in_as(std::string uid) {
    std::lock_guard lock(uid_mutex_);
    uid_ = std::move(uid);
  }
  void mark_indexing(std::string id) {
    std::lock_guard lock(uid_mutex_);
    indexing_.push_back(std::move(id));
  }

  // A folder on disk under the test's own directory.
  fs::path make_folder(const std::string& name) {
    const fs::path dir = files_.path() / name;
    fs::create_directories(dir);
    return dir;
  }
  static void put(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    test_support::write_file(file, text);
  }

  // Records `dir` as a connected folder of `mode`, with one file row per
  // relative path (every regular file below it when none are given).
  std::string connect(const std::string& mode, const std::string& id, const fs::path& dir,
                      std::vector<std::string> relative = {}, std::int64_t created_at = 1,
                      std::string status = "indexed") {
    if (relative.empty() && fs::exists(dir)) {
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && !e.is_symlink()) {
          relative.push_back(fs::relative(e.path(), dir).string());
        }
      }
    }
    std::sort(relative.begin(), relative.end());
    const Status folder = mode_files::storage::insert_mode_directory(
        {.id = id,
         .mode_id = mode,
         .dir_path = dir.string(),
         .file_count = static_cast<std::int64_t>(relative.size()),
         .status = std::move(status),
         .error_message = std::nullopt,
         .created_at = created_at});
    EXPECT_TRUE(folder.has_value()) << folder.error();
    std::vector<mode_files::storage::DirectoryFile> rows;
    int n = 0;
    for (const std::string& rel : relative) {
      const std::string name = fs::path(rel).filename().string();
      const auto dot = name.rfind('.');
      rows.push_back({.id = id + "-f" + std::to_string(n++),
                      .directory_id = id,
                      .mode_id = mode,
                      .relative_path = rel,
                      .filename = name,
                      .extension = dot == std::string::npos ? "" : name.substr(dot + 1),
                      .size_bytes = 0,
                      .modified_at_ms = 0,
                      .content_hash = ""});
    }
    const Status files = mode_files::storage::insert_directory_files(rows);
    EXPECT_TRUE(files.has_value()) << files.error();
    return id;
  }

  // An uploaded document of the mode (a mode_files row of no folder).
  void upload(const std::string& mode, const std::string& id) {
    const Status added = mode_files::storage::insert_mode_file({.id = id,
                                                                .mode_id = mode,
                                                                .filename = id + ".md",
                                                                .mime = "text/markdown",
                                                                .size_bytes = 1,
                                                                .local_path = "/nowhere",
                                                                .char_count = 1,
                                                                .status = "ready",
                                                                .error_message = std::nullopt,
                                                                .created_at = 1});
    ASSERT_TRUE(added.has_value()) << added.error();
  }

  // The folder's recorded "snapshot" exclusions as "reason=count/limit".
  std::vector<std::string> recorded(const std::string& directory_id) {
    auto info = mode_files::storage::get_directory_sync_info(directory_id);
    EXPECT_TRUE(info.has_value());
    std::vector<std::string> out;
    if (!info) return out;
    for (const auto& e : info->second) {
      out.push_back(e.reason + "=" + std::to_string(e.count) + "/" +
                    (e.limit ? std::to_string(*e.limit) : std::string("none")));
    }
    return out;
  }

  test_support::TempDir files_{"bv-snapshot-files"};
  PackerStandIn packer_;
  std::mutex uid_mutex_;
  std::string uid_;                    // guarded by uid_mutex_; empty: signed out
  std::vector<std::string> indexing_;  // guarded by uid_mutex_
};

}  // namespace snapshot_test
