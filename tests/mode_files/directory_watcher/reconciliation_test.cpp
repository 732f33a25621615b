/*
 * Compares a real folder tree with the map of known files and checks the resulting plan of added,
 * modified and deleted paths. Tests write files with put, record them with know, then alter the
 * disk or the map so that the two differ. The order matters, since know copies size, time and hash
 * as they are at that moment.
 */
#include "mode_files/directory_watcher/reconciliation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mode_files/directory_watcher/temp_names.h"
#include "mode_files/monorepo_monitor/fingerprint.h"
#include "support/files.h"

namespace dw = mode_files::directory_watcher;
namespace fs = std::filesystem;

namespace {

class ReconciliationTest : public testing::Test {
 protected:
  ReconciliationTest() { fs::create_directories(root_); }

  fs::path put(const std::string& relative, const std::string& bytes) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    test_support::write_file(p, bytes);
    return p;
  }
  // Records the file as known, exactly as it is on disk now.
  void know(const std::string& relative) {
    const fs::path p = root_ / relative;
    struct stat info {};
    // A failed ASSERT leaves only this helper, not the calling test. The file must be on disk
    // before it is recorded.
    ASSERT_EQ(::stat(p.c_str(), &info), 0);
    known_[p] = dw::FolderFile{.id = relative,
                               .relative_path = relative,
                               .size_bytes = static_cast<std::int64_t>(info.st_size),
                               .modified_at_ms = dw::modified_at_ms(info),
                               .content_hash = *mode_files::monorepo_monitor::fingerprint_file(p)};
  }

  test_support::TempDir dir_;
  fs::path root_ = fs::canonical(dir_.path()) / "root";
  dw::KnownFiles known_;
};

TEST_F(ReconciliationTest, ComparesTheWalkWithTheKnownFiles) {
  put("web/package.json", "{}");
  put("same.md", "same");
  put("touched.md", "touched");
  put("edited.ts", "old");
  put("gone.ts", "x");
  put("ignored.ts", "kept in index");
  // ignored.ts is recorded before .gitignore names it. It ends up in none of the three lists:
  // still on disk, it does not count as deleted.
  for (const char* f : {"same.md", "touched.md", "edited.ts", "gone.ts", "ignored.ts"}) know(f);
  fs::remove(root_ / "gone.ts");
  put("edited.ts", "new content");
  // The same bytes with another time: hashed, found equal, left alone.
  known_[root_ / "touched.md"].modified_at_ms -= 5000;
  put(".gitignore", "ignored.ts\n");
  put("web/src/app.ts", "app");
  put("#scratch.md", "temp");
  put("Makefile", "all:");

  auto plan = dw::plan_reconciliation(root_, known_);
  std::ranges::sort(plan.added);
  EXPECT_EQ(plan.added,
            (std::vector<fs::path>{root_ / "web/package.json", root_ / "web/src/app.ts"}));
  EXPECT_EQ(plan.modified, (std::vector<fs::path>{root_ / "edited.ts"}));
  EXPECT_EQ(plan.deleted, (std::vector<fs::path>{root_ / "gone.ts"}));
  // web/package.json makes web the package of both added files. edited.ts and gone.ts have no
  // package.json above them in the root and stand under their own paths.
  EXPECT_EQ(plan.packages, (std::set<std::string>{"edited.ts", "gone.ts", "web"}));
  EXPECT_EQ(plan.invalid_names, 0u);
  EXPECT_EQ(plan.unreadable, 0u);
}

TEST_F(ReconciliationTest, AnEmptyStoredHashAlwaysFingerprints) {
  put("a.md", "a");
  know("a.md");
  // Size and time still match the disk, so the cleared hash alone makes the file count as
  // modified.
  known_[root_ / "a.md"].content_hash.clear();
  EXPECT_EQ(dw::plan_reconciliation(root_, known_).modified,
            (std::vector<fs::path>{root_ / "a.md"}));
}

TEST_F(ReconciliationTest, KnownFilesAreFoundByRelativePathWhenKeyedOtherwise) {
  put("a.md", "a");
  know("a.md");
  // A map key cannot be changed in place, so the node is taken out, given a new key and put back.
  // relative_path still says a.md, and that match keeps the file from showing up as added.
  auto node = known_.extract(root_ / "a.md");
  node.key() = "/elsewhere/a.md";
  known_.insert(std::move(node));
  const auto plan = dw::plan_reconciliation(root_, known_);
  EXPECT_TRUE(plan.added.empty());
  EXPECT_TRUE(plan.modified.empty());
}

TEST_F(ReconciliationTest, NamesThatAreNotUtf8AreCounted) {
  put("ok.md", "");
  // The byte 0xfe never occurs in UTF-8. This file is counted and left out of the added list,
  // while ok.md is listed although it is empty.
  put("bad\xfe.md", "");
  const auto plan = dw::plan_reconciliation(root_, known_);
  EXPECT_EQ(plan.invalid_names, 1u);
  EXPECT_EQ(plan.added, (std::vector<fs::path>{root_ / "ok.md"}));
}

}  // namespace
