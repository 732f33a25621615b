/*
 * Tests the packing of source files into one snapshot by a child process. Most tests put a shell
 * script in place of the runtime's node: the renderer stages the sources in a work folder, starts
 * the script with the paths of the sources, answer and manifest, then checks the JSON it left. A
 * test must write its script or answer before it renders. A failure carries a retry flag, which is
 * false when the block exceeds the budget and true in the other failures whose flag is checked.
 * The work folder must be gone afterwards, whatever the outcome.
 */
#include "mode_files/repomix_snapshot/render.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "support/files.h"

namespace rs = mode_files::repomix_snapshot;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kPackerMiB = 1'048'576;

struct LimitCase {
  std::uint64_t bytes;
  std::int64_t seconds;
};

class PackerTimeLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(PackerTimeLimitTest, GrowsPerWholeMiBUpToTheCap) {
  EXPECT_EQ(rs::time_limit_for(GetParam().bytes).count(), GetParam().seconds);
}

// The limit is 15 seconds plus 4 for each whole MiB, up to 180. One byte under 2 MiB still counts
// as 1, giving 19; 41.9 MiB gives 15 + 4 x 41 = 179; 42 MiB would give 183 and is cut to 180. The
// last size is 2^32 bytes, which wouldn't fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PackerTimeLimitTest,
    testing::Values(LimitCase{0, 15}, LimitCase{kPackerMiB * 9 / 10, 15}, LimitCase{kPackerMiB, 19},
                    LimitCase{kPackerMiB * 2 - 1, 19}, LimitCase{kPackerMiB * 419 / 10, 179},
                    LimitCase{kPackerMiB * 42, 180}, LimitCase{kPackerMiB * 4096, 180}));

struct StageCase {
  std::string path;
  bool ok;
};

class PackerStagePathTest : public testing::TestWithParam<StageCase> {};

TEST_P(PackerStagePathTest, OnlyPlainRelativePaths) {
  EXPECT_EQ(rs::stageable_path(GetParam().path), GetParam().ok) << GetParam().path;
}

// One leading "./" is allowed, but something must follow it. Dots are fine inside a name ("a..b",
// "c."), while a part that is just "." or "..", an empty part or a trailing slash is refused.
// Control characters are refused too, including U+0085, which takes two bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(Paths, PackerStagePathTest,
                         testing::Values(StageCase{"dir-1/src/main.rs", true},
                                         StageCase{"./dir-1/a", true}, StageCase{"a..b/c.", true},
                                         StageCase{"", false}, StageCase{"./", false},
                                         StageCase{"/etc/passwd", false},
                                         StageCase{"dir-1/../x", false}, StageCase{"..", false},
                                         StageCase{"a/./b", false}, StageCase{"a//b", false},
                                         StageCase{"a/", false}, StageCase{"a\nb", false},
                                         StageCase{"a\x7f", false}, StageCase{"a\xc2\x85", false}));

// A runtime folder whose "node" is a shell script standing in for the packer:
// it records its arguments, environment and working folder, then runs `body`
// with $3 the answer file.
class FakePackerTest : public testing::Test {
 protected:
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared.
  test_support::TempDir dir_{"bv-packer"};
  fs::path runtime_ = dir_.path() / "runtime";
  fs::path temp_root_ = dir_.path() / "tmp";
  fs::path record_ = dir_.path() / "record";

  FakePackerTest() {
    fs::create_directories(runtime_);
    fs::create_directories(temp_root_);
    // The runner must exist as a regular file or the renderer stops before starting a child. Its
    // text doesn't matter, since the fake node never reads it.
    test_support::write_file(runtime_ / "runner.mjs", "// not run\n");
  }

  void fake_node(const std::string& body) {
    const fs::path node = runtime_ / "node";
    // The script's arguments are the runner, the sources folder, the answer file and the manifest,
    // as $1 to $4. The manifest is copied out because the work folder is removed before the test
    // can look. The body comes last, so its exit status becomes the script's. The record is
    // overwritten on each run and shows the latest child.
    test_support::write_file(
        node, "#!/bin/sh\n{ echo \"args=$*\"; echo \"cwd=$(pwd)\"; env | sort; } > '" +
                  record_.string() + "'\ncp \"$4\" '" + (dir_.path() / "manifest.copy").string() +
                  "'\n" + body + "\n");
    fs::permissions(node, fs::perms(0755));
  }

  // The JSON goes through a file and is copied into place, so quotes and odd bytes in an answer
  // need no shell escaping.
  void answer(const std::string& json) {
    test_support::write_file(dir_.path() / "answer.json", json);
    fake_node("cp '" + (dir_.path() / "answer.json").string() + "' \"$3\"");
  }

  rs::RenderOptions options(std::optional<std::chrono::milliseconds> limit = {}) const {
    return {.runtime_dir = runtime_, .temp_root = temp_root_, .time_limit = limit};
  }

  // The renderer makes its work folder under this root, so an empty root means that it cleaned up.
  bool temp_root_empty() const { return fs::is_empty(temp_root_); }
};

// Listed with b before a so that sorted results can't come from the input order by chance.
const std::vector<rs::SourceEntry> kTwoSources = {{"dir-1/b.txt", "bee"}, {"dir-1/a.txt", "a<&"}};

TEST_F(FakePackerTest, AcceptedAnswerGivesSortedPathsAndBlake3Revision) {
  answer(
      R"({"block":"BLOCK é","compactBlock":"C","paths":["dir-1/b.txt","dir-1/a.txt"],"excludedPaths":[]})");
  auto out = rs::render_snapshot_sources(kTwoSources, kTwoSources, 1000, options());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->block, "BLOCK é");
  EXPECT_EQ(out->compact_block, "C");
  EXPECT_EQ(out->paths, (std::vector<std::string>{"dir-1/a.txt", "dir-1/b.txt"}));
  // Seven characters, though "BLOCK é" is eight bytes. The compact block isn't added to the count.
  EXPECT_EQ(out->total_chars, 7u);
  EXPECT_EQ(out->source_count, 2u);
  // The revision hashes the block followed by the sorted paths, with nothing between them. printf
  // reuses its format for each argument, so it produces just those joined bytes. The tool's output
  // ends in a newline, which is removed before comparing.
  std::string b3 = test_support::command_output(
      "printf '%s' 'BLOCK é' 'dir-1/a.txt' 'dir-1/b.txt' | b3sum --no-names");
  b3.pop_back();
  EXPECT_EQ(out->revision, b3);
  EXPECT_TRUE(temp_root_empty());

  // What the child saw: its arguments, a cleared environment and its own folder.
  const std::vector<std::string> seen = test_support::split_lines(test_support::read_file(record_));
  ASSERT_GE(seen.size(), 2u);
  // Drops the leading "cwd=" from the second recorded line. The first line holds the arguments,
  // and the rest is the environment.
  const std::string work = seen[1].substr(4);
  EXPECT_TRUE(work.starts_with((temp_root_ / "brisvale-repomix-").string())) << work;
  // The folder's name is the fixed prefix and six more characters, and it lies directly under the
  // temp root.
  EXPECT_EQ(work.size(), (temp_root_ / "brisvale-repomix-").string().size() + 6);
  EXPECT_EQ(seen[0], "args=" + (runtime_ / "runner.mjs").string() + " " + work + "/sources " +
                         work + "/packed.json " + work + "/manifest.json");
  const std::vector<std::string> env(seen.begin() + 2, seen.end());
  // The whole list is compared, so a variable inherited from the test's own environment would fail
  // here. The order matches because the script sorts its output.
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=" + work, "PWD=" + work, "TEMP=" + work,
                                           "TMPDIR=" + work, "USERPROFILE=" + work,
                                           "XDG_CACHE_HOME=" + work}));
  EXPECT_EQ(
      test_support::read_file(dir_.path() / "manifest.copy"),
      R"({"allPaths":["dir-1/a.txt","dir-1/b.txt"],"packPaths":["dir-1/a.txt","dir-1/b.txt"]})");
}

// The two answers differ only in path order. Paths are sorted before hashing, so an unchanged
// snapshot keeps its revision even if the packer lists files differently.
TEST_F(FakePackerTest, RevisionIgnoresThePackersPathOrder) {
  answer(R"({"block":"X","paths":["dir-1/a.txt","dir-1/b.txt"],"excludedPaths":[]})");
  auto first = rs::render_snapshot_sources(kTwoSources, kTwoSources, 10, options());
  answer(R"({"block":"X","paths":["dir-1/b.txt","dir-1/a.txt"],"excludedPaths":[]})");
  auto second = rs::render_snapshot_sources(kTwoSources, kTwoSources, 10, options());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->revision, second->revision);
  // A missing compactBlock is accepted and read as empty, unlike a missing excludedPaths, which is
  // rejected.
  EXPECT_EQ(first->compact_block, "");
}

TEST_F(FakePackerTest, StagesAllSourcesButPacksTheSelection) {
  // Reads both staged files, b first, so "bee" and "a<&" join to "beea<&". This shows that b.txt
  // is on disk unaltered although it isn't selected, and the manifest then lists it in allPaths
  // but not in packPaths.
  fake_node("cat \"$2/dir-1/b.txt\" \"$2/dir-1/a.txt\" > '" + (dir_.path() / "staged").string() +
            "'\nprintf '%s' '{\"block\":\"A\",\"paths\":[\"dir-1/a.txt\"],\"excludedPaths\":[]}' > "
            "\"$3\"");
  auto out = rs::render_snapshot_sources(kTwoSources, {kTwoSources[1]}, 10, options());
  ASSERT_TRUE(out);
  EXPECT_EQ(test_support::read_file(dir_.path() / "staged"), "beea<&");
  EXPECT_EQ(test_support::read_file(dir_.path() / "manifest.copy"),
            R"({"allPaths":["dir-1/a.txt","dir-1/b.txt"],"packPaths":["dir-1/a.txt"]})");
}

TEST_F(FakePackerTest, BudgetIsInclusiveAndOverBudgetIsFinal) {
  // Three characters in six bytes: passing with a budget of 3 shows that characters are counted,
  // not bytes.
  answer(R"({"block":"ééé","paths":["dir-1/a.txt"],"excludedPaths":[]})");
  const std::vector<rs::SourceEntry> one = {kTwoSources[1]};
  EXPECT_TRUE(rs::render_snapshot_sources(one, one, 3, options()));
  auto over = rs::render_snapshot_sources(one, one, 2, options());
  ASSERT_FALSE(over);
  // Running the packer again on the same sources wouldn't shrink the block, so this failure
  // doesn't ask for a retry.
  EXPECT_FALSE(over.error().retry);
  EXPECT_TRUE(temp_root_empty());
}

struct RejectCase {
  std::string name;
  std::string answer;
  std::string log;  // the rejection line, when the answer was read
};

class FakePackerRejectTest : public FakePackerTest,
                             public testing::WithParamInterface<RejectCase> {};

TEST_P(FakePackerRejectTest, RejectedWithTheRetryFlag) {
  answer(GetParam().answer);
  const std::size_t log_from = log_test::mark();
  auto out = rs::render_snapshot_sources(kTwoSources, kTwoSources, 1000, options());
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().retry);
  EXPECT_TRUE(temp_root_empty());
  // Filtered to the rejection line, so an empty result says that the answer was turned down before
  // its paths were compared.
  const auto lines = log_test::messages_since(log_from, "[Repomix] rejected_output");
  if (GetParam().log.empty())
    EXPECT_TRUE(lines.empty());
  else
    EXPECT_EQ(lines, std::vector<std::string>{GetParam().log});
}

// Answers that parse are compared with the packed paths, and the faults are tallied in one line:
// the empty_block case reports both its excluded path and its empty block. Answers with a missing
// or repeated key, bytes that aren't UTF-8 or text that isn't JSON have no tally, so their
// expected log is empty.
INSTANTIATE_TEST_SUITE_P(
    Answers, FakePackerRejectTest,
    testing::Values(
        RejectCase{
            "duplicates",
            R"({"block":"B","paths":["dir-1/a.txt","dir-1/a.txt","dir-1/b.txt"],"excludedPaths":[]})",
            "[Repomix] rejected_output excluded=0 duplicates=1 missing=0 unexpected=0 "
            "empty_block=false"},
        RejectCase{"no_excluded_paths", R"({"block":"B","paths":["dir-1/a.txt","dir-1/b.txt"]})",
                   ""},
        RejectCase{"missing_path", R"({"block":"B","paths":["dir-1/a.txt"],"excludedPaths":[]})",
                   "[Repomix] rejected_output excluded=0 duplicates=0 missing=1 unexpected=0 "
                   "empty_block=false"},
        RejectCase{"empty_block",
                   R"({"block":"","paths":["dir-1/a.txt","dir-1/b.txt"],"excludedPaths":["x"]})",
                   "[Repomix] rejected_output excluded=1 duplicates=0 missing=0 unexpected=0 "
                   "empty_block=true"},
        RejectCase{
            "duplicate_key",
            R"({"block":"B","block":"B","paths":["dir-1/a.txt","dir-1/b.txt"],"excludedPaths":[]})",
            ""},
        RejectCase{"not_utf8",
                   "{\"block\":\"\xff\",\"paths\":[\"dir-1/a.txt\",\"dir-1/"
                   "b.txt\"],\"excludedPaths\":[]}",
                   ""},
        RejectCase{"not_json", "nope", ""}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(FakePackerTest, BadInputsFailBeforeAnyChildStarts) {
  answer(R"({"block":"","paths":[],"excludedPaths":[]})");
  // In order: a path repeated among all sources, a path repeated in the selection, a selected path
  // that isn't among the sources, a path that climbs out, and an absolute path.
  const std::vector<std::pair<std::vector<rs::SourceEntry>, std::vector<rs::SourceEntry>>> inputs =
      {
          {{{"a", "1"}, {"a", "2"}}, {}}, {{{"a", "1"}}, {{"a", "1"}, {"a", "1"}}},
          {{{"a", "1"}}, {{"b", "1"}}},   {{{"../a", "1"}}, {}},
          {{{"/abs", "1"}}, {}},
      };
  for (const auto& [all, packed] : inputs) {
    auto out = rs::render_snapshot_sources(all, packed, 10, options());
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().retry);
  }
  // The script writes its record before anything else, so a missing record proves that it never
  // ran.
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_TRUE(temp_root_empty());
}

TEST_F(FakePackerTest, AnswerSizeCapIsInclusive) {
  // An answer of exactly `size` bytes: the block is padded to fit.
  const auto answer_of_size = [this](std::uint64_t size) {
    const std::string head = R"({"block":")";
    const std::string tail = R"(","paths":["dir-1/a.txt"],"excludedPaths":[]})";
    // Head and tail take 55 bytes, so at the cap of 50331648 bytes (48 MiB) the block is 50331593
    // letters. The padding is made inside the script, since an argument or literal of that size
    // would be impractical.
    fake_node("{ printf '%s' '" + head + "'; head -c " +
              std::to_string(size - head.size() - tail.size()) +
              " /dev/zero | tr '\\0' a; printf '%s' '" + tail + "'; } > \"$3\"");
  };
  const std::vector<rs::SourceEntry> one = {{"dir-1/a.txt", "a"}};
  answer_of_size(50'331'648);
  // The budget of 60000000 is above the block's length, so the size cap alone decides. The retry
  // flag of the second run confirms it, because going over budget would clear that flag.
  EXPECT_TRUE(rs::render_snapshot_sources(one, one, 60'000'000, options()));
  answer_of_size(50'331'649);
  auto over = rs::render_snapshot_sources(one, one, 60'000'000, options());
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().retry);
  EXPECT_TRUE(temp_root_empty());
}

// With no sources the packer still runs and must answer with an empty block, which fits even a
// budget of 0. A block with text but no paths behind it is rejected.
TEST_F(FakePackerTest, NothingToPackNeedsAnEmptyBlock) {
  answer(R"({"block":"","paths":[],"excludedPaths":[]})");
  auto out = rs::render_snapshot_sources({}, {}, 0, options());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->source_count, 0u);
  answer(R"({"block":"x","paths":[],"excludedPaths":[]})");
  EXPECT_FALSE(rs::render_snapshot_sources({}, {}, 10, options()));
}

TEST_F(FakePackerTest, FailingOrMissingPackerAsksForARetry) {
  fake_node("exit 1");
  std::size_t log_from = log_test::mark();
  auto failed = rs::render_snapshot_sources(kTwoSources, kTwoSources, 10, options());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().retry);
  EXPECT_EQ(
      log_test::messages_since(log_from, "[Repomix]"),
      std::vector<std::string>{"[Repomix] preparation_failed stage=process_exit code=Some(1)"});

  // The script kills itself with a signal, so there is no exit code to report and the log says
  // None where the first run had Some(1).
  fake_node("kill -9 $$");
  log_from = log_test::mark();
  EXPECT_FALSE(rs::render_snapshot_sources(kTwoSources, kTwoSources, 10, options()));
  EXPECT_EQ(log_test::messages_since(log_from, "[Repomix]"),
            std::vector<std::string>{"[Repomix] preparation_failed stage=process_exit code=None"});

  fs::remove(runtime_ / "runner.mjs");
  fs::create_directory(runtime_ / "runner.mjs");  // not a regular file
  // One mark covers the next two runs, a runner that is a directory and an empty runtime folder,
  // so the same line is expected twice.
  log_from = log_test::mark();
  auto missing = rs::render_snapshot_sources(kTwoSources, kTwoSources, 10, options());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().retry);
  rs::RenderOptions unknown = options();
  unknown.runtime_dir.clear();
  EXPECT_FALSE(rs::render_snapshot_sources(kTwoSources, kTwoSources, 10, unknown));
  EXPECT_EQ(log_test::messages_since(log_from, "[Repomix]"),
            std::vector<std::string>(2, "[Repomix] preparation_failed stage=runtime_unavailable"));
  EXPECT_TRUE(temp_root_empty());
}

TEST_F(FakePackerTest, DeadlineKillsTheWholeGroup) {
  const fs::path pid_file = dir_.path() / "grandchild.pid";
  // The sleep is a child of the script, and wait keeps the script alive until the deadline.
  // Killing the script alone would leave the sleep running for 300 seconds. Its process id is
  // saved so that it can be looked up afterwards.
  fake_node("sleep 300 & echo $! > '" + pid_file.string() + "'\nwait");
  const std::size_t log_from = log_test::mark();
  // Two seconds is short beside the sleep but leaves the script time to start and write the id,
  // which the assertion below needs.
  auto out = rs::render_snapshot_sources(kTwoSources, kTwoSources, 10, options(2000ms));
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().retry);
  const std::string pid_text = test_support::read_file(pid_file);
  ASSERT_FALSE(pid_text.empty()) << "the fake packer did not start its grandchild in time";
  const pid_t grandchild = std::stoi(pid_text);
  // Killed: gone, or a zombie waiting for its new parent to reap it.
  const auto dead = [grandchild] {
    const std::string stat =
        test_support::read_file("/proc/" + std::to_string(grandchild) + "/stat");
    // The stat line reads like "123 (sleep) Z ...". The name in brackets may itself contain a
    // bracket, so the last one is searched for, and the state letter stands two characters after
    // it.
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
  };
  // The signal and the clean-up by the new parent may take effect after the call returns, so the
  // state is polled for up to ten seconds instead of being checked once.
  const auto until = std::chrono::steady_clock::now() + 10s;
  bool gone = dead();
  while (!gone && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
    gone = dead();
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(log_test::messages_since(log_from, "[Repomix]"),
            std::vector<std::string>{"[Repomix] preparation_failed stage=timeout"});
  EXPECT_TRUE(temp_root_empty());
}

}  // namespace
