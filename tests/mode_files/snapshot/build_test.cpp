// Building a snapshot from a mode's folders: budgets, ordering, the budget pass,
// the packer's outcomes and the recorded exclusions (stand-in packer).
#include "mode_files/snapshot/build.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "snapshot_fixture.h"

namespace {

using namespace snapshot_test;

TEST(SnapshotBudget, EffectiveAndSelectionBudgets) {
  struct Case {
    std::uint64_t asked;
    std::optional<std::uint64_t> effective;
  };
  const Case cases[] = {
      {0, std::nullopt},        {1'024, std::nullopt},    {1'025, 1},
      {3'072, 2'048},           {24'000'000, 23'998'976}, {24'000'001, 23'998'976},
      {UINT64_MAX, 23'998'976},
  };
  for (const Case& c : cases) EXPECT_EQ(ss::effective_budget(c.asked), c.effective) << c.asked;
  EXPECT_EQ(ss::selection_budget(1), 0u);
  EXPECT_EQ(ss::selection_budget(2'048), 0u);
  EXPECT_EQ(ss::selection_budget(2'049), 1u);
}

TEST(SnapshotBudget, CostWeighsEscapedCharactersAndCountsCharactersNotBytes) {
  struct Case {
    const char* path;
    const char* content;
    std::uint64_t cost;
  };
  const Case cases[] = {
      {"dir-1/a", "", 7 + 128},
      {"dir-1/a", "a&<>", 7 + 1 + 5 + 4 + 4 + 128},
      {"dir-1/\xc3\xa9", "\xe2\x82\xac\"'", 7 + 3 + 128},  // é, €: one each
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ss::source_cost({c.path, c.content}), c.cost) << c.path << " " << c.content;
  }
}

class BuildTest : public SnapshotTest {
 protected:
  ss::BuildContext context() {
    return {.render = [this](const auto& all, const auto& packed,
                             std::uint64_t budget) { return packer_.run(all, packed, budget); },
            .is_indexing = [](std::string_view) { return false; },
            .directory_sync_updated =
                [this](std::string_view id) { sync_updated_.push_back(std::string(id)); }};
  }
  Result<ss::BuiltSnapshot> build(std::string_view mode, std::uint64_t budget = 1'000'000) {
    return ss::make_snapshot(context(), mode, budget);
  }
  std::vector<std::string> sync_updated_;
};

TEST_F(BuildTest, ModesWithoutFoldersGiveTheEmptySnapshot) {
  const fs::path dir = make_folder("g");
  put(dir / "a.ts", "a");
  connect("general", "dg", dir);
  connect("m", "dm", dir);
  upload("docs-only", "doc1");
  struct Case {
    const char* mode;
    std::uint64_t budget;
  };
  const Case cases[] = {{"general", 1'000}, {"   ", 1'000},       {"\xe3\x80\x80", 1'000},
                        {"m", 0},           {"docs-only", 1'000}, {"unknown", 1'000}};
  for (const Case& c : cases) {
    auto built = build(c.mode, c.budget);
    ASSERT_TRUE(built.has_value()) << c.mode;
    EXPECT_EQ(core::json::write(built->snapshot),
              R"({"block":"","compactBlock":"","paths":[],"totalChars":0,"complete":false,)"
              R"("budgetExceeded":false,"revision":"","sourceCount":0,"skippedCount":0,)"
              R"("requiresModeRetrieval":false})")
        << c.mode;
    EXPECT_TRUE(built->roots.empty());
  }
  EXPECT_EQ(packer_.runs(), 0u);
  EXPECT_TRUE(recorded("dg").empty());
}

TEST_F(BuildTest, FoldersAreNumberedByPathAndSourcesSortedByBytes) {
  // Ten folders, listed newest first: the reverse of their path order.
  for (int i = 0; i < 10; ++i) {
    const std::string name = "f" + std::to_string(i);
    const fs::path dir = make_folder(name);
    put(dir / "x.md", name);
    if (i == 0) {
      put(dir / "B.md", "upper");
      put(dir / "a.md", "lower");
    }
    connect("m", "id" + name, dir, {}, i);
  }
  upload("m", "doc");
  auto built = build("m");
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(packer_.runs(), 1u);
  const std::vector<std::string>& all = packer_.all_paths[0];
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5),
            (std::vector<std::string>{"dir-1/B.md", "dir-1/a.md", "dir-1/x.md", "dir-10/x.md",
                                      "dir-2/x.md"}));
  EXPECT_EQ(packer_.packed_paths[0], all);
  EXPECT_EQ(packer_.budgets[0], 1'000'000u);
  EXPECT_TRUE(built->snapshot.complete);
  EXPECT_FALSE(built->snapshot.budget_exceeded);
  EXPECT_TRUE(built->snapshot.requires_mode_retrieval);
  EXPECT_EQ(built->snapshot.source_count, 12u);
  EXPECT_EQ(built->roots.size(), 10u);
  EXPECT_EQ(built->roots[0], fs::canonical(files_.path() / "f0"));
}

TEST_F(BuildTest, AFileThatDoesNotFitIsLeftOutAndSmallerOnesAfterItStillFit) {
  const fs::path dir = make_folder("budget");
  put(dir / "a-big.md", std::string(5'000, 'x'));
  put(dir / "b-small.md", "<<&&");  // 10 + 4 + 4 + 5 + 5 + 128 = 156
  put(dir / "c-small.md", "ok");
  connect("m", "d", dir);
  // Selection budget 3,000: the big file costs 5,143.
  auto built = build("m", 5'048);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(packer_.packed_paths[0],
            (std::vector<std::string>{"dir-1/b-small.md", "dir-1/c-small.md"}));
  EXPECT_EQ(packer_.all_paths[0].size(), 3u);
  EXPECT_FALSE(built->snapshot.complete);
  EXPECT_TRUE(built->snapshot.budget_exceeded);
  EXPECT_EQ(built->snapshot.skipped_count, 1u);
  EXPECT_EQ(recorded("d"), std::vector<std::string>{"snapshot_char_budget=1/3000"});
}

TEST_F(BuildTest, NoRoomForAnyFileStillRunsThePackerWithNothingSelected) {
  const fs::path dir = make_folder("tiny");
  put(dir / "a.md", "a");
  put(dir / "b.md", "b");
  connect("m", "d", dir);
  auto built = build("m", 2'048);
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(packer_.runs(), 1u);
  EXPECT_TRUE(packer_.packed_paths[0].empty());
  EXPECT_EQ(recorded("d"), std::vector<std::string>{"snapshot_char_budget=2/0"});
  EXPECT_TRUE(built->snapshot.budget_exceeded);
  EXPECT_FALSE(built->snapshot.complete);
  EXPECT_EQ(built->snapshot.skipped_count, 2u);
}

TEST_F(BuildTest, PackerFailuresAreRetriedOnceAndNeverFailTheBuild) {
  const rs::RenderFailure retry{.retry = true};
  const rs::RenderFailure over{.retry = false};
  struct Case {
    const char* name;
    std::vector<std::expected<rs::RenderedSources, rs::RenderFailure>> answers;
    std::size_t runs;
    bool packed;
    bool budget_exceeded;
  };
  const Case cases[] = {
      {"retry then success", {std::unexpected(retry)}, 2, true, false},
      {"retry twice", {std::unexpected(retry), std::unexpected(retry)}, 2, false, false},
      {"over budget", {std::unexpected(over)}, 1, false, true},
      {"retry then over budget", {std::unexpected(retry), std::unexpected(over)}, 2, false, true},
  };
  const fs::path dir = make_folder("pack");
  put(dir / "a.md", "a");
  put(dir / "b.md", "b");
  put(dir / ".hidden.md", "h");  // a listed file the path screen refuses
  connect("m", "d", dir);
  for (const Case& c : cases) {
    packer_.budgets.clear();
    packer_.answers = c.answers;
    const std::size_t mark = log_test::mark();
    auto built = build("m");
    EXPECT_EQ(log_test::messages_since(mark, "[Snapshot] packager failed; retrying once").size(),
              c.runs - 1)
        << c.name;
    ASSERT_TRUE(built.has_value()) << c.name;
    EXPECT_EQ(packer_.runs(), c.runs) << c.name;
    const ss::SourceSnapshot& s = built->snapshot;
    EXPECT_EQ(s.complete, c.packed) << c.name;
    EXPECT_EQ(s.budget_exceeded, c.budget_exceeded) << c.name;
    if (c.packed) {
      EXPECT_EQ(s.paths, (std::vector<std::string>{"dir-1/a.md", "dir-1/b.md"})) << c.name;
      EXPECT_EQ(s.skipped_count, 1u) << c.name;
    } else {
      EXPECT_TRUE(s.block.empty() && s.paths.empty()) << c.name;
      EXPECT_EQ(s.revision, ss::kEmptyRevision) << c.name;
      // A retryable failure counts at least every listed file as skipped.
      EXPECT_EQ(s.skipped_count, c.budget_exceeded ? 1u : 3u) << c.name;
    }
  }
}

TEST_F(BuildTest, PathsThePackerLeftOutCountAsPossibleSecrets) {
  const fs::path one = make_folder("one");
  const fs::path two = make_folder("two");
  put(one / "a.md", "a");
  put(two / "b.md", "b");
  put(two / "c.md", "c");
  connect("m", "d1", one);
  connect("m", "d2", two);
  packer_.excluded = {"dir-2/c.md", "dir-9/x.md", "elsewhere"};
  auto built = build("m");
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->snapshot.paths, (std::vector<std::string>{"dir-1/a.md", "dir-2/b.md"}));
  EXPECT_EQ(built->snapshot.skipped_count, 1u);
  EXPECT_TRUE(recorded("d1").empty());
  EXPECT_EQ(recorded("d2"), std::vector<std::string>{"possible_secret=1/none"});
  EXPECT_TRUE(built->snapshot.complete);
}

TEST_F(BuildTest, ExclusionsAreRewrittenEachBuildAndAnnouncedOnlyWhenChanged) {
  const fs::path dir = make_folder("record");
  put(dir / "a.md", "a");
  put(dir / "src/Tokenizer.ts", "t");
  put(dir / "z.ts", std::string(600 * 1024, 'z'));
  connect("m", "d", dir);
  const std::size_t mark = log_test::mark();
  ASSERT_TRUE(build("m").has_value());
  EXPECT_EQ(recorded("d"), (std::vector<std::string>{"text_file_too_large=1/524288",
                                                     "unreadable_or_secret_path=1/none"}));
  EXPECT_EQ(log_test::messages_since(mark, "[Snapshot] excluded"),
            (std::vector<std::string>{
                "[Snapshot] excluded dir=d reason=text_file_too_large count=1 limit=524288",
                "[Snapshot] excluded dir=d reason=unreadable_or_secret_path count=1 limit=none"}));
  EXPECT_EQ(sync_updated_, std::vector<std::string>{"d"});
  ASSERT_TRUE(build("m").has_value());
  EXPECT_EQ(sync_updated_, std::vector<std::string>{"d"});
  fs::remove(dir / "z.ts");
  fs::remove(dir / "src/Tokenizer.ts");
  ASSERT_TRUE(
      mode_files_test::store_exec("DELETE FROM directory_files WHERE relative_path != 'a.md'")
          .has_value());
  ASSERT_TRUE(mode_files::storage::update_directory_file_count("d", 1).has_value());
  ASSERT_TRUE(build("m").has_value());
  EXPECT_TRUE(recorded("d").empty());
  EXPECT_EQ(sync_updated_, (std::vector<std::string>{"d", "d"}));
}

}  // namespace
