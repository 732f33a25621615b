// The end of a run with a restart: the new instance starts only after the
// single-instance guard is released, so it becomes the primary itself.
#include "runtime/restart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "platform/desktop/single_instance.h"
#include "support/files.h"

namespace {

namespace si = platform::desktop::single_instance;

TEST(restart, the_new_instance_finds_the_single_instance_guard_released) {
  test_support::TempDir runtime_dir("restart-runtime");
  std::filesystem::permissions(runtime_dir.path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  const si::Options options{.runtime_dir = runtime_dir.path()};
  auto acquired = si::acquire(options, {{"brisvale"}, "/"});
  ASSERT_TRUE(acquired.has_value()) << acquired.error();
  auto primary = std::get<std::unique_ptr<si::Primary>>(std::move(*acquired));
  std::vector<std::string> order;
  bool new_one_is_primary = false;
  runtime::restart::finish({.release_single_instance =
                                [&] {
                                  order.push_back("release");
                                  primary.reset();
                                },
                            .exit_handlers = [&] { order.push_back("exit handlers"); },
                            .start_new_instance =
                                [&] {
                                  order.push_back("start");
                                  auto next = si::acquire(options, {{"brisvale"}, "/"});
                                  new_one_is_primary =
                                      next.has_value() &&
                                      std::holds_alternative<std::unique_ptr<si::Primary>>(*next);
                                }},
                           true);
  EXPECT_EQ(order, (std::vector<std::string>{"release", "exit handlers", "start"}));
  EXPECT_TRUE(new_one_is_primary);
}

TEST(restart, a_plain_exit_starts_nothing) {
  bool started = false;
  runtime::restart::finish({.start_new_instance = [&] { started = true; }}, false);
  EXPECT_FALSE(started);
}

TEST(restart, the_instance_runs_with_the_same_arguments) {
  test_support::TempDir folder("restart-args");
  const std::filesystem::path out = folder.path() / "args";
  Result<int> pid = runtime::restart::start_instance(
      "/bin/sh", {"sh", "-c", "echo \"$0\" > \"$1\"", "--autostart", out.string()});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  int status = 0;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  std::string line;
  std::getline(std::ifstream(out), line);
  EXPECT_EQ(line, "--autostart");
  EXPECT_EQ(runtime::restart::start_instance("/nonexistent/brisvale", {}).error(),
            "No such file or directory");
}

}  // namespace
