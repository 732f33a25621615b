#include "mode_files/repomix_snapshot/runner_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rs = mode_files::repomix_snapshot;

namespace {

TEST(PackerManifest, SortsBothListsByBytesInCompactForm) {
  EXPECT_EQ(rs::manifest_text({"dir-2/b", "dir-1/Z", "dir-1/a"}, {"dir-1/a", "dir-1/Z"}),
            R"({"allPaths":["dir-1/Z","dir-1/a","dir-2/b"],"packPaths":["dir-1/Z","dir-1/a"]})");
  EXPECT_EQ(rs::manifest_text({}, {}), R"({"allPaths":[],"packPaths":[]})");
}

struct ParseCase {
  std::string name;
  std::string text;
  bool valid;
};

class PackerAnswerParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(PackerAnswerParseTest, AcceptsOnlyWellFormedAnswers) {
  EXPECT_EQ(rs::parse_runner_output(GetParam().text).has_value(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PackerAnswerParseTest,
    testing::Values(
        ParseCase{"complete",
                  R"({"block":"b","compactBlock":"c","paths":["p"],"excludedPaths":[]})", true},
        ParseCase{"no_compact", R"({"block":"b","paths":["p"],"excludedPaths":[]})", true},
        ParseCase{"extra_key", R"({"block":"","paths":[],"excludedPaths":[],"x":1})", true},
        ParseCase{"no_excluded", R"({"block":"b","paths":["p"]})", false},
        ParseCase{"no_block", R"({"paths":[],"excludedPaths":[]})", false},
        ParseCase{"block_twice", R"({"block":"a","block":"b","paths":[],"excludedPaths":[]})",
                  false},
        ParseCase{"paths_not_strings", R"({"block":"","paths":[1],"excludedPaths":[]})", false},
        ParseCase{"compact_null",
                  R"({"block":"","compactBlock":null,"paths":[],"excludedPaths":[]})", false},
        ParseCase{"not_json", R"({"block":)", false}, ParseCase{"array", "[]", false}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(PackerAnswerParse, MissingCompactBlockIsEmpty) {
  auto answer = rs::parse_runner_output(R"({"block":"b","paths":["p"],"excludedPaths":["q"]})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->compact_block, "");
  EXPECT_EQ(answer->excluded_paths, std::vector<std::string>{"q"});
}

struct CheckCase {
  std::string name;
  std::string block;
  std::vector<std::string> paths;
  std::vector<std::string> excluded;
  std::vector<std::string> packed;
  std::optional<rs::Mismatch> mismatch;
};

class PackerAnswerCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(PackerAnswerCheckTest, AnswerMustAccountForThePackedFiles) {
  const CheckCase& c = GetParam();
  const rs::RunnerOutput answer{
      .block = c.block, .compact_block = "", .paths = c.paths, .excluded_paths = c.excluded};
  const std::optional<rs::Mismatch> got = rs::check_answer(answer, c.packed);
  ASSERT_EQ(got.has_value(), c.mismatch.has_value());
  if (!got) return;
  EXPECT_EQ(got->excluded, c.mismatch->excluded);
  EXPECT_EQ(got->duplicates, c.mismatch->duplicates);
  EXPECT_EQ(got->missing, c.mismatch->missing);
  EXPECT_EQ(got->unexpected, c.mismatch->unexpected);
  EXPECT_EQ(got->empty_block, c.mismatch->empty_block);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PackerAnswerCheckTest,
    testing::Values(
        CheckCase{"exact_any_order", "B", {"b", "a"}, {}, {"a", "b"}, std::nullopt},
        CheckCase{"excluded_left_out", "B", {"a"}, {"b"}, {"a", "b"}, std::nullopt},
        CheckCase{"foreign_exclusion_ignored", "B", {"a"}, {"zz"}, {"a"}, std::nullopt},
        CheckCase{"nothing_packed_empty_block", "", {}, {}, {}, std::nullopt},
        CheckCase{"all_excluded_empty_block", "", {}, {"a"}, {"a"}, std::nullopt},
        CheckCase{"duplicate", "B", {"a", "a"}, {}, {"a"}, rs::Mismatch{0, 1, 0, 0, false}},
        CheckCase{"excluded_but_listed",
                  "B",
                  {"a", "b"},
                  {"b"},
                  {"a", "b"},
                  rs::Mismatch{1, 0, 0, 1, false}},
        CheckCase{"missing", "B", {"a"}, {}, {"a", "b"}, rs::Mismatch{0, 0, 1, 0, false}},
        CheckCase{"unexpected", "B", {"a", "c"}, {}, {"a"}, rs::Mismatch{0, 0, 0, 1, false}},
        CheckCase{"block_for_nothing", "B", {}, {"zz"}, {}, rs::Mismatch{1, 0, 0, 0, false}},
        CheckCase{"empty_block_for_files", "", {"a"}, {}, {"a"}, rs::Mismatch{0, 0, 0, 0, true}}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
