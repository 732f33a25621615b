/*
 * Runs the probe program in a process of its own and checks the process-wide log from outside,
 * through exit status, captured output and files on disk. Each test picks a probe mode and an
 * environment, lets run_probe wait for the end, and then reads the results. The process id that
 * comes back is needed afterwards, because header lines, line prefixes and the request file carry
 * it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "log_fixture.h"

namespace {

using logging_test::read_file;
namespace fs = std::filesystem;

// One run of the probe program with a chosen environment; its standard output
// and error go to files.
struct ProbeRun {
  pid_t pid = -1;
  // The raw value from waitpid, to be read with WIFEXITED and WEXITSTATUS; it stays -1 when the
  // program did not start.
  int status = -1;
  std::string out;
  std::string err;
};

// The child gets exactly the listed environment and nothing inherited from the test process, so a
// BRISVALE_LOG set for the test run cannot change a result.
ProbeRun run_probe(const fs::path& root, const std::string& mode,
                   const std::vector<std::string>& environment,
                   const std::string& stderr_before = "") {
  const fs::path out_path = root / "probe.out";
  const fs::path err_path = root / "probe.err";
  // The file has to exist before the spawn, because descriptor 2 is opened below without O_CREAT.
  logging_test::write_file(err_path, stderr_before);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Not O_APPEND and not truncated: the probe's stderr starts at offset 0 of a
  // file that already holds text, as with a shell's "2<>" redirection.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY, 0600);

  std::string program = LOGGING_PROBE;
  std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
  // envp points into these strings, so the copy must stay alive and unchanged until posix_spawn
  // returns. The null pointer pushed last ends the list.
  std::vector<std::string> env_copy = environment;
  std::vector<char*> envp;
  for (auto& entry : env_copy) envp.push_back(entry.data());
  envp.push_back(nullptr);

  ProbeRun run;
  const int rc =
      posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << "could not start " << program;
  // Without a child there is nothing to wait for, and the output files would say nothing about the
  // probe.
  if (rc != 0) return run;
  // The output files are read after the child has ended, so they are complete.
  EXPECT_EQ(::waitpid(run.pid, &run.status, 0), run.pid);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

// The expected text of a header message. The pid is that of the probe, not of the test, and
// BRISVALE_VERSION must be a string literal because it is joined to its neighbours at compile
// time.
std::string header(const std::string& kind, pid_t pid) {
  return "[diagnostics] " + kind + " version=" BRISVALE_VERSION " pid=" + std::to_string(pid) +
         " os=linux arch=" + logging_test::run_command("uname -m") +
         " debug_build=" + (BRISVALE_DEBUG_BUILD ? "true" : "false") +
         " log_path=~/.local/share/Brisvale/logs/brisvale.log";
}

// Group 1 is the process id and group 2 the thread name. The pattern has no end anchor, so it is
// used with regex_search and leaves the message unchecked.
const std::regex prefix_pattern(
    R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \[pid:(\d+) thread:([^ ]+) ThreadId\(\d+\)\] )");

// The switch value " Yes " also shows that surrounding spaces and capitals do not keep it from
// counting as on.
TEST(process_wide, start_with_the_switch_on_logs_to_the_data_folder_and_stderr) {
  logging_test::TempDir dir;
  const fs::path data = dir.path() / "data";
  const ProbeRun run = run_probe(dir.path(), "start",
                                 {"BRISVALE_LOG= Yes ", "XDG_DATA_HOME=" + data.string(),
                                  "HOME=" + (dir.path() / "home").string()},
                                 "earlier text\n");
  const fs::path folder = data / "Brisvale" / "logs";

  // What was already on standard error stays; the lines follow it.
  ASSERT_TRUE(run.err.starts_with("earlier text\n")) << run.err;
  // 13 is the length of "earlier text\n", 12 characters and the line feed.
  const auto err_lines = logging_test::split_lines(run.err.substr(13));
  const auto file_lines = logging_test::split_lines(read_file(folder / "brisvale.log"));
  EXPECT_EQ(err_lines, file_lines);
  // The probe writes "split\nline" and the log shows "split line": a line feed inside a message
  // becomes a space, so one message stays one line.
  EXPECT_EQ(logging_test::messages_of(file_lines),
            (std::vector<std::string>{
                header("session_start", run.pid),
                "[diagnostics] privacy=no_audio_samples_transcripts_or_tokens; "
                "device/account/app metadata may appear; review before sharing",
                "[diagnostics] note=if Brisvale was already running, this launch hands over and "
                "the running app starts detailed logging",
                "[probe] enabled=true split line",
                "[probe] from worker",
            }));
  ASSERT_EQ(file_lines.size(), 5u);
  for (const auto& line : file_lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, prefix_pattern)) << line;
    EXPECT_EQ(m[1], std::to_string(run.pid));
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(file_lines[4], m, prefix_pattern));
  // The name has 19 characters, more than the 15 that Linux keeps for a thread, so this fails if
  // the log shows the shortened name.
  EXPECT_EQ(m[2], "probe-worker-thread");

  EXPECT_EQ(read_file(folder / "detailed-log-request"), std::to_string(run.pid));
  EXPECT_EQ(logging_test::mode_of(folder), 0700u);
  EXPECT_EQ(logging_test::mode_of(folder / "brisvale.log"), 0600u);
}

// Standard error on a regular file that other code also writes to directly: no
// writer's line overwrites another's, and what was there before stays.
TEST(process_wide, lines_written_straight_to_standard_error_keep_their_place) {
  logging_test::TempDir dir;
  const fs::path data = dir.path() / "data";
  const ProbeRun run = run_probe(dir.path(), "interleave",
                                 {"BRISVALE_LOG=1", "XDG_DATA_HOME=" + data.string(),
                                  "HOME=" + (dir.path() / "home").string()},
                                 "earlier text\n");
  ASSERT_TRUE(run.err.starts_with("earlier text\n")) << run.err;
  const auto lines = logging_test::split_lines(run.err.substr(13));
  // Three header lines from initialize(), then "before", the raw line and "after". The raw write
  // lands at the descriptor's current offset, so the log's own writes must move that same offset
  // or the texts would overlap.
  ASSERT_EQ(lines.size(), 6u) << run.err;
  EXPECT_EQ(logging_test::messages_of({lines[3]}), std::vector<std::string>{"[probe] before"});
  EXPECT_EQ(lines[4], "raw line on descriptor 2");
  EXPECT_EQ(logging_test::messages_of({lines[5]}), std::vector<std::string>{"[probe] after"});
  const auto file_lines =
      logging_test::split_lines(read_file(data / "Brisvale" / "logs" / "brisvale.log"));
  // The raw line at index 4 went to descriptor 2 alone, so the log file has the other five.
  EXPECT_EQ(file_lines,
            (std::vector<std::string>{lines[0], lines[1], lines[2], lines[3], lines[5]}));
}

TEST(process_wide, start_with_the_switch_off_writes_nothing) {
  for (const std::string& switch_entry : {std::string(), std::string("BRISVALE_LOG=off")}) {
    SCOPED_TRACE(switch_entry);
    logging_test::TempDir dir;
    std::vector<std::string> environment = {"XDG_DATA_HOME=" + (dir.path() / "data").string()};
    // The empty entry stands for a variable that is not set at all, the other for one set to
    // "off".
    if (!switch_entry.empty()) environment.push_back(switch_entry);
    const ProbeRun run = run_probe(dir.path(), "start", environment);
    EXPECT_EQ(run.err, "");
    // With logging off not even the data folder may be created.
    EXPECT_FALSE(fs::exists(dir.path() / "data"));
  }
}

TEST(process_wide, relaunch_request_switches_a_running_process_on) {
  struct Case {
    std::string name;
    std::chrono::seconds age;
    bool switches_on;
  };
  // The probe uses the real clock, so both ages keep well away from the 30 s limit: a slow start
  // cannot turn the fresh request stale. The exact limit is tested with a manual clock in
  // relaunch_request_test.cpp.
  const Case cases[] = {{"fresh", std::chrono::seconds{0}, true},
                        {"stale", std::chrono::seconds{120}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logging_test::TempDir dir;
    const fs::path folder = dir.path() / "data" / "Brisvale" / "logs";
    fs::create_directories(folder);
    logging_test::write_file(folder / "detailed-log-request", "1");
    fs::last_write_time(folder / "detailed-log-request", fs::file_time_type::clock::now() - c.age);
    const ProbeRun run =
        run_probe(dir.path(), "relaunch", {"XDG_DATA_HOME=" + (dir.path() / "data").string()});
    EXPECT_EQ(run.out, c.switches_on ? "true\n" : "false\n");
    EXPECT_FALSE(fs::exists(folder / "detailed-log-request"));
    const auto messages = logging_test::messages_of(logging_test::split_lines(run.err));
    if (c.switches_on) {
      // Two header lines and the probe's two messages; the note line that initialize() adds is not
      // among them.
      ASSERT_EQ(messages.size(), 4u);
      EXPECT_EQ(messages[0], header("enabled_by_relaunch", run.pid));
      EXPECT_EQ(messages[2], "[probe] enabled=true split line");
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

}  // namespace
