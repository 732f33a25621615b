/*
 * Runs small shell scripts through run_with_input and checks what comes back: both output streams,
 * the success flag, or no result at all. A program that ran and failed still gives a result, while
 * one that cannot start, does not take its input or exceeds the time limit gives none. Process ids
 * written to a file let the tests check that nothing keeps running afterwards. The last test calls
 * run_environment directly, the filter for the variables a program inherits.
 */
#include "lumivar/tool/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "lumivar/term/env_path.h"
#include "lumivar/tool/stand_in.h"
#include "support/files.h"

namespace lumivar::tool {
namespace {

using namespace std::chrono_literals;
using tool_test::write_script;

// Whether the process runs (a zombie that nobody has reaped yet does not).
bool alive(int pid) {
  // The state letter stands two characters after the parenthesis that closes the program name. The
  // search runs from the end because the name may hold a parenthesis itself: in "12 (a) b) S 1"
  // the last one leads to S. Text without one counts as not running.
  const std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class RunWithInput : public ::testing::Test {
 protected:
  // A known login-shell PATH, so no run waits for the user's login shell.
  void SetUp() override { env_path::login::store(std::string("/usr/bin:/bin")); }

  test_support::TempDir dir_{"bv-tool-run"};
};

TEST_F(RunWithInput, GivesBothStreamsAndTheExit) {
  struct Case {
    std::string body;
    std::string out, err;
    bool success;
  };
  // The third row shows that "a b" arrives as one argument, unsplit. The last shows that death by
  // a signal is a result without success, not a missing result.
  const Case cases[] = {
      {"printf out; printf err >&2; exit 0", "out", "err", true},
      {"printf out; printf err >&2; exit 1", "out", "err", false},
      {"printf '%s' \"$1-$2\"", "a b-c", "", true},
      {"kill -TERM $$", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto program = write_script(dir_.path(), "prog", c.body);
    const std::optional<RunOutput> output = run_with_input(program, {"a b", "c"}, std::nullopt);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->out, c.out);
    EXPECT_EQ(output->err, c.err);
    EXPECT_EQ(output->success, c.success);
  }
}

TEST_F(RunWithInput, FeedsTheInputAndClosesIt) {
  const auto program = write_script(dir_.path(), "prog", "cat; echo done");
  // Larger than a pipe's buffer, and echoed back while it is still being fed.
  const std::string input(1 << 20, 'k');
  const std::optional<RunOutput> output = run_with_input(program, {}, input);
  ASSERT_TRUE(output.has_value());
  // The word done appears only after cat has seen the end of its input, so it proves that the
  // input was closed.
  EXPECT_EQ(output->out, input + "done\n");
  EXPECT_TRUE(output->success);
}

TEST_F(RunWithInput, WithoutInputStandardInputIsEmpty) {
  // If standard input stayed open, cat would wait and "end" would not be printed in time.
  const auto program = write_script(dir_.path(), "prog", "cat; echo end");
  const std::optional<RunOutput> output = run_with_input(program, {}, std::nullopt);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->out, "end\n");
}

TEST_F(RunWithInput, AProgramThatDoesNotTakeItsInputGivesNothing) {
  // The script closes its standard input and exits with 0. Four mebibytes do not fit in a pipe's
  // buffer, so the feeding must fail, and that outweighs the good exit.
  const auto program = write_script(dir_.path(), "prog", "exec 0<&-; echo ignored; exit 0");
  EXPECT_FALSE(run_with_input(program, {}, std::string(4 << 20, 'k')).has_value());
}

TEST_F(RunWithInput, InvalidUtf8MakesOnlyThatStreamEmpty) {
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8.
  const auto program = write_script(dir_.path(), "prog", R"(printf '\377\376'; printf fine >&2)");
  const std::optional<RunOutput> output = run_with_input(program, {}, std::nullopt);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->out, "");
  EXPECT_EQ(output->err, "fine");
}

TEST_F(RunWithInput, AMissingOrUnrunnableProgramGivesNothing) {
  EXPECT_FALSE(run_with_input((dir_.path() / "absent").string(), {}, std::nullopt).has_value());
  const auto folder = dir_.path();
  EXPECT_FALSE(run_with_input(folder.string(), {}, std::nullopt).has_value());
}

TEST_F(RunWithInput, AHangingProgramIsKilledAtTheLimit) {
  const auto pid_file = dir_.file("pid");
  // With exec, sleep takes over the shell's process, so the recorded id is that of the program
  // that hangs.
  const auto program =
      write_script(dir_.path(), "prog", "echo $$ > '" + pid_file.string() + "'; exec sleep 20");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_with_input(program, {}, std::nullopt, 300ms).has_value());
  // Ten seconds leaves room for a slow machine but stays below the 20 seconds of sleep, so waiting
  // for the program's own end would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const int pid = std::stoi(test_support::read_file(pid_file));
  EXPECT_FALSE(alive(pid)) << "the program still runs";
}

TEST_F(RunWithInput, SomethingLeftHoldingTheOutputDoesNotHoldTheCaller) {
  // The program ends at once, but a background child keeps its output open.
  const auto pid_file = dir_.file("pid");
  // The background sleep inherits the script's output, so reading until end of file would take 30
  // seconds. $! is the child's id, not the script's.
  const auto program = write_script(
      dir_.path(), "prog", "sleep 30 & echo $! > '" + pid_file.string() + "'; echo started");
  const auto started = std::chrono::steady_clock::now();
  const std::optional<RunOutput> output = run_with_input(program, {}, std::nullopt, 20s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->out, "started\n");
  EXPECT_TRUE(output->success);
  const int pid = std::stoi(test_support::read_file(pid_file));
  // Polled rather than checked once, as the child may take a moment to disappear after the call
  // returns.
  EXPECT_TRUE(tool_test::eventually([&] { return !alive(pid); }))
      << "the background child still runs";
}

TEST_F(RunWithInput, DropsTheAgentNestingVariablesAndSetsThePath) {
  ::setenv("CLAUDECODE", "1", 1);
  ::setenv("CLAUDE_CODE_X", "1", 1);
  ::setenv("CLAUDE_CODEX", "kept", 1);
  const auto program = write_script(dir_.path(), "prog", "env");
  const std::optional<RunOutput> output = run_with_input(program, {}, std::nullopt);
  ::unsetenv("CLAUDECODE");
  ::unsetenv("CLAUDE_CODE_X");
  ::unsetenv("CLAUDE_CODEX");
  // Asserted after the variables are removed, because a failed ASSERT leaves the test at once and
  // would pass them on to later tests.
  ASSERT_TRUE(output.has_value());
  const std::vector<std::string> lines = test_support::split_lines(output->out);
  const auto has = [&](std::string_view prefix) {
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_FALSE(has("CLAUDECODE="));
  EXPECT_FALSE(has("CLAUDE_CODE_X="));
  EXPECT_TRUE(has("CLAUDE_CODEX=kept"));
  EXPECT_TRUE(has("PATH=" + env_path::search_path()));
}

TEST(RunEnvironment, FiltersByExactNameOrPrefix) {
  // CLAUDECODE is dropped by its exact name, so CLAUDECODE_X and XCLAUDECODE stay. CLAUDE_CODE_ is
  // a prefix and matches even with nothing after it, while CLAUDE_CODEX lacks the second
  // underscore. The old PATH goes, and the new one is added at the end.
  const std::vector<std::string> inherited = {
      "CLAUDECODE=1",   "CLAUDE_CODE_ENTRYPOINT=cli",
      "CLAUDE_CODEX=a", "CLAUDECODE_X=b",
      "PATH=/old",      "HOME=/home/u",
      "XCLAUDECODE=c",  "CLAUDE_CODE_=d",
  };
  EXPECT_EQ(run_environment(inherited, "/new:/bin"),
            (std::vector<std::string>{"CLAUDE_CODEX=a", "CLAUDECODE_X=b", "HOME=/home/u",
                                      "XCLAUDECODE=c", "PATH=/new:/bin"}));
}

}  // namespace
}  // namespace lumivar::tool
