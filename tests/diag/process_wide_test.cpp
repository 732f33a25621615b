/*
 * Exercises the process-wide diag functions in forked children, each with its own runtime folder
 * setting. run_in_child waits for the child to end, after which the parent reads the files it left
 * behind. Whatever a child switches on stays in that child, so the next one again starts with
 * recording off.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "diag/diag.h"
#include "record_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process with XDG_RUNTIME_DIR set as given; returns the
// child's process id once it ended with status 0 (the body returns the status).
template <class Body>
pid_t run_in_child(const std::optional<fs::path>& runtime_dir, Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: no test macros here, only the exit status speaks.
    if (runtime_dir)
      ::setenv("XDG_RUNTIME_DIR", runtime_dir->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    ::_exit(body());
  }
  // Only the parent gets here, since the child leaves through _exit without running the parent's
  // cleanup or test reporting.
  EXPECT_GT(pid, 0);
  // The value -1 does not read as a normal exit, so a failed wait cannot pass as success.
  int status = -1;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return pid;
}

std::vector<nlohmann::ordered_json> records_of(const fs::path& file) {
  return diag_test::parse_lines(diag_test::split_lines(diag_test::read_file(file)));
}

TEST(diag_process_wide, two_processes_write_two_files_named_by_their_ids) {
  diag_test::TempDir runtime;
  const fs::path folder = runtime.path() / "brisvale-diag";
  // Each non-zero value marks the step that failed: 1 for on at start, 2 for not switched on, 3
  // for a failed log_inner.
  auto body = [] {
    if (diag::enabled()) return 1;  // off at start
    diag::set_enabled(true);
    if (!diag::enabled()) return 2;
    diag::log("probe", "started");
    diag::log_kv("probe", {{"pid", std::to_string(::getpid())}});
    {
      // The inner scope ends the timer before log_inner runs, which makes its record the third of
      // four.
      diag::Timer timer("probe_phase");
      timer.push("k", "v");
    }
    return diag::log_inner("probe", "inner", {}).has_value() ? 0 : 3;
  };
  const pid_t first = run_in_child(runtime.path(), body);
  const pid_t second = run_in_child(runtime.path(), body);
  // The file name contains the process id, so the two-file check needs two different ids.
  ASSERT_NE(first, second);

  for (const pid_t pid : {first, second}) {
    SCOPED_TRACE(pid);
    const auto records = records_of(folder / ("index-" + std::to_string(pid) + ".log"));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["event"], "started");
    EXPECT_EQ(records[1]["pid"], std::to_string(pid));
    EXPECT_EQ(records[2]["phase"], "probe_phase");
    EXPECT_EQ(records[2]["k"], "v");
    EXPECT_EQ(records[3]["event"], "inner");
  }
  EXPECT_EQ(diag_test::mode_of(folder), 0700u);
  // Counts every entry in the folder, so a leftover besides the two record files would fail the
  // test.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(diag_process_wide, nothing_is_created_while_off) {
  diag_test::TempDir runtime;
  run_in_child(runtime.path(), [] {
    diag::log("probe", "off");
    diag::log_kv("probe", {{"k", "v"}});
    { diag::Timer timer("probe_phase"); }
    return diag::enabled() ? 1 : 0;
  });
  // Not even the record folder may appear while recording is off.
  EXPECT_TRUE(fs::is_empty(runtime.path()));
}

}  // namespace
