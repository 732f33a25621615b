/*
 * Runs small shell scripts through `run_captured` and checks the captured output, whether the
 * child exited, its status, and the error text when a program cannot start. Each call passes a
 * time limit, and one case runs into it.
 */
#include "mode_files/monorepo_monitor/captured_run.h"

#include <gtest/gtest.h>

namespace mm = mode_files::monorepo_monitor;

namespace {

using namespace std::chrono_literals;

TEST(CapturedRun, CapturesStandardOutputOnlyWithStdinEmpty) {
  // `cat` ends at once only because its standard input is empty; were it left open, the script
  // could hang until the limit.
  const auto run = mm::run_captured({"sh", "-c", "echo err >&2; cat; echo out"}, 10s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->exited);
  EXPECT_EQ(run->exit_status, 0);
  EXPECT_EQ(run->output, "out\n");
}

TEST(CapturedRun, GitNeverPromptsNorTakesOptionalLocks) {
  ::setenv("GIT_TERMINAL_PROMPT", "1", 1);
  // The parent's value is 1 here, so the first 0 shows that the child's setting overrides an
  // inherited one.
  const auto run =
      mm::run_captured({"sh", "-c", "echo \"$GIT_TERMINAL_PROMPT:$GIT_OPTIONAL_LOCKS\""}, 10s);
  ::unsetenv("GIT_TERMINAL_PROMPT");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "0:0\n");
}

TEST(CapturedRun, ExitStatusAndStartFailures) {
  const auto failed = mm::run_captured({"sh", "-c", "exit 3"}, 10s);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->exited);
  EXPECT_EQ(failed->exit_status, 3);
  EXPECT_EQ(mm::run_captured({"/nonexistent/program"}, 10s).error(),
            "No such file or directory (os error 2)");
}

TEST(CapturedRun, TheWholeGroupIsKilledAtTheLimit) {
  // The grandchild keeps standard output open; only killing the group ends it.
  const auto run = mm::run_captured({"sh", "-c", "sleep 60 & echo started; wait"}, 300ms);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->exited);
  EXPECT_EQ(run->output, "started\n");
}

}  // namespace
