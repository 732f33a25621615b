/*
 * Starts real programs, mostly short sh scripts, and checks what the child process code reports
 * about them. The run tests cover a whole life in one call: start, capture, time limit and exit.
 * The Child tests hold a live process and drive its pipes, waiting and killing step by step. Tests
 * about process groups have the script write a grandchild's pid to a file, which the test reads
 * back to watch that process end. The last tests cover the program search over a PATH-like list.
 */
#include "core/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/files.h"

namespace {

namespace cp = core::child_process;
using namespace std::chrono_literals;

// Uses the bare name sh, so a test that replaces the environment must still give a PATH on which
// sh can be found.
cp::Command shell(std::string script) {
  return cp::Command{.program = "sh", .args = {"-c", script}};
}

// Waits for a process that is not our child to end: true when it ends within the
// guard time (which only keeps a broken build from hanging the suite).
bool ends_soon(pid_t pid) {
  // waitpid works for our own children only, while a pidfd can be opened for other processes and
  // polls as readable once the process ends.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // already gone and reaped
  pollfd p{fd, POLLIN, 0};
  // One descriptor is polled, so 1 means the process ended; 0 after 20 seconds or -1 on an error
  // both count as not ended.
  const int ready = ::poll(&p, 1, 20'000);
  ::close(fd);
  return ready == 1;
}

pid_t read_pid(const std::filesystem::path& file) {
  // stol stops at the newline that echo leaves after the number.
  return static_cast<pid_t>(std::stol(test_support::read_file(file)));
}

// Exactly one of code and signal is set: "exit 3" gives code 3 and no signal, while a SIGTERM
// gives signal 15 and no code.
TEST(ChildProcessRun, exit_codes_and_signals_are_told_apart) {
  struct Case {
    std::string script;
    std::optional<int> code;
    std::optional<int> signal;
    std::string text;
  };
  for (const Case& c : {Case{"exit 0", 0, std::nullopt, "exit status: 0"},
                        Case{"exit 3", 3, std::nullopt, "exit status: 3"},
                        Case{"kill -TERM $$", std::nullopt, 15, "signal: 15 (SIGTERM)"},
                        Case{"kill -KILL $$", std::nullopt, 9, "signal: 9 (SIGKILL)"}}) {
    const auto outcome = cp::run(shell(c.script));
    ASSERT_TRUE(outcome.has_value()) << c.script;
    EXPECT_EQ(outcome->exit.code, c.code) << c.script;
    EXPECT_EQ(outcome->exit.signal, c.signal) << c.script;
    EXPECT_EQ(outcome->exit.text(), c.text);
    // For the signal cases c.code is empty, and an empty optional never equals 0, so success()
    // must be false there.
    EXPECT_EQ(outcome->exit.success(), c.code == 0) << c.script;
    EXPECT_FALSE(outcome->timed_out);
  }
}

TEST(ChildProcessRun, captures_standard_output_and_error_apart) {
  const auto outcome = cp::run(shell("printf 'to out'; printf 'to err' >&2; exit 1"));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->out, "to out");
  EXPECT_EQ(outcome->err, "to err");
  EXPECT_EQ(outcome->exit.code, 1);
}

TEST(ChildProcessRun, output_over_the_cap_is_counted_but_not_kept_and_never_blocks_the_child) {
  // The million bytes are far more than a pipe holds, so a parent that stopped reading at the cap
  // would leave the child stuck in write. The 1000 byte cap applies to the two streams separately:
  // the one byte on standard error is kept whole.
  const auto outcome = cp::run(shell("yes | head -c 1000000; printf e >&2"),
                               cp::RunOptions{.output_cap_bytes = 1000});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->exit.success()) << outcome->exit.text();
  EXPECT_EQ(outcome->out.size(), 1000u);
  EXPECT_EQ(outcome->out.substr(0, 4), "y\ny\n");
  EXPECT_EQ(outcome->out_bytes, 1'000'000u);
  EXPECT_TRUE(outcome->out_truncated());
  EXPECT_EQ(outcome->err, "e");
  EXPECT_FALSE(outcome->err_truncated());
}

TEST(ChildProcessRun, a_null_stream_is_not_captured) {
  const auto outcome =
      cp::run(shell("echo out; echo err >&2"),
              cp::RunOptions{.stdout_stream = cp::Stream::null, .stderr_stream = cp::Stream::null});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->out, "");
  EXPECT_EQ(outcome->err, "");
  EXPECT_EQ(outcome->out_bytes, 0u);
}

TEST(ChildProcessRun, standard_input_reads_as_empty) {
  // wc prints its count at end of input, so a standard input that stayed open would keep it
  // waiting.
  const auto outcome = cp::run(shell("wc -c"));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->out, "0\n");
}

TEST(ChildProcessRun, an_explicit_environment_is_all_the_child_sees) {
  ::setenv("BV_CHILD_TEST_INHERITED", "from parent", 1);
  cp::Command cmd = shell("printf '%s|%s|%s' \"$ONLY\" \"$BV_CHILD_TEST_INHERITED\" \"$HOME\"");
  // PATH is listed because sh itself is looked up in this environment; HOME is left out and has to
  // print as nothing.
  cmd.env = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  const auto cleared = cp::run(cmd);
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(cleared->out, "this||");

  // With no explicit list the child inherits the parent's variables. ONLY is now unset, so the
  // output starts with a bar; the 13 characters compared stop before HOME, which differs between
  // machines.
  cmd.env.reset();
  const auto inherited = cp::run(cmd);
  ASSERT_TRUE(inherited.has_value());
  EXPECT_EQ(inherited->out.substr(0, 13), "|from parent|");
  ::unsetenv("BV_CHILD_TEST_INHERITED");
}

TEST(ChildProcessRun, a_bare_name_is_looked_up_on_the_given_environments_path) {
  test_support::TempDir dir("child-path");
  test_support::write_file(dir.file("hello-tool"), "#!/bin/sh\necho from-tool\n");
  std::filesystem::permissions(dir.file("hello-tool"), std::filesystem::perms::owner_all);
  // The tool's folder is on this PATH and not on the parent's, so finding it shows which of the
  // two is searched.
  cp::Command cmd{
      .program = "hello-tool",
      .env = std::vector<std::string>{"PATH=" + dir.path().string() + ":/usr/bin:/bin"}};
  const auto outcome = cp::run(cmd);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text;
  EXPECT_EQ(outcome->out, "from-tool\n");
}

TEST(ChildProcessRun, runs_in_the_given_working_folder) {
  test_support::TempDir dir("child-cwd");
  cp::Command cmd{.program = "pwd", .working_dir = dir.path()};
  const auto outcome = cp::run(cmd);
  ASSERT_TRUE(outcome.has_value());
  // The temporary folder may be reached through a symlink while pwd prints the resolved path, so
  // the expected side is resolved too.
  EXPECT_EQ(outcome->out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ChildProcessRun, start_failures_are_errors_with_the_systems_text) {
  test_support::TempDir dir("child-spawn");
  test_support::write_file(dir.file("not-executable"), "#!/bin/sh\n");
  struct Case {
    cp::Command command;
    int code;
    std::string kind;
    std::string text;
  };
  // A program that cannot start is an error from run, not an exit status of the child. The last
  // case names a program that exists, so its ENOENT comes from the missing working folder.
  const Case cases[] = {
      {cp::Command{.program = "bv-no-such-program-anywhere"}, ENOENT, "not_found",
       "No such file or directory"},
      {cp::Command{.program = dir.file("missing").string()}, ENOENT, "not_found",
       "No such file or directory"},
      {cp::Command{.program = dir.file("not-executable").string()}, EACCES, "permission_denied",
       "Permission denied"},
      {cp::Command{.program = "true", .working_dir = dir.file("no-folder")}, ENOENT, "not_found",
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto outcome = cp::run(c.command);
    ASSERT_FALSE(outcome.has_value()) << c.command.program;
    EXPECT_EQ(outcome.error().code, c.code) << c.command.program;
    EXPECT_EQ(outcome.error().kind, c.kind) << c.command.program;
    EXPECT_EQ(outcome.error().text, c.text) << c.command.program;
  }
}

TEST(ChildProcessRun, the_time_limit_kills_the_child_and_its_grandchildren) {
  test_support::TempDir dir("child-limit");
  const auto pid_file = dir.file("grandchild");
  // The shell records the pid of the background sleep through $! and then waits on it, so both are
  // still alive when the 300 ms run out. Output written before the kill is kept.
  const auto outcome =
      cp::run(shell("sleep 60 & echo $! > '" + pid_file.string() + "'; echo started; wait"),
              cp::RunOptions{.time_limit = 300ms});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_EQ(outcome->exit.signal, 9);
  EXPECT_EQ(outcome->out, "started\n");
  EXPECT_TRUE(ends_soon(read_pid(pid_file)));
}

TEST(ChildProcessRun, members_left_running_after_a_normal_exit_are_killed_without_waiting_on_them) {
  // The grandchild keeps standard output open: the run must not wait for its end.
  test_support::TempDir dir("child-leftover");
  const auto pid_file = dir.file("grandchild");
  // Here the shell exits straight after its echo, and the sleep it leaves behind would hold the
  // pipe open for 60 seconds.
  const auto outcome =
      cp::run(shell("sleep 60 & echo $! > '" + pid_file.string() + "'; echo done"));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->timed_out);
  EXPECT_TRUE(outcome->exit.success());
  EXPECT_EQ(outcome->out, "done\n");
  EXPECT_TRUE(ends_soon(read_pid(pid_file)));
}

TEST(ChildProcess, pipes_carry_input_and_output_of_a_long_lived_child) {
  auto child = cp::Child::spawn(cp::Command{.program = "cat"},
                                cp::Child::Options{.stdin_stream = cp::Stream::capture,
                                                   .stdout_stream = cp::Stream::capture});
  ASSERT_TRUE(child.has_value()) << child.error().text;
  // cat is still waiting for input, so it cannot have ended yet.
  EXPECT_FALSE(child->try_wait().has_value());
  core::UniqueFd in = child->take_stdin();
  core::UniqueFd out = child->take_stdout();
  ASSERT_EQ(::write(in.get(), "ping\n", 5), 5);
  // Closing the write end is what lets cat see end of input and exit. Without it the read loop
  // below would never reach its end.
  in.reset();
  std::string got;
  char buffer[64];
  // read returns 0 once cat has exited and its end of the pipe is closed; short reads are simply
  // joined together.
  for (ssize_t n; (n = ::read(out.get(), buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "ping\n");
  EXPECT_TRUE(child->wait().success());
  EXPECT_TRUE(child->is_reaped());
}

TEST(ChildProcess, wait_until_gives_nothing_before_the_end_and_the_exit_after_a_kill) {
  auto child = cp::Child::spawn(cp::Command{.program = "sleep", .args = {"60"}}, {});
  ASSERT_TRUE(child.has_value());
  // A deadline of now turns the wait into a single check, which finds the sleeping child still
  // running.
  EXPECT_FALSE(child->wait_until(std::chrono::steady_clock::now()).has_value());
  child->kill_group();
  const auto exit = child->wait_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->signal, 9);
}

TEST(ChildProcess, dropping_a_running_child_kills_its_whole_group) {
  test_support::TempDir dir("child-drop");
  const auto pid_file = dir.file("grandchild");
  pid_t leader = 0;
  {
    auto child = cp::Child::spawn(
        shell("sleep 60 & echo $! > '" + pid_file.string() + "'; echo ready; wait"),
        cp::Child::Options{.stdout_stream = cp::Stream::capture});
    ASSERT_TRUE(child.has_value());
    // Saved because the Child is destroyed at the end of this block, while the check on its pid
    // comes afterwards.
    leader = child->pid();
    core::UniqueFd out = child->take_stdout();
    char c = 0;
    ASSERT_EQ(::read(out.get(), &c, 1), 1);  // the pid file is written
  }
  EXPECT_TRUE(ends_soon(read_pid(pid_file)));
  // Signal 0 sends nothing and just tests whether the pid exists. A zombie still counts as
  // existing, so the call would succeed for one.
  EXPECT_EQ(::kill(leader, 0), -1);  // reaped, not left a zombie
}

TEST(ChildProcess, the_child_dies_with_the_thread_that_started_it) {
  std::optional<cp::Child> child;
  std::thread starter([&] {
    auto spawned = cp::Child::spawn(cp::Command{.program = "sleep", .args = {"60"}}, {});
    // Moving the Child out keeps the object alive after its thread ends, so the kill seen below
    // cannot come from its destructor.
    if (spawned) child.emplace(std::move(*spawned));
  });
  starter.join();
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->wait().signal, 9);
}

TEST(FindProgram, searches_the_folders_in_order_and_skips_what_cannot_run) {
  test_support::TempDir dir("child-find");
  namespace fs = std::filesystem;
  for (const char* sub : {"a", "b", "c"}) fs::create_directory(dir.file(sub));
  test_support::write_file(dir.path() / "a" / "tool", "");  // not executable
  fs::create_directory(dir.path() / "b" / "tool");          // a folder
  test_support::write_file(dir.path() / "c" / "tool", "");
  fs::permissions(dir.path() / "c" / "tool", fs::perms::owner_all);
  const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string(),
                    c = (dir.path() / "c").string();
  struct Case {
    std::string name;
    std::string path;
    std::optional<fs::path> found;
  };
  // With a, b and c in order, a/tool lacks the execute bit and b/tool is a folder, so c/tool is
  // found. A name containing a slash is not searched for, even though c/tool exists under the
  // given folder.
  const Case cases[] = {
      {"tool", a + ":" + b + ":" + c, dir.path() / "c" / "tool"},
      {"tool", c + ":" + a, dir.path() / "c" / "tool"},
      {"tool", a + ":" + b, std::nullopt},
      {"tool", "", std::nullopt},
      {"c/tool", dir.path().string(), std::nullopt},
      {"", c, std::nullopt},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(cp::find_program(k.name, k.path), k.found) << k.name << " in " << k.path;
  }
}

TEST(FindProgram, an_empty_entry_means_the_working_folder) {
  test_support::TempDir dir("child-find-cwd");
  test_support::write_file(dir.file("here-tool"), "");
  std::filesystem::permissions(dir.file("here-tool"), std::filesystem::perms::owner_all);
  const auto before = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back before the check and before
  // the temporary folder is removed.
  std::filesystem::current_path(dir.path());
  // The doubled colon makes an empty middle entry between two folders that do not hold the tool,
  // and the match comes back as ./here-tool.
  const auto found = cp::find_program("here-tool", "/nonexistent::/also-not");
  std::filesystem::current_path(before);
  EXPECT_EQ(found, std::filesystem::path("./here-tool"));
}

}  // namespace
