// Collecting one connected folder's files into a build: the checks against the
// disk, the screens, the caps, and what each left-out file is counted as.
#include "mode_files/snapshot/collect.h"

#include <gtest/gtest.h>

#include <map>

#include "log_capture.h"
#include "snapshot_fixture.h"

namespace {

using namespace snapshot_test;

class CollectTest : public SnapshotTest {
 protected:
  // The draft's exclusions of one folder as "reason=count/limit".
  static std::map<std::string, std::string> excluded(const ss::SnapshotDraft& draft,
                                                     const std::string& id) {
    std::map<std::string, std::string> out;
    for (const auto& [key, e] : draft.exclusions) {
      if (key.first != id) continue;
      out[key.second] =
          std::to_string(e.count) + "/" + (e.limit ? std::to_string(*e.limit) : "none");
    }
    return out;
  }
  static std::vector<std::string> paths(const ss::SnapshotDraft& draft) {
    std::vector<std::string> out;
    for (const auto& s : draft.sources) out.push_back(s.path);
    return out;
  }
  Status collect(ss::SnapshotDraft& draft, std::size_t index, const std::string& id) {
    auto folder = mode_files::storage::get_directory(id);
    EXPECT_TRUE(folder.has_value() && folder->has_value());
    return ss::collect_directory_sources(draft, index, **folder, [this](std::string_view d) {
      std::lock_guard lock(uid_mutex_);
      return std::find(indexing_.begin(), indexing_.end(), d) != indexing_.end();
    });
  }
};

TEST_F(CollectTest, EachFileIsTakenOrCountedUnderItsReason) {
  const fs::path dir = make_folder("project");
  const fs::path outside = make_folder("outside");
  put(outside / "secret-free.ts", "outside");
  put(dir / ".gitignore", "*.log\n");
  put(dir / "src/main.ts", "let a = 1;\n");
  put(dir / "src/Tokenizer.ts", "x");
  put(dir / "Secrets/readme.md", "x");
  put(dir / "secretary/x.ts", "taken");
  put(dir / "server.pem.ts", "taken");
  put(dir / "run.log", "ignored");
  put(dir / "big.ts", std::string(600 * 1024, 'b'));
  put(dir / "aws.ts", "id = AKIAABCDEFGHIJ234567\n");
  put(dir / "near.ts", "id = AKIAABCDEFGHIJ23456\n");
  put(dir / "a\\b.ts", "backslash");
  put(dir / "bad.ts", "\xff\xfe");
  put(dir / "report.pdf", "%PDF");
  put(dir / "sheet.xlsx", "x");
  fs::resize_file(dir / "sheet.xlsx", 9 * 1024 * 1024);
  fs::create_symlink(outside / "secret-free.ts", dir / "link.ts");
  mode_files::conversion::set_parse_to_text(
      [](const fs::path& path, std::string_view mime) -> Result<std::string> {
        return "converted " + path.filename().string() + " as " + std::string(mime);
      });
  connect("m", "d1", dir,
          {".gitignore", "src/main.ts", "src/Tokenizer.ts", "Secrets/readme.md", "secretary/x.ts",
           "server.pem.ts", "run.log", "big.ts", "aws.ts", "near.ts", "a\\b.ts", "bad.ts",
           "report.pdf", "sheet.xlsx", "link.ts", "gone.ts"});

  ss::SnapshotDraft draft;
  ASSERT_TRUE(collect(draft, 0, "d1").has_value());
  std::vector<std::string> taken = paths(draft);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<std::string>{"dir-1/a/b.ts", "dir-1/near.ts", "dir-1/report.pdf.md",
                                             "dir-1/secretary/x.ts", "dir-1/server.pem.ts",
                                             "dir-1/src/main.ts"}));
  EXPECT_EQ(excluded(draft, "d1"),
            (std::map<std::string, std::string>{
                {"unreadable_or_secret_path", "5/none"},  // .gitignore Tokenizer Secrets link gone
                {"ignored_by_rules", "1/none"},
                {"text_file_too_large", "1/524288"},
                {"document_too_large", "1/8388608"},
                {"possible_secret", "1/none"},
                {"unreadable_or_unparseable", "1/none"},
            }));
  EXPECT_EQ(draft.skipped, 10u);
  EXPECT_TRUE(draft.complete);
  EXPECT_EQ(draft.known_files.size(), 16u);
  EXPECT_EQ(draft.roots, (std::vector<fs::path>{fs::canonical(dir)}));
  for (const auto& s : draft.sources) {
    if (s.path == "dir-1/report.pdf.md") {
      EXPECT_EQ(s.content, "converted report.pdf as application/pdf");
    }
  }
}

TEST_F(CollectTest, AMissingFolderCountsOnceAndTheBuildGoesOn) {
  connect("m", "gone", files_.path() / "never-made", {"a.ts", "b.ts"});
  ss::SnapshotDraft draft;
  const std::size_t mark = log_test::mark();
  ASSERT_TRUE(collect(draft, 0, "gone").has_value());
  EXPECT_EQ(log_test::messages_since(mark, "[Snapshot]"),
            std::vector<std::string>{
                "[Snapshot] connected directory unavailable dir=gone: No such file or directory"});
  EXPECT_EQ(excluded(draft, "gone"),
            (std::map<std::string, std::string>{{"folder_unavailable", "1/none"}}));
  EXPECT_EQ(draft.directory_ids, std::vector<std::string>{"gone"});
  EXPECT_TRUE(draft.roots.empty());
  EXPECT_TRUE(draft.known_files.empty());
  EXPECT_TRUE(draft.complete);
}

TEST_F(CollectTest, AFolderStillIndexingGivesNothingAndMakesTheBuildIncomplete) {
  const fs::path dir = make_folder("busy");
  put(dir / "a.ts", "a");
  connect("m", "busy", dir);
  mark_indexing("busy");
  ss::SnapshotDraft draft;
  const std::size_t mark = log_test::mark();
  ASSERT_TRUE(collect(draft, 0, "busy").has_value());
  EXPECT_EQ(log_test::messages_since(mark, "[Snapshot]"),
            std::vector<std::string>{
                "[Snapshot] dir=busy is still being indexed; left out of this build"});
  EXPECT_TRUE(draft.sources.empty());
  EXPECT_TRUE(draft.exclusions.empty());
  EXPECT_TRUE(draft.known_files.empty());
  EXPECT_FALSE(draft.complete);
  EXPECT_EQ(draft.roots.size(), 1u);
}

TEST_F(CollectTest, StatusAndCountMismatchesMakeTheBuildIncompleteButStillCollect) {
  struct Case {
    const char* name;
    std::string status;
    std::int64_t recorded_count;  // -1: the rows' own count
    bool rows;
    bool complete;
  };
  const Case cases[] = {
      {"indexed", "indexed", -1, true, true},
      {"indexing status", "indexing", -1, true, false},
      {"index failed", "index_failed", -1, true, false},
      {"count differs", "indexed", 7, true, false},
      {"no rows but files on disk", "indexed", -1, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "s" + std::to_string(n++);
    const fs::path dir = make_folder(id);
    put(dir / "a.ts", "a");
    connect("m", id, dir, c.rows ? std::vector<std::string>{"a.ts"} : std::vector<std::string>{"x"},
            1, c.status);
    if (!c.rows) {
      ASSERT_TRUE(mode_files_test::store_exec("DELETE FROM directory_files WHERE directory_id = '" +
                                              id + "'")
                      .has_value());
      ASSERT_TRUE(mode_files::storage::update_directory_file_count(id, 0).has_value());
    }
    if (c.recorded_count >= 0) {
      ASSERT_TRUE(
          mode_files::storage::update_directory_file_count(id, c.recorded_count).has_value());
    }
    ss::SnapshotDraft draft;
    ASSERT_TRUE(collect(draft, 0, id).has_value()) << c.name;
    EXPECT_EQ(draft.complete, c.complete) << c.name;
    EXPECT_EQ(draft.sources.size(), c.rows ? 1u : 0u) << c.name;
  }
}

TEST_F(CollectTest, AFileReachedThroughTwoFoldersIsTakenOnceUnderTheFirst) {
  const fs::path outer = make_folder("outer");
  put(outer / "inner/shared.ts", "shared");
  put(outer / "top.ts", "top");
  connect("m", "outer", outer);
  connect("m", "inner", outer / "inner");
  ss::SnapshotDraft draft;
  ASSERT_TRUE(collect(draft, 0, "outer").has_value());
  ASSERT_TRUE(collect(draft, 1, "inner").has_value());
  std::vector<std::string> taken = paths(draft);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<std::string>{"dir-1/inner/shared.ts", "dir-1/top.ts"}));
  EXPECT_EQ(excluded(draft, "inner"),
            (std::map<std::string, std::string>{{"included_by_other_folder", "1/none"}}));
  EXPECT_EQ(draft.directory_ids, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(CollectTest, TheFileCapCountsAcrossFolders) {
  const fs::path first = make_folder("first");
  const fs::path second = make_folder("second");
  for (int i = 0; i < 1'500; ++i) put(first / ("f" + std::to_string(i) + ".md"), "x");
  for (int i = 0; i < 502; ++i) put(second / ("g" + std::to_string(i) + ".md"), "y");
  connect("m", "first", first);
  connect("m", "second", second);
  ss::SnapshotDraft draft;
  ASSERT_TRUE(collect(draft, 0, "first").has_value());
  ASSERT_TRUE(collect(draft, 1, "second").has_value());
  EXPECT_EQ(draft.sources.size(), 2'000u);
  EXPECT_EQ(excluded(draft, "second"),
            (std::map<std::string, std::string>{{"snapshot_file_cap", "2/2000"}}));
}

TEST_F(CollectTest, TheByteCapRefusesALargeTextButNotASmallerOneAfterIt) {
  const fs::path dir = make_folder("bytes");
  put(dir / "a.csv", "a");
  put(dir / "b.csv", "b");
  put(dir / "c.ts", "small");
  // Each converted document is 30 MiB of text: the second passes the cap.
  mode_files::conversion::set_parse_to_text(
      [](const fs::path&, std::string_view) -> Result<std::string> {
        return std::string(30 * 1024 * 1024, 'z');
      });
  connect("m", "bytes", dir);
  ss::SnapshotDraft draft;
  ASSERT_TRUE(collect(draft, 0, "bytes").has_value());
  EXPECT_EQ(paths(draft), (std::vector<std::string>{"dir-1/a.csv.md", "dir-1/c.ts"}));
  EXPECT_EQ(excluded(draft, "bytes"),
            (std::map<std::string, std::string>{{"snapshot_scan_bytes", "1/50331648"}}));
  EXPECT_EQ(draft.scanned_bytes, 30u * 1024 * 1024 + 5);
}

TEST_F(CollectTest, ADocumentSwappedWhileConvertedIsLeftOut) {
  const fs::path dir = make_folder("swap");
  const fs::path elsewhere = make_folder("elsewhere");
  put(elsewhere / "other.pdf", "other");
  put(dir / "deleted.pdf", "d");
  put(dir / "linked.pdf", "l");
  put(dir / "rewritten.pdf", "r");
  // What the converter read through the path it was given, after the change.
  std::map<std::string, std::string> read;
  mode_files::conversion::set_parse_to_text(
      [&](const fs::path& path, std::string_view) -> Result<std::string> {
        const std::string name = path.filename().string();
        const fs::path original = dir / name;
        if (name == "deleted.pdf") fs::remove(original);
        if (name == "linked.pdf") {
          fs::remove(original);
          fs::create_symlink(elsewhere / "other.pdf", original);
        }
        if (name == "rewritten.pdf") test_support::write_file(original, "new content");
        read[name] = test_support::read_file(path);
        return "text of " + name;
      });
  connect("m", "swap", dir);
  ss::SnapshotDraft draft;
  ASSERT_TRUE(collect(draft, 0, "swap").has_value());
  EXPECT_EQ(paths(draft), (std::vector<std::string>{"dir-1/rewritten.pdf.md"}));
  EXPECT_EQ(excluded(draft, "swap"),
            (std::map<std::string, std::string>{{"unreadable_or_unparseable", "2/none"}}));
  // The converter reads the file that was checked, whatever its path leads to
  // by then; a file rewritten in place is read as it is.
  EXPECT_EQ(read,
            (std::map<std::string, std::string>{
                {"deleted.pdf", "d"}, {"linked.pdf", "l"}, {"rewritten.pdf", "new content"}}));
}

TEST_F(CollectTest, AListingFailureEndsTheCollection) {
  const fs::path dir = make_folder("broken");
  put(dir / "a.ts", "a");
  connect("m", "broken", dir);
  auto folder = mode_files::storage::get_directory("broken");
  ASSERT_TRUE(mode_files_test::store_exec("ALTER TABLE directory_files RENAME TO hidden_files")
                  .has_value());
  ss::SnapshotDraft draft;
  const Status collected = ss::collect_directory_sources(draft, 0, **folder, {});
  ASSERT_TRUE(mode_files_test::store_exec("ALTER TABLE hidden_files RENAME TO directory_files")
                  .has_value());
  EXPECT_FALSE(collected.has_value());
}

}  // namespace
